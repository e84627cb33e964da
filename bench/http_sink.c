/* The benchmark's HTTP peer: a plain HTTP/1.1 server on 127.0.0.1 that reads every request body to its
 * end (Content-Length or chunked), then answers from a folder of canned answers: the file named METHOD
 * plus the path after /__api__ with '/' as '_' (GET /__api__/sources/a -> "GET_sources_a"), else 204 for
 * a POST and 404 for anything else. One connection at a time, kept alive.
 *
 * It keeps nothing of a body but what shows that the whole of it arrived, so that a client that sends
 * less cannot pass for a fast one: for each request one line on stderr, written before the answer,
 *   METHOD PATH body=BYTES [sha256=HEX marks=COUNT] [file=BYTES:SHA256:FIELD:FILENAME ...]
 * where a multipart/form-data body gives one file= per part that carries a file name (its content's size
 * and digest), and any other body its own digest and the number of times MARKER occurs in it.
 *
 *   http_sink PORT ANSWERS_DIR [MARKER]      (prints "ready" once listening) */
#define _GNU_SOURCE /* memmem, strcasestr */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

/* What is learnt of one request body as it streams past. */
#define MAX_FILES 8
#define PART_CAP (1 << 20)

struct file_part {
  unsigned long long size;
  EVP_MD_CTX *md;
  char field[128], name[256], hex[65];
};

static struct body {
  unsigned long long bytes, marks;
  EVP_MD_CTX *md; /* the whole body's digest, when it is not multipart */
  char hex[65];
  int multipart;
  /* multipart: the delimiter, the bytes not yet classified and where the parser stands */
  char delim[80];
  size_t dlen;
  unsigned char pbuf[PART_CAP];
  size_t plen;
  enum { PREAMBLE, DATA, AFTER_DELIM, HEADERS, EPILOGUE, BROKEN } state;
  struct file_part files[MAX_FILES];
  int nfiles, current; /* current: the file part being read, or -1 */
  /* the marker count's carry: the last marker-length - 1 bytes seen */
  unsigned char carry[64];
  size_t carry_len;
} body;

static const char *marker;
static size_t marker_len;

static void to_hex(EVP_MD_CTX *md, char *out) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_DigestFinal_ex(md, d, &n);
  for (unsigned int i = 0; i < n; ++i) sprintf(out + 2 * i, "%02x", d[i]);
}

static void body_start(const char *content_type) {
  for (int i = 0; i < body.nfiles; ++i) EVP_MD_CTX_free(body.files[i].md);
  EVP_MD_CTX *md = body.md;
  memset(&body.files, 0, sizeof body.files);
  body.bytes = body.marks = 0;
  body.nfiles = 0;
  body.current = -1;
  body.carry_len = 0;
  body.hex[0] = 0;
  body.md = md ? md : EVP_MD_CTX_new();
  body.multipart = 0;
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
  if (!body.multipart) EVP_DigestInit_ex(body.md, EVP_sha256(), NULL);
}

static void count_marks(const unsigned char *p, size_t n) {
  if (!marker_len || n == 0) return;
  size_t k = marker_len - 1;
  /* Occurrences that begin in the carry run into this piece; the others lie inside it. */
  unsigned char joint[128];
  size_t h = n < k ? n : k;
  memcpy(joint, body.carry, body.carry_len);
  memcpy(joint + body.carry_len, p, h);
  for (size_t i = 0; i < body.carry_len && i + marker_len <= body.carry_len + h; ++i)
    if (memcmp(joint + i, marker, marker_len) == 0) ++body.marks;
  for (const unsigned char *at = p; (at = memmem(at, n - (size_t)(at - p), marker, marker_len)) != NULL; ++at)
    ++body.marks;
  /* The carry is the last k bytes seen: an occurrence not yet whole begins there. */
  if (n >= k) {
    memcpy(body.carry, p + n - k, k);
    body.carry_len = k;
  } else {
    size_t total = body.carry_len + n, drop = total > k ? total - k : 0;
    memmove(body.carry, body.carry + drop, body.carry_len - drop);
    memcpy(body.carry + body.carry_len - drop, p, n);
    body.carry_len = total - drop;
  }
}

static void part_data(const unsigned char *p, size_t n) {
  if (body.current < 0 || n == 0) return;
  struct file_part *f = &body.files[body.current];
  f->size += n;
  EVP_DigestUpdate(f->md, p, n);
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
  f->md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(f->md, EVP_sha256(), NULL);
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
  if (!body.multipart) {
    EVP_DigestUpdate(body.md, p, n);
    count_marks(p, n);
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
  if (!body.multipart) {
    to_hex(body.md, body.hex);
    fprintf(stderr, " sha256=%s marks=%llu", body.hex, body.marks);
  } else if (body.state != EPILOGUE) {
    fprintf(stderr, " multipart=unfinished");
  }
  for (int i = 0; i < body.nfiles; ++i) {
    struct file_part *f = &body.files[i];
    to_hex(f->md, f->hex);
    fprintf(stderr, " file=%llu:%s:%s:%s", f->size, f->hex, f->field, f->name);
  }
  fputc('\n', stderr);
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
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: http_sink PORT ANSWERS_DIR [MARKER]\n");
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
