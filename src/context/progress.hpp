// The status line of a long run on a terminal: one self-overwriting line on
// standard error, redrawn a few times a second at most, and erased before any
// other line is printed, so that the screen ends up as it would without it.
// Off unless enable() was called; then the hot paths pay one branch per call
// and a clock reading every 64 calls.
#pragma once

#include <string>

namespace vetrix::progress {

namespace detail {
extern bool on;
extern unsigned calls;
bool due();  // true when a second's fraction has passed since the last drawing
}  // namespace detail

// Wraps standard output and standard error (once, at the start of the
// run): with `status_line` the status line is on, and whatever they print
// first erases it. Either way every line standard error shows is handed to
// the diagnostics channel (diag::Channel::shown), and the first failure to write standard output (a full
// disk, a reader that went away) is said once on standard error; the run
// goes on. SIGPIPE is ignored for that: writing to a closed pipe fails, it
// does not end the process.
void enable(bool status_line = true);

// True once a write to standard output failed.
bool output_failed();

// The export `name` begins: the record count of the status line starts again.
void begin_export(const char* name);

// Erases the line, if drawn (at the end of the run).
void finish();

void draw_load(long long bytes, long long total, long long rows);
void draw_step(const char* what, long long done, long long total);
void draw_records(long long written);
extern long long records_written;

// The load: bytes of the document read of `total`, rows stored so far.
inline void load(long long bytes, long long total, long long rows) {
  if (detail::on && (++detail::calls & 63) == 0 && detail::due()) draw_load(bytes, total, rows);
}

// A derived stage: `done` items of `total` (`what` names them).
inline void step(const char* what, long long done, long long total) {
  if (detail::on && (++detail::calls & 63) == 0 && detail::due()) draw_step(what, done, total);
}

// The export: one more record written.
inline void record() {
  if (!detail::on) return;
  ++records_written;
  if ((++detail::calls & 63) == 0 && detail::due()) draw_records(records_written);
}

}  // namespace vetrix::progress
