/* A fault at one call of the converter, for the tests: preloaded into the
 * binary (LD_PRELOAD), it counts the calls of one function and makes the
 * N-th one fail with EIO or ENOSPC or kills the process there, as a crash, a
 * full disk or a power cut would. VETRIX_FAULT="CALL:ACTION:N[:NAME]", CALL
 * one of rename, renameat2, fsync, fdatasync (how SQLite syncs its files),
 * write, ACTION kill, eio or enospc; with NAME, only the calls on a
 * file whose path holds NAME are counted (fsync and write: the file the
 * descriptor is open on; rename: the source). Much
 * faster than a tracer for sweeps over every kill point. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The path the descriptor is open on ("" when unknown). */
static const char *path_of(int fd, char *buffer, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, buffer, size - 1);
  buffer[n > 0 ? n : 0] = '\0';
  return buffer;
}

/* True when this call, on `path` (NULL: not known), is the one to fail. */
static int fault_at(const char *call, const char *path) {
  static long count;
  const char *spec = getenv("VETRIX_FAULT");
  char name[32], action[8], only[256] = "";
  long n;
  if (!spec || sscanf(spec, "%31[^:]:%7[^:]:%ld:%255[^\n]", name, action, &n, only) < 3 || strcmp(name, call) != 0)
    return 0;
  if (only[0] && (!path || !strstr(path, only))) return 0;
  if (++count != n) return 0;
  if (strcmp(action, "kill") == 0) kill(getpid(), SIGKILL);
  errno = strcmp(action, "enospc") == 0 ? ENOSPC : EIO;
  return 1;
}

int rename(const char *from, const char *to) {
  static int (*real)(const char *, const char *);
  if (fault_at("rename", from)) return -1;
  if (!real) real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned int flags) {
  static int (*real)(int, const char *, int, const char *, unsigned int);
  if (fault_at("renameat2", from)) return -1;
  if (!real) real = (int (*)(int, const char *, int, const char *, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  return real(from_dir, from, to_dir, to, flags);
}

int fsync(int fd) {
  static int (*real)(int);
  char path[4096];
  if (getenv("VETRIX_FAULT") && strncmp(getenv("VETRIX_FAULT"), "fsync:", 6) == 0 &&
      fault_at("fsync", path_of(fd, path, sizeof path)))
    return -1;
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  char path[4096];
  if (getenv("VETRIX_FAULT") && strncmp(getenv("VETRIX_FAULT"), "fdatasync:", 10) == 0 &&
      fault_at("fdatasync", path_of(fd, path, sizeof path)))
    return -1;
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  return real(fd);
}

ssize_t write(int fd, const void *bytes, size_t n) {
  static ssize_t (*real)(int, const void *, size_t);
  char path[4096];
  /* Standard output and error are never the file at fault. */
  if (fd > 2 && getenv("VETRIX_FAULT") && strncmp(getenv("VETRIX_FAULT"), "write:", 6) == 0 &&
      fault_at("write", path_of(fd, path, sizeof path)))
    return -1;
  if (!real) real = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  return real(fd, bytes, n);
}
