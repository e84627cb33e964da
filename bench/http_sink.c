/* The benchmark's HTTP peer: a plain HTTP/1.1 server on 127.0.0.1 that reads every request body to its
 * end (Content-Length or chunked), then answers from a folder of canned answers: the file named METHOD
 * plus the path after /__api__ with '/' as '_' (GET /__api__/sources/a -> "GET_sources_a"), else 204 for
 * a POST and 404 for anything else. One connection at a time, kept alive.
 *
 * It keeps nothing of a body but what shows that the whole of it arrived, so that a client that sends
 * less cannot pass for a fast one: for each request one line on stderr, written before the answer,
 *   METHOD PATH body=BYTES [digest=HEX marks=COUNT] [file=BYTES:DIGEST:FIELD:FILENAME ...] full=N waited=MS
 * where a multipart/form-data body gives one file= per part that carries a file name (its content's size
 * and digest), and any other body its own digest and the number of times MARKER occurs in it.
 *
 * A digest is the SHA-256 of the SHA-256s of the content's 1 MiB pieces in order (the last one shorter),
 * which is as hard to match with other bytes as the SHA-256 of the whole and lets the pieces be hashed
 * side by side: the receiving thread copies each piece into a ring of RING_PIECES buffers and goes on
 * reading, while hashing threads (one fewer than the cores the sink may run on, 1 to MAX_HASHERS) hash
 * the pieces and count the marker in them. So the checks cost the receiver a copy, not the hash, and a
 * client is not held back by them. The receiver waits for a hasher only when every buffer of the ring
 * still waits to be hashed: full= counts those times in the request and waited= the milliseconds spent
 * in them (the wait for the last pieces once the body has ended is not counted: it is the hash of at
 * most RING_PIECES MiB).
 *
 * With -r FILE (up to 16 of them, the files the uploads are meant to carry) a content is compared with
 * those files byte for byte in place of being hashed, piece by piece on the same threads, and its digest
 * is "equal-NAME" for the file (base name NAME) whose every byte and size it has, else "differs": a check
 * stronger than a digest's for a fraction of its CPU (a compare with the page cache per byte).
 * A content's marker count is the same either way.
 *
 * With -d the sink discards bodies unread but for their framing and writes only body=BYTES: the floor a
 * checking sink is measured against.
 *
 *   http_sink [-d] [-r FILE]... PORT ANSWERS_DIR [MARKER]      (prints "ready" once listening) */
#define _GNU_SOURCE /* memmem, strcasestr */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define BUF (1 << 20)

static char buf[BUF];
static size_t head, tail;
static int conn;
static const char *answers;

static int fill(void) {
  if (head == tail) head = tail = 0;
  if (tail == BUF) {
    memmove(buf, buf + head, tail - head);
    tail -= head;
    head = 0;
  }
  ssize_t n = recv(conn, buf + tail, BUF - tail, 0);
  if (n <= 0) return -1;
  tail += (size_t)n;
  return 0;
}

/* One line without its CRLF into out (at most cap-1 bytes kept). */
static int line(char *out, size_t cap) {
  for (;;) {
    char *nl = memchr(buf + head, '\n', tail - head);
    if (nl) {
      size_t len = (size_t)(nl - (buf + head));
      size_t keep = len < cap - 1 ? len : cap - 1;
      memcpy(out, buf + head, keep);
      out[keep] = 0;
      if (keep > 0 && out[keep - 1] == '\r') out[keep - 1] = 0;
      head += len + 1;
      return 0;
    }
    if (fill() < 0) return -1;
  }
}

/* The digest of one stream of bytes, a whole body or one file part, folded piece by piece. */
struct stream {
  unsigned long long size, marks;
  EVP_MD_CTX *outer;   /* takes the pieces' digests in order */
  unsigned candidates; /* with -r: the references all pieces folded so far are equal to */
  int count_marks;
  /* the marker count's carry: the last marker-length - 1 bytes of the pieces folded so far */
  unsigned char carry[64];
  size_t carry_len;
};

#define PIECE (1 << 20)
#define RING_PIECES 8
#define MAX_HASHERS 4
#define MAX_REFERENCES 16

struct piece {
  unsigned char data[PIECE];
  size_t len;
  unsigned long long offset; /* of data in its stream */
  struct stream *owner;
  int count_marks;
  unsigned long long marks; /* the marker's occurrences wholly inside data */
  unsigned char digest[32];
  unsigned candidates, equal; /* with -r: the references to compare with, and those data is equal to */
  int hashed;
};

/* -r FILE: the files the uploads are meant to carry. Then a stream is compared with them byte for byte
 * in place of being hashed, which costs a hasher a compare with the page cache rather than a SHA-256.
 * The files are mapped for the sink's life: the pages an upload touched stay mapped for the next one
 * (clean pages of the page cache, which the kernel takes back when it needs them). */
static struct reference {
  const char *name; /* the base name, which the report gives */
  const unsigned char *bytes;
  unsigned long long size;
} references[MAX_REFERENCES];
static int nreferences;

/* The references among p's candidates whose bytes at p's offset are p's. */
static unsigned equal_references(const struct piece *p) {
  unsigned equal = 0;
  for (int r = 0; r < nreferences; ++r)
    if (p->candidates & 1u << r && p->offset + p->len <= references[r].size &&
        memcmp(references[r].bytes + p->offset, p->data, p->len) == 0)
      equal |= 1u << r;
  return equal;
}

/* The ring. The k-th piece filled is ring[k % RING_PIECES]; the hashers take them in that order and
 * the receiver folds them into their streams in that order, so a stream's digests go out as its bytes
 * came in. queued, taken and each piece's hashed flag are shared, under lock; oldest, used and filling
 * are the receiver's own. */
static struct piece *ring;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER, piece_hashed = PTHREAD_COND_INITIALIZER;
static unsigned long long queued, taken;
static size_t oldest, used;   /* the oldest piece not yet folded, and how many are not folded */
static struct piece *filling; /* the piece being filled, or NULL */
static unsigned long long full_waits;
static double waited_ms;

static const char *marker;
static size_t marker_len;
static int discarding; /* -d: no checks at all */

static void *hasher(void *unused) {
  (void)unused;
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  if (!md) {
    fprintf(stderr, "http_sink: no memory for a hasher\n");
    exit(1);
  }
  for (;;) {
    pthread_mutex_lock(&lock);
    while (taken == queued) pthread_cond_wait(&work_ready, &lock);
    struct piece *p = &ring[taken++ % RING_PIECES];
    pthread_mutex_unlock(&lock);
    if (nreferences > 0) {
      p->equal = equal_references(p);
    } else {
      unsigned int n = 0;
      EVP_DigestInit_ex(md, EVP_sha256(), NULL);
      EVP_DigestUpdate(md, p->data, p->len);
      EVP_DigestFinal_ex(md, p->digest, &n);
    }
    p->marks = 0;
    if (p->count_marks)
      for (const unsigned char *at = p->data;
           (at = memmem(at, p->len - (size_t)(at - p->data), marker, marker_len)) != NULL; ++at)
        ++p->marks;
    pthread_mutex_lock(&lock);
    p->hashed = 1;
    pthread_cond_broadcast(&piece_hashed);
    pthread_mutex_unlock(&lock);
  }
  return NULL;
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* The marker's occurrences that begin in s's carry and run into the n bytes at p, which follow it; then
 * the carry becomes the last marker-length - 1 bytes seen, where an occurrence not yet whole begins. */
static void join_marks(struct stream *s, const unsigned char *p, size_t n) {
  if (n == 0) return;
  size_t k = marker_len - 1;
  unsigned char joint[128];
  size_t h = n < k ? n : k;
  memcpy(joint, s->carry, s->carry_len);
  memcpy(joint + s->carry_len, p, h);
  for (size_t i = 0; i < s->carry_len && i + marker_len <= s->carry_len + h; ++i)
    if (memcmp(joint + i, marker, marker_len) == 0) ++s->marks;
  if (n >= k) {
    memcpy(s->carry, p + n - k, k);
    s->carry_len = k;
  } else {
    size_t total = s->carry_len + n, drop = total > k ? total - k : 0;
    memmove(s->carry, s->carry + drop, s->carry_len - drop);
    memcpy(s->carry + s->carry_len - drop, p, n);
    s->carry_len = total - drop;
  }
}

/* Folds the oldest piece into its stream once it is hashed; a wait for it is counted when the ring was
 * full (ring_full), not when the body has ended and its last pieces are being drained. */
static void fold_oldest(int ring_full) {
  struct piece *p = &ring[oldest];
  pthread_mutex_lock(&lock);
  if (!p->hashed) {
    double start = now_ms();
    while (!p->hashed) pthread_cond_wait(&piece_hashed, &lock);
    if (ring_full) {
      ++full_waits;
      waited_ms += now_ms() - start;
    }
  }
  pthread_mutex_unlock(&lock);
  struct stream *s = p->owner;
  if (nreferences > 0)
    s->candidates &= p->equal;
  else
    EVP_DigestUpdate(s->outer, p->digest, sizeof p->digest);
  if (p->count_marks) {
    s->marks += p->marks;
    join_marks(s, p->data, p->len);
  }
  oldest = (oldest + 1) % RING_PIECES;
  --used;
}

static void submit(void) {
  if (!filling) return;
  pthread_mutex_lock(&lock);
  ++queued;
  pthread_cond_signal(&work_ready);
  pthread_mutex_unlock(&lock);
  filling = NULL;
}

static void stream_start(struct stream *s, int count_marks) {
  s->size = s->marks = 0;
  s->carry_len = 0;
  s->count_marks = count_marks && marker_len > 0;
  s->candidates = nreferences > 0 ? (1u << nreferences) - 1 : 0;
  if (!s->outer) s->outer = EVP_MD_CTX_new();
  EVP_DigestInit_ex(s->outer, EVP_sha256(), NULL);
}

static void stream_data(struct stream *s, const unsigned char *p, size_t n) {
  while (n > 0) {
    if (filling && filling->owner != s) submit();
    if (!filling) {
      if (used == RING_PIECES) fold_oldest(1);
      filling = &ring[(oldest + used++) % RING_PIECES];
      filling->len = 0;
      filling->offset = s->size;
      filling->owner = s;
      /* The references that pieces folded so far still match: each later piece is compared with only
       * those, and after the first few with the one file it carries. */
      filling->candidates = s->candidates;
      filling->count_marks = s->count_marks;
      filling->hashed = 0;
    }
    size_t take = PIECE - filling->len < n ? PIECE - filling->len : n;
    memcpy(filling->data + filling->len, p, take);
    filling->len += take;
    s->size += take;
    p += take;
    n -= take;
    if (filling->len == PIECE) submit();
  }
}

/* Waits for every piece to be hashed and folded: the streams' digests are then whole. */
static void drain(void) {
  submit();
  while (used > 0) fold_oldest(0);
}

/* The stream's digest in hex or, with -r, "equal-NAME" for the reference it is equal to or "differs". */
static void stream_hex(struct stream *s, char *out, size_t cap) {
  if (nreferences > 0) {
    snprintf(out, cap, "differs");
    for (int r = 0; r < nreferences; ++r)
      if (s->candidates & 1u << r && references[r].size == s->size) {
        snprintf(out, cap, "equal-%s", references[r].name);
        break;
      }
    return;
  }
  unsigned char d[32];
  unsigned int n = 0;
  EVP_DigestFinal_ex(s->outer, d, &n);
  for (unsigned int i = 0; i < n; ++i) sprintf(out + 2 * i, "%02x", d[i]);
}

/* What is learnt of one request body as it streams past. */
#define MAX_FILES 8
#define PART_CAP (1 << 20)

struct file_part {
  struct stream s;
  char field[128], name[256], hex[300];
};

static struct body {
  unsigned long long bytes;
  struct stream whole; /* the whole body, when it is not multipart */
  char hex[300];
  int multipart;
  /* multipart: the delimiter, the bytes not yet classified and where the parser stands */
  char delim[80];
  size_t dlen;
  unsigned char pbuf[PART_CAP];
  size_t plen;
  enum { PREAMBLE, DATA, AFTER_DELIM, HEADERS, EPILOGUE, BROKEN } state;
  struct file_part files[MAX_FILES];
  int nfiles, current; /* current: the file part being read, or -1 */
} body;

static void body_start(const char *content_type) {
  for (int i = 0; i < body.nfiles; ++i) EVP_MD_CTX_free(body.files[i].s.outer);
  memset(&body.files, 0, sizeof body.files);
  body.bytes = 0;
  body.nfiles = 0;
  body.current = -1;
  body.hex[0] = 0;
  body.multipart = 0;
  full_waits = 0;
  waited_ms = 0;
  const char *b = strcasestr(content_type, "boundary=");
  if (strncasecmp(content_type, "multipart/form-data", 19) == 0 && b) {
    b += 9;
    int quoted = *b == '"';
    if (quoted) ++b;
    size_t n = strcspn(b, quoted ? "\"" : "; \t");
    if (n > 0 && n <= 70) {
      body.multipart = 1;
      body.dlen = (size_t)snprintf(body.delim, sizeof body.delim, "\r\n--%.*s", (int)n, b);
      /* The first delimiter opens the body without the line break before it. */
      memcpy(body.pbuf, "\r\n", 2);
      body.plen = 2;
      body.state = PREAMBLE;
    }
  }
  if (!body.multipart) stream_start(&body.whole, 1);
}

static void part_data(const unsigned char *p, size_t n) {
  if (body.current < 0 || n == 0) return;
  stream_data(&body.files[body.current].s, p, n);
}

static void part_headers(const char *h, size_t n) {
  char text[4096];
  if (n >= sizeof text) n = sizeof text - 1;
  memcpy(text, h, n);
  text[n] = 0;
  body.current = -1;
  const char *fn = strstr(text, "filename=\"");
  if (!fn || body.nfiles == MAX_FILES) return;
  struct file_part *f = &body.files[body.nfiles];
  fn += 10;
  snprintf(f->name, sizeof f->name, "%.*s", (int)strcspn(fn, "\""), fn);
  const char *nm = strstr(text, " name=\"");
  if (nm) {
    nm += 7;
    snprintf(f->field, sizeof f->field, "%.*s", (int)strcspn(nm, "\""), nm);
  }
  stream_start(&f->s, 0);
  body.current = body.nfiles++;
}

/* Classifies what pbuf holds; leaves in it only what the next bytes may still change. */
static void parse_parts(void) {
  size_t at = 0;
  for (;;) {
    unsigned char *p = body.pbuf + at;
    size_t n = body.plen - at;
    if (body.state == PREAMBLE || body.state == DATA) {
      unsigned char *d = memmem(p, n, body.delim, body.dlen);
      if (!d) {
        size_t safe = n >= body.dlen ? n - (body.dlen - 1) : 0;
        if (body.state == DATA) part_data(p, safe);
        at += safe;
        break;
      }
      if (body.state == DATA) part_data(p, (size_t)(d - p));
      at += (size_t)(d - p) + body.dlen;
      body.state = AFTER_DELIM;
    } else if (body.state == AFTER_DELIM) {
      if (n < 2) break;
      if (p[0] == '-' && p[1] == '-') {
        body.state = EPILOGUE;
        body.current = -1;
        continue;
      }
      body.state = HEADERS;
    } else if (body.state == HEADERS) {
      unsigned char *end = memmem(p, n, "\r\n\r\n", 4);
      if (!end) {
        if (at == 0 && body.plen == PART_CAP) body.state = BROKEN;
        break;
      }
      part_headers((const char *)p, (size_t)(end - p));
      at += (size_t)(end - p) + 4;
      body.state = DATA;
    } else {
      at = body.plen;
      break;
    }
  }
  memmove(body.pbuf, body.pbuf + at, body.plen - at);
  body.plen -= at;
}

static void body_data(const unsigned char *p, size_t n) {
  body.bytes += n;
  if (discarding) return;
  if (!body.multipart) {
    stream_data(&body.whole, p, n);
    return;
  }
  while (n > 0) {
    size_t take = PART_CAP - body.plen < n ? PART_CAP - body.plen : n;
    memcpy(body.pbuf + body.plen, p, take);
    body.plen += take;
    p += take;
    n -= take;
    parse_parts();
  }
}

static void body_report(const char *method, const char *path) {
  fprintf(stderr, "%s %s body=%llu", method, path, body.bytes);
  if (discarding) {
    fputc('\n', stderr);
    return;
  }
  drain();
  if (!body.multipart) {
    stream_hex(&body.whole, body.hex, sizeof body.hex);
    fprintf(stderr, " digest=%s marks=%llu", body.hex, body.whole.marks);
  } else if (body.state != EPILOGUE) {
    fprintf(stderr, " multipart=unfinished");
  }
  for (int i = 0; i < body.nfiles; ++i) {
    struct file_part *f = &body.files[i];
    stream_hex(&f->s, f->hex, sizeof f->hex);
    fprintf(stderr, " file=%llu:%s:%s:%s", f->s.size, f->hex, f->field, f->name);
  }
  fprintf(stderr, " full=%llu waited=%.0f\n", full_waits, waited_ms);
}

static int discard(unsigned long long n) {
  while (n > 0) {
    if (head == tail && fill() < 0) return -1;
    size_t take = tail - head < n ? tail - head : (size_t)n;
    body_data((const unsigned char *)buf + head, take);
    head += take;
    n -= take;
  }
  return 0;
}

/* Skips bytes that are framing, not body (a chunk's closing line break). */
static int skip(unsigned long long n) {
  while (n > 0) {
    if (head == tail && fill() < 0) return -1;
    size_t take = tail - head < n ? tail - head : (size_t)n;
    head += take;
    n -= take;
  }
  return 0;
}

static void send_all(const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = send(conn, p, n, MSG_NOSIGNAL);
    if (w <= 0) return;
    p += w;
    n -= (size_t)w;
  }
}

static void answer(const char *method, const char *path) {
  char name[4200], file[8400], hdr[256];
  const char *rest = strncmp(path, "/__api__", 8) == 0 ? path + 8 : path;
  snprintf(name, sizeof name, "%s%s", method, rest);
  for (char *c = name; *c; ++c)
    if (*c == '/' || *c == '?' || *c == '&' || *c == '=') *c = '_';
  snprintf(file, sizeof file, "%s/%s", answers, name);
  int fd = open(file, O_RDONLY);
  if (fd < 0) {
    const char *none = strcmp(method, "POST") == 0 ? "HTTP/1.1 204 No Content\r\n\r\n"
                                                    : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    if (strcmp(method, "POST") != 0) fprintf(stderr, "unanswered: %s %s\n", method, path);
    send_all(none, strlen(none));
    return;
  }
  struct stat st;
  fstat(fd, &st);
  int n = snprintf(hdr, sizeof hdr, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %lld\r\n\r\n",
                   (long long)st.st_size);
  send_all(hdr, (size_t)n);
  off_t off = 0;
  while (off < st.st_size)
    if (sendfile(conn, fd, &off, (size_t)(st.st_size - off)) <= 0) break;
  close(fd);
}

static void serve(void) {
  char l[8192], method[16], path[4096], content_type[512];
  head = tail = 0;
  for (;;) {
    if (line(l, sizeof l) < 0) return;
    if (l[0] == 0) continue;
    if (sscanf(l, "%15s %4095s", method, path) != 2) return;
    unsigned long long length = 0;
    content_type[0] = 0;
    int chunked = 0, expect = 0;
    for (;;) {
      if (line(l, sizeof l) < 0) return;
      if (l[0] == 0) break;
      if (strncasecmp(l, "Content-Length:", 15) == 0) length = strtoull(l + 15, NULL, 10);
      if (strncasecmp(l, "Transfer-Encoding:", 18) == 0 && strstr(l, "chunked")) chunked = 1;
      if (strncasecmp(l, "Content-Type:", 13) == 0)
        snprintf(content_type, sizeof content_type, "%s", l + 13 + strspn(l + 13, " \t"));
      if (strncasecmp(l, "Expect:", 7) == 0 && strstr(l, "100-continue")) expect = 1;
    }
    if (expect) send_all("HTTP/1.1 100 Continue\r\n\r\n", 25);
    body_start(content_type);
    if (chunked) {
      for (;;) {
        if (line(l, sizeof l) < 0) return;
        unsigned long long size = strtoull(l, NULL, 16);
        if (size == 0) {
          do {
            if (line(l, sizeof l) < 0) return;
          } while (l[0] != 0);
          break;
        }
        if (discard(size) < 0 || skip(2) < 0) return;
      }
    } else if (discard(length) < 0) {
      return;
    }
    body_report(method, path);
    answer(method, path);
  }
}

int main(int argc, char **argv) {
  for (; argc > 1 && argv[1][0] == '-'; --argc, ++argv) {
    if (strcmp(argv[1], "-d") == 0) {
      discarding = 1;
    } else if (strcmp(argv[1], "-r") == 0 && argc > 2 && nreferences < MAX_REFERENCES) {
      struct reference *r = &references[nreferences++];
      struct stat st;
      int fd = open(argv[2], O_RDONLY);
      if (fd < 0 || fstat(fd, &st) != 0) {
        perror(argv[2]);
        return 1;
      }
      r->size = (unsigned long long)st.st_size;
      /* An empty file has no mapping: no piece is compared with it, only its size. */
      if (r->size > 0) {
        void *m = mmap(NULL, (size_t)r->size, PROT_READ, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED) {
          perror(argv[2]);
          return 1;
        }
        r->bytes = m;
      }
      close(fd);
      const char *slash = strrchr(argv[2], '/');
      r->name = slash ? slash + 1 : argv[2];
      --argc;
      ++argv;
    } else {
      argc = 0;
      break;
    }
  }
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: http_sink [-d] [-r FILE]... PORT ANSWERS_DIR [MARKER]\n");
    return 2;
  }
  answers = argv[2];
  if (argc == 4) {
    marker = argv[3];
    marker_len = strlen(marker);
    if (marker_len == 0 || marker_len > 64) {
      fprintf(stderr, "http_sink: a marker of 1 to 64 bytes\n");
      return 2;
    }
  }
  /* The hashers: one fewer than the cores this process may run on, so that the receiver keeps one. They
   * live as long as the process, which ends by a signal (the bench kills it when done). */
  cpu_set_t cores;
  int hashers = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) - 1 : 1;
  hashers = hashers < 1 ? 1 : hashers > MAX_HASHERS ? MAX_HASHERS : hashers;
  ring = malloc(RING_PIECES * sizeof *ring);
  if (!ring) {
    perror("http_sink: the ring");
    return 1;
  }
  for (int i = 0; i < hashers; ++i) {
    pthread_t t;
    if (pthread_create(&t, NULL, hasher, NULL) != 0 || pthread_detach(t) != 0) {
      fprintf(stderr, "http_sink: no hashing thread\n");
      return 1;
    }
  }
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)atoi(argv[1]));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, (struct sockaddr *)&a, sizeof a) != 0 || listen(s, 16) != 0) {
    perror("listen");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    conn = accept(s, NULL, NULL);
    if (conn < 0) continue;
    serve();
    close(conn);
  }
}
