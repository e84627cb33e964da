/* The benchmark's HTTP peer: a plain HTTP/1.1 server on 127.0.0.1 that reads every request body to its
 * end (Content-Length or chunked) and throws it away, then answers from a folder of canned answers:
 * the file named METHOD plus the path after /__api__ with '/' as '_' (GET /__api__/sources/a -> "GET_sources_a"),
 * else 204 for a POST and 404 for anything else. One connection at a time, kept alive.
 *
 *   http_sink PORT ANSWERS_DIR      (prints "ready" once listening; request lines go to stderr) */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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

static int discard(unsigned long long n) {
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
  char l[8192], method[16], path[4096];
  head = tail = 0;
  for (;;) {
    if (line(l, sizeof l) < 0) return;
    if (l[0] == 0) continue;
    if (sscanf(l, "%15s %4095s", method, path) != 2) return;
    fprintf(stderr, "%s %s\n", method, path);
    unsigned long long length = 0;
    int chunked = 0, expect = 0;
    for (;;) {
      if (line(l, sizeof l) < 0) return;
      if (l[0] == 0) break;
      if (strncasecmp(l, "Content-Length:", 15) == 0) length = strtoull(l + 15, NULL, 10);
      if (strncasecmp(l, "Transfer-Encoding:", 18) == 0 && strstr(l, "chunked")) chunked = 1;
      if (strncasecmp(l, "Expect:", 7) == 0 && strstr(l, "100-continue")) expect = 1;
    }
    if (expect) send_all("HTTP/1.1 100 Continue\r\n\r\n", 25);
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
        if (discard(size + 2) < 0) return;
      }
    } else if (discard(length) < 0) {
      return;
    }
    answer(method, path);
  }
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: http_sink PORT ANSWERS_DIR\n");
    return 2;
  }
  answers = argv[2];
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
