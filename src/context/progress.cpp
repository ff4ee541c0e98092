#include "context/progress.hpp"

#include "context/diagnostics.hpp"
#include "context/write_all.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vetrix::progress {

namespace {
// Held while the screen is drawn or written through, and while the running
// exports are listed: exports side by side draw from their own threads.
std::recursive_mutex screen;
std::vector<const Counter*> running;
}  // namespace

namespace detail {
bool on = false;
thread_local unsigned calls = 0;

namespace {
using Clock = std::chrono::steady_clock;
Clock::time_point last_drawn;
constexpr auto kInterval = std::chrono::milliseconds(250);
}  // namespace

bool due() {
  std::lock_guard<std::recursive_mutex> lock(screen);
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
    if (!pending_line.empty()) diag::process_channel().shown(pending_line);
    pending_line.clear();
  }
}

// The terminal's width, or 0 when it cannot tell.
std::size_t columns() {
  winsize ws{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

void erase() {
  std::lock_guard<std::recursive_mutex> lock(screen);
  if (!drawn) return;
  write_all(STDERR_FILENO, kErase, sizeof kErase - 1);
  drawn = false;
}

void draw(std::string text) {
  std::lock_guard<std::recursive_mutex> lock(screen);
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
  int failed = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(screen);
    if (detail::on) erase();
    if (fd == STDERR_FILENO) {
      remember(data, size);
      write_all(fd, data, size);
      return static_cast<ssize_t>(size);
    }
    if (stdout_failed) return static_cast<ssize_t>(size);
    if (!write_all(fd, data, size)) {
      failed = errno;
      stdout_failed = true;
    }
  }
  // Said once, outside the screen's lock; the progress lines are lost, the
  // work goes on.
  if (failed != 0) diag::say<diag::Id::cannot_write_stdout>(std::strerror(failed));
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

bool output_failed() { return stdout_failed; }

void finish() {
  std::fflush(stdout);
  if (detail::on) erase();
}

void draw_load(long long bytes, long long total, long long rows) {
  char text[128];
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

void draw_records(const char* what, long long written) {
  std::lock_guard<std::recursive_mutex> lock(screen);
  char text[128];
  if (running.size() < 2) {
    std::snprintf(text, sizeof text, "%s: %lld record scritti", what, written);
    draw(text);
    return;
  }
  // Side by side: every running export's count, in the order they began.
  std::string line;
  for (const Counter* c : running) {
    std::snprintf(text, sizeof text, "%s: %lld record scritti", c->label(), c->records());
    if (!line.empty()) line += " | ";
    line += text;
  }
  draw(line);
}

Running::Running(const Counter& counter) : counter_(counter) {
  std::lock_guard<std::recursive_mutex> lock(screen);
  running.push_back(&counter_);
}

Running::~Running() {
  std::lock_guard<std::recursive_mutex> lock(screen);
  running.erase(std::find(running.begin(), running.end(), &counter_));
}

}  // namespace vetrix::progress
