/*
 * Keeps one status line on standard error while ordinary output goes on. Once enable() has
 * replaced stdout and stderr with custom streams, what is printed through them passes through
 * write_through, which erases the status line before it sends the bytes to the descriptor. The
 * draw functions bypass those streams and write straight to standard error, and the shared flag
 * drawn tells whether there is a line to erase. The inline functions of the header decide when to
 * draw, using the counter and the clock check kept here.
 */
#include "report/progress.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vetrix::report::progress {

namespace detail {
bool on = false;
// Shared by the load, step and record calls; only its low six bits are tested, so wrapping round
// to zero does no harm.
unsigned calls = 0;

namespace {
using Clock = std::chrono::steady_clock;
// Starts at the clock's epoch, so the first check normally succeeds without waiting for an
// interval.
Clock::time_point last_drawn;
constexpr auto kInterval = std::chrono::milliseconds(250);
}  // namespace

bool due() {
  const Clock::time_point now = Clock::now();
  if (now - last_drawn < kInterval) return false;
  // Moves on only when the answer is true, so a caller that gets true is expected to draw; a
  // refused check does not push the next drawing back.
  last_drawn = now;
  return true;
}
}  // namespace detail

namespace {

// Carriage return goes to the first column, then the escape sequence clears from there to the end
// of the line.
constexpr char kErase[] = "\r\033[K";
bool drawn = false;

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // write() may take only part of the data, so the loop goes on from the first byte not taken;
    // on an error or a zero count the rest is dropped.
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void erase() {
  if (!drawn) return;
  // The size of the array includes the terminating null, which must not reach the terminal.
  write_all(STDERR_FILENO, kErase, sizeof kErase - 1);
  drawn = false;
}

void draw(const std::string& text) {
  // The erase sequence and the text go out in one buffer, so a shorter text leaves no tail of the
  // longer one before it.
  const std::string line = kErase + text;
  write_all(STDERR_FILENO, line.data(), line.size());
  drawn = true;
}

// The write function of the wrapped standard streams: the status line goes
// before the bytes do.
ssize_t write_through(void* cookie, const char* data, std::size_t size) {
  erase();
  // The cookie is the descriptor number itself, not a pointer to anything, so nothing has to be
  // allocated or kept alive for the stream.
  write_all(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)), data, size);
  return static_cast<ssize_t>(size);
}

std::FILE* wrap(int fd, int buffering) {
  // Only the write function is set; without a close function, closing the stream leaves the
  // descriptor open.
  cookie_io_functions_t io{nullptr, write_through, nullptr, nullptr};
  std::FILE* f = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "w", io);
  if (f) std::setvbuf(f, nullptr, buffering, buffering == _IONBF ? 0 : BUFSIZ);
  return f;
}

}  // namespace

void enable() {
  // Text still buffered in the old streams must go out now: later it would come out of order and
  // without erasing the status line.
  std::fflush(stdout);
  std::fflush(stderr);
  // Line buffering hands over normal output at line ends, while errors go out at once, as is usual
  // for the two streams on a terminal.
  std::FILE* out = wrap(STDOUT_FILENO, _IOLBF);
  std::FILE* err = wrap(STDERR_FILENO, _IONBF);
  // Both streams are needed: if only one were replaced, text from the other would land on the
  // status line. Until both exist, stdout, stderr and the flag stay as they are.
  if (!out || !err) return;
  stdout = out;
  stderr = err;
  detail::on = true;
}

void finish() {
  if (!detail::on) return;
  // Flushing first lets pending output pass through write_through, which erases the line by
  // itself; the call after it covers the case where nothing was pending.
  std::fflush(stdout);
  erase();
}

void draw_load(long long bytes, long long total, long long rows) {
  char text[128];
  // The percentage needs a positive total, since it divides by it. With 2500000 bytes of 10000000
  // the line shows 2.5 di 10.0 MB (25%); otherwise only the amount read is shown.
  if (total > 0)
    std::snprintf(text, sizeof text, "lettura documento: %.1f di %.1f MB (%lld%%), %lld righe", bytes / 1e6,
                  total / 1e6, bytes * 100 / total, rows);
  else
    std::snprintf(text, sizeof text, "lettura documento: %.1f MB, %lld righe", bytes / 1e6, rows);
  draw(text);
}

void draw_step(const char* what, long long done, long long total) {
  char text[128];
  std::snprintf(text, sizeof text, "%s: %lld di %lld", what, done, total);
  draw(text);
}

// Advanced by record() in the header, and only while the status line is on, so it is no general
// count of exported records.
long long records_written = 0;

void draw_records(long long written) {
  char text[128];
  std::snprintf(text, sizeof text, "OrxTxt: %lld record scritti", written);
  draw(text);
}

}  // namespace vetrix::report::progress
