#include "context/progress.hpp"

#include "context/diagnostics.hpp"
#include "context/interrupt.hpp"
#include "context/write_all.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

namespace vetrix::progress {

namespace detail {
bool on = false;
unsigned calls = 0;
const char* step = nullptr;

namespace {
using Clock = std::chrono::steady_clock;
Clock::time_point last_drawn;
constexpr auto kInterval = std::chrono::milliseconds(250);
}  // namespace

bool due() {
  const Clock::time_point now = Clock::now();
  if (now - last_drawn < kInterval) return false;
  last_drawn = now;
  return true;
}
}  // namespace detail

namespace {

constexpr char kErase[] = "\r\033[K";
bool drawn = false;
std::string pending_line;
bool stdout_failed = false;

// Hands every whole line written on standard error to the diagnostics channel.
void remember(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') {
      pending_line += data[i];
      continue;
    }
    if (!pending_line.empty()) diag::channel().shown(pending_line);
    pending_line.clear();
  }
}

// The terminal's width, or 0 when it cannot tell.
std::size_t columns() {
  winsize ws{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

void erase() {
  if (!drawn) return;
  write_all(STDERR_FILENO, kErase, sizeof kErase - 1);
  drawn = false;
}

void draw(std::string text) {
  if (interrupt::requested()) return;  // the line is about to be cleared for good
  // Wider than the terminal, the line would wrap and each redraw leave a row.
  const std::size_t width = columns();
  if (width > 1 && text.size() >= width) text.resize(width - 1);
  const std::string line = kErase + text;
  write_all(STDERR_FILENO, line.data(), line.size());
  drawn = true;
}

// The write function of the wrapped standard streams: the status line goes
// before the bytes do.
ssize_t write_through(void* cookie, const char* data, std::size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
  if (detail::on) erase();
  if (fd == STDERR_FILENO) {
    remember(data, size);
    write_all(fd, data, size);
    return static_cast<ssize_t>(size);
  }
  if (stdout_failed) return static_cast<ssize_t>(size);
  if (!write_all(fd, data, size)) {
    // Said once; the progress lines are lost, the work goes on.
    const int err = errno;
    stdout_failed = true;
    diag::channel().say<diag::Id::cannot_write_stdout>(std::strerror(err));
  }
  return static_cast<ssize_t>(size);
}

std::FILE* wrap(int fd, int buffering) {
  cookie_io_functions_t io{nullptr, write_through, nullptr, nullptr};
  std::FILE* f = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "w", io);
  if (f) std::setvbuf(f, nullptr, buffering, buffering == _IONBF ? 0 : BUFSIZ);
  return f;
}

}  // namespace

void enable(bool status_line) {
  ::signal(SIGPIPE, SIG_IGN);
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE* out = wrap(STDOUT_FILENO, _IOLBF);
  std::FILE* err = wrap(STDERR_FILENO, _IONBF);
  if (!out || !err) return;
  stdout = out;
  stderr = err;
  detail::on = status_line;
}

void finish() {
  std::fflush(stdout);
  if (detail::on) erase();
}

std::string italian(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ".");
  return n < 0 ? "-" + digits : digits;
}

namespace {
// One decimal, with a decimal comma.
std::string tenths(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string out = text;
  const std::size_t point = out.find('.');
  if (point != std::string::npos) out[point] = ',';
  return out;
}
}  // namespace

std::string duration(double seconds) {
  if (seconds < 59.95) return tenths(seconds < 0 ? 0 : seconds) + " s";
  const long long whole = static_cast<long long>(seconds + 0.5);
  const long long minutes = whole / 60, rest = whole % 60;
  std::string out = std::to_string(minutes) + (minutes == 1 ? " minuto" : " minuti");
  if (rest > 0) out += " e " + std::to_string(rest) + " s";
  return out;
}

std::string megabytes(long long bytes) { return tenths(bytes / 1e6) + " MB"; }

bool shown_to_people() { return detail::on; }

void draw_load(long long bytes, long long total, long long rows, double left) {
  std::string text = "lettura documento: " + megabytes(bytes);
  if (total > 0) text += " di " + megabytes(total) + " (" + std::to_string(bytes * 100 / total) + "%)";
  text += ", " + italian(rows) + (rows == 1 ? " riga" : " righe");
  if (left >= 0) text += ", ancora " + duration(left) + " circa";
  draw(text);
}

void draw_step(const char* what, long long done, long long total) {
  draw(std::string(what) + ": " + italian(done) + " di " + italian(total));
}

void draw_records(const char* what, long long written, double elapsed) {
  std::string text = std::string(what) + ": " + italian(written) + " record scritti";
  if (elapsed >= 0) text += ", " + duration(elapsed);
  draw(text);
}

namespace {
std::chrono::steady_clock::time_point step_began;
std::thread::id drawing_thread;
}  // namespace

void detail::draw_named_step() { draw(std::string(step) + ", " + duration(std::chrono::duration<double>(std::chrono::steady_clock::now() - step_began).count())); }

void tick() {
  if (!detail::on || !detail::step || std::this_thread::get_id() != drawing_thread || !detail::due()) return;
  detail::draw_named_step();
}

Step::Step(std::string what) : what_(std::move(what)), outer_(detail::step) {
  if (!detail::on) return;
  detail::step = what_.c_str();
  step_began = std::chrono::steady_clock::now();
  drawing_thread = std::this_thread::get_id();
  detail::draw_named_step();
}

Step::~Step() {
  if (!detail::on) return;
  detail::step = outer_;
  if (drawn) erase();
}

}  // namespace vetrix::progress
