// The status line of a long run on a terminal: one self-overwriting line on
// standard error, redrawn a few times a second at most, and erased before any
// other line is printed, so that the screen ends up as it would without it;
// and the run's progress counters that feed it, one per stage. The line is
// one per process, as the terminal is: off unless enable() was called; then
// the hot paths pay one branch per call and a clock reading every 64 calls.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "context/messages.hpp"

namespace vetrix::progress {

namespace detail {
extern bool on;
extern thread_local unsigned calls;  // each thread's own: no contention on the hot path
extern const char* step;  // the step without a count of its own under way, or null
bool due();  // true when a second's fraction has passed since the last drawing
void draw_named_step();
}  // namespace detail

// Numbers as people read them in Italian: 20.715.086; 20,2 s, 1 minuto e
// 5 s, 3 minuti; 12,3 MB.
std::string italian(long long n);
std::string duration(double seconds);
std::string megabytes(long long bytes);

// True while the status line is on: the lines for people (the elapsed time
// of each export, the closing line) are printed then only.
bool shown_to_people();

// Wraps standard output and standard error (once, at the start of the
// run): with `status_line` the status line is on, and whatever they print
// first erases it. Either way every line standard error shows is handed to
// the diagnostics channel (diag::Channel::shown), and the first failure to
// write standard output (a full disk, a reader that went away) is said once
// on standard error; the run goes on. SIGPIPE is ignored for that: writing
// to a closed pipe fails, it does not end the process.
void enable(bool status_line = true);

// Erases the line, if drawn (at the end of the run).
void finish();

// `elapsed` and `left` in seconds (left < 0: not known yet).
void draw_load(long long bytes, long long total, long long rows, double left = -1);
void draw_step(const char* what, long long done, long long total);
void draw_records(const char* what, long long written, double elapsed = -1);

// Between the counted steps, from the database's progress handler and the
// archive's packing: redraws the named step under way when it is due (on
// the thread that drew the line only).
void tick();

// A step without a count of its own (an index build, the plausibility
// checks, the packing of an archive): named on the status line with the
// time it has taken, for its lifetime.
class Step {
 public:
  explicit Step(std::string what);
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

 private:
  std::string what_;
  const char* outer_;
  bool shown_ = false;  // false for a step of a thread beside the one whose step is shown
};

// One stage's count on the status line, under its own label.
class Counter {
 public:
  explicit Counter(const char* label) : label_(label) {}
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;

  // A derived stage: `done` items of `total` (the label names them).
  void step(long long done, long long total) const {
    if (detail::on && (++detail::calls & 63) == 0 && detail::due()) draw_step(label_, done, total);
  }
  // An export: one more record written, counted from zero (only while the
  // status line is on: nothing else reads the count).
  void record() {
    if (!detail::on) return;
    const long long n = records_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n == 1) began_ = std::chrono::steady_clock::now();  // one export's thread counts it
    if ((++detail::calls & 63) == 0 && detail::due())
      draw_records(label_, n, elapsed());
  }
  long long records() const { return records_.load(std::memory_order_relaxed); }
  double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count(); }
  const char* label() const { return label_; }

 private:
  const char* label_;
  std::atomic<long long> records_{0};
  std::chrono::steady_clock::time_point began_;
};

// While it lives, `counter` is among the exports running side by side: the
// status line shows the count of each of them, in the order they began.
class Running {
 public:
  explicit Running(const Counter& counter);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  const Counter& counter_;
};

// The load's count: bytes of the document read and rows stored, and from
// the pace so far the time left.
struct LoadCounter {
  // `bytes` of the document read of `total`, `rows` stored so far.
  void update(long long bytes, long long total, long long rows) {
    if (!detail::on) return;
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      began_ = now;
    }
    if ((++detail::calls & 63) != 0 || !detail::due()) return;
    const double elapsed = std::chrono::duration<double>(now - began_).count();
    // After a second, when the pace means something.
    const double left = total > 0 && bytes > 0 && elapsed >= 1 ? elapsed * double(total - bytes) / double(bytes) : -1;
    draw_load(bytes, total, rows, left);
  }

 private:
  bool started_ = false;
  std::chrono::steady_clock::time_point began_;
};

// The counters of one run, one per stage that shows one on the status line.
// Each export counts its records on a counter of its own lane, under the
// output's name (RunContext::records).
struct Progress {
  LoadCounter load;
  Counter routes{diag::text_of(diag::Id::label_route_lines)};
  Counter service_days{diag::text_of(diag::Id::label_service_days)};
};

}  // namespace vetrix::progress
