// The status line of a long run on a terminal: one self-overwriting line on
// standard error, redrawn a few times a second at most, and erased before any
// other line is printed, so that the screen ends up as it would without it;
// and the run's progress counters that feed it, one per stage. The line is
// one per process, as the terminal is: off unless enable() was called; then
// the hot paths pay one branch per call and a clock reading every 64 calls.
#pragma once

#include <atomic>
#include <string>

namespace vetrix::progress {

namespace detail {
extern bool on;
extern thread_local unsigned calls;  // each thread's own: no contention on the hot path
bool due();  // true when a second's fraction has passed since the last drawing
}  // namespace detail

// Wraps standard output and standard error (once, at the start of the
// run): with `status_line` the status line is on, and whatever they print
// first erases it. Either way every line standard error shows is handed to
// the diagnostics channel (diag::Channel::shown), and the first failure to
// write standard output (a full disk, a reader that went away) is said once
// on standard error; the run goes on. SIGPIPE is ignored for that: writing
// to a closed pipe fails, it does not end the process.
void enable(bool status_line = true);

// True once a write to standard output failed.
bool output_failed();

// Erases the line, if drawn (at the end of the run).
void finish();

void draw_load(long long bytes, long long total, long long rows);
void draw_step(const char* what, long long done, long long total);
void draw_records(const char* what, long long written);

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
    if ((++detail::calls & 63) == 0 && detail::due()) draw_records(label_, n);
  }
  long long records() const { return records_.load(std::memory_order_relaxed); }
  const char* label() const { return label_; }

 private:
  const char* label_;
  std::atomic<long long> records_{0};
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

// The load's count: bytes of the document read and rows stored.
struct LoadCounter {
  // `bytes` of the document read of `total`, `rows` stored so far.
  void update(long long bytes, long long total, long long rows) const {
    if (detail::on && (++detail::calls & 63) == 0 && detail::due()) draw_load(bytes, total, rows);
  }
};

// The counters of one run, one per stage that shows one on the status line.
struct Progress {
  LoadCounter load;
  Counter routes{"ricostruzione geometrie: percorsi"};
  Counter service_days{"giorni di servizio: corse"};
  Counter orxtxt{"OrxTxt"};
  Counter gtfs{"GTFS"};
  Counter netex{"NeTEx"};
};

}  // namespace vetrix::progress
