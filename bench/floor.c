/* What the console could cost at best: the same reads and writes of files,
 * with no transformation. The output's bytes are given, not made.
 *   quorvex_floor page IN OUT BYTES
 *     reads IN through a buffer of 1 MB, then writes BYTES bytes to OUT
 *     through one of 1 MB
 *   quorvex_floor tree LIST THREADS
 *     LIST holds lines "IN<TAB>OUT<TAB>BYTES"; every folder of an OUT is
 *     made first, then THREADS threads each take the next stretch of lines,
 *     read each IN whole and write BYTES bytes to its OUT
 * Files are created as the console creates its outputs; nothing is synced. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { buffer_size = 1 << 20 };

static int fail(const char* what, const char* name) {
  fprintf(stderr, "quorvex_floor: %s %s: %s\n", what, name, strerror(errno));
  return 1;
}

static int write_all(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

static int copy_page(const char* in, const char* out, unsigned long long bytes, char* buf,
                     const char* out_bytes) {
  int from = open(in, O_RDONLY | O_CLOEXEC);
  if (from < 0) return fail("cannot open", in);
  for (;;) {
    ssize_t r = read(from, buf, buffer_size);
    if (r == 0) break;
    if (r < 0 && errno != EINTR) {
      close(from);
      return fail("cannot read", in);
    }
  }
  close(from);
  int to = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (to < 0) return fail("cannot create", out);
  for (unsigned long long left = bytes; left;) {
    size_t n = left < buffer_size ? (size_t)left : buffer_size;
    if (write_all(to, out_bytes, n)) {
      close(to);
      return fail("cannot write", out);
    }
    left -= n;
  }
  if (close(to)) return fail("cannot close", out);
  return 0;
}

/* Written bytes in memory of its own: pages never written would all be the
 * one page of out_bytes, which no real output is copied from. */
static char* output_buffer(void) {
  char* b = malloc(buffer_size);
  if (b) memset(b, '%', buffer_size);
  return b;
}

struct line {
  char* in;
  char* out;
  unsigned long long bytes;
};

static struct line* lines;
static size_t line_count;
static atomic_size_t next_line;
static atomic_int failed;
static size_t stretch = 1;
static void* tree_worker(void* arg) {
  (void)arg;
  char* buf = malloc(buffer_size);
  char* out_bytes = output_buffer();
  if (!buf || !out_bytes) {
    atomic_store(&failed, 1);
    return NULL;
  }
  /* Stretches of the list, as the console takes them, so that the threads
   * are in different folders: creating files in one folder takes its lock. */
  for (;;) {
    size_t first = atomic_fetch_add(&next_line, stretch);
    if (first >= line_count) break;
    for (size_t k = first; k < first + stretch && k < line_count; ++k)
      if (copy_page(lines[k].in, lines[k].out, lines[k].bytes, buf, out_bytes)) atomic_store(&failed, 1);
  }
  free(buf);
  free(out_bytes);
  return NULL;
}

static int make_parents(char* path) {
  for (char* s = strchr(path + 1, '/'); s; s = strchr(s + 1, '/')) {
    *s = 0;
    int r = mkdir(path, 0777);
    *s = '/';
    if (r && errno != EEXIST) return fail("cannot make the folder of", path);
  }
  return 0;
}

static int tree(const char* list, int threads) {
  FILE* f = fopen(list, "r");
  if (!f) return fail("cannot open", list);
  size_t cap = 0;
  char* text = NULL;
  size_t len = 0;
  ssize_t got;
  const char* last_folder = "";
  size_t last_len = 0;
  while ((got = getline(&text, &len, f)) > 0) {
    if (text[got - 1] == '\n') text[--got] = 0;
    char* tab1 = strchr(text, '\t');
    char* tab2 = tab1 ? strchr(tab1 + 1, '\t') : NULL;
    if (!tab2) continue;
    *tab1 = *tab2 = 0;
    if (line_count == cap) {
      cap = cap ? 2 * cap : 1024;
      lines = realloc(lines, cap * sizeof *lines);
      if (!lines) return fail("out of memory for", list);
    }
    struct line* l = &lines[line_count++];
    l->in = strdup(text);
    l->out = strdup(tab1 + 1);
    l->bytes = strtoull(tab2 + 1, NULL, 10);
    /* The lines of one folder come together: each folder is made once. */
    const char* slash = strrchr(l->out, '/');
    size_t folder_len = slash ? (size_t)(slash - l->out) : 0;
    if (folder_len != last_len || strncmp(l->out, last_folder, folder_len)) {
      if (make_parents(l->out)) return 1;
      last_folder = l->out;
      last_len = folder_len;
    }
  }
  free(text);
  fclose(f);
  pthread_t t[64];
  if (threads < 1) threads = 1;
  if (threads > 64) threads = 64;
  stretch = line_count / ((size_t)threads * 4);
  if (stretch < 1) stretch = 1;
  if (stretch > 256) stretch = 256;
  for (int i = 0; i < threads; ++i) pthread_create(&t[i], NULL, tree_worker, NULL);
  for (int i = 0; i < threads; ++i) pthread_join(t[i], NULL);
  return atomic_load(&failed);
}

int main(int argc, char** argv) {
  if (argc == 5 && !strcmp(argv[1], "page")) {
    char* buf = malloc(buffer_size);
    char* out_bytes = output_buffer();
    if (!buf || !out_bytes) return 1;
    return copy_page(argv[2], argv[3], strtoull(argv[4], NULL, 10), buf, out_bytes);
  }
  if (argc == 4 && !strcmp(argv[1], "tree")) return tree(argv[2], atoi(argv[3]));
  fprintf(stderr, "usage: quorvex_floor page IN OUT BYTES | tree LIST THREADS\n");
  return 2;
}
