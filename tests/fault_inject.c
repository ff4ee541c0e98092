/* A fault at one call of the converter, for the tests: preloaded into the
 * binary (LD_PRELOAD), it counts the calls of one function and makes the
 * N-th one fail with EIO or kills the process there, as a crash or a power
 * cut would. VETRIX_FAULT="CALL:ACTION:N", CALL one of rename, renameat2,
 * fsync, ACTION kill or eio. Much faster than a tracer for sweeps over
 * every kill point. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int fault_at(const char *call) {
  static long count;
  const char *spec = getenv("VETRIX_FAULT");
  char name[32], action[8];
  long n;
  if (!spec || sscanf(spec, "%31[^:]:%7[^:]:%ld", name, action, &n) != 3 || strcmp(name, call) != 0) return 0;
  if (++count != n) return 0;
  if (strcmp(action, "kill") == 0) kill(getpid(), SIGKILL);
  errno = EIO;
  return 1;
}

int rename(const char *from, const char *to) {
  static int (*real)(const char *, const char *);
  if (fault_at("rename")) return -1;
  if (!real) real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned int flags) {
  static int (*real)(int, const char *, int, const char *, unsigned int);
  if (fault_at("renameat2")) return -1;
  if (!real) real = (int (*)(int, const char *, int, const char *, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  return real(from_dir, from, to_dir, to, flags);
}

int fsync(int fd) {
  static int (*real)(int);
  if (fault_at("fsync")) return -1;
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}
