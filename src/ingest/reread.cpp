// A document that cannot be read twice, made so for the locator: what the
// load reads of it goes on into an unlinked temporary file, and a seek to its
// start reads that copy from then on (see ingest.hpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "context/write_all.hpp"
#include "ingest/ingest.hpp"

namespace vetrix::ingest {

namespace {

struct Kept {
  std::FILE* in;         // the document as opened
  int copy = -1;         // what has been read of it
  bool copied = true;    // every byte read reached the copy
  bool again = false;    // reading the copy
};

ssize_t read_kept(void* cookie, char* buffer, std::size_t size) {
  Kept& k = *static_cast<Kept*>(cookie);
  if (k.again) return ::read(k.copy, buffer, size);
  const std::size_t n = std::fread(buffer, 1, size, k.in);
  if (n == 0 && std::ferror(k.in)) return -1;  // errno tells why
  if (k.copied && n > 0) {
    const int saved = errno;
    k.copied = write_all(k.copy, buffer, n);
    errno = saved;
  }
  return static_cast<ssize_t>(n);
}

// Only back to the start, and only when the copy holds all that was read.
int seek_kept(void* cookie, off64_t* position, int whence) {
  Kept& k = *static_cast<Kept*>(cookie);
  if (*position != 0 || whence != SEEK_SET || !k.copied || ::lseek(k.copy, 0, SEEK_SET) != 0) {
    errno = EINVAL;
    return -1;
  }
  k.again = true;
  return 0;
}

int close_kept(void* cookie) {
  Kept* k = static_cast<Kept*>(cookie);
  ::close(k->copy);
  delete k;
  return 0;
}

}  // namespace

std::FILE* rereadable(std::FILE* in) {
  struct stat st;
  if (::fstat(::fileno(in), &st) != 0 || S_ISREG(st.st_mode)) return nullptr;
  const char* dir = std::getenv("TMPDIR");
  const int copy = ::open(dir && *dir ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (copy < 0) return nullptr;
  Kept* kept = new Kept{in, copy};
  std::FILE* file = ::fopencookie(kept, "rb", {read_kept, nullptr, seek_kept, close_kept});
  if (!file) close_kept(kept);
  return file;
}

}  // namespace vetrix::ingest
