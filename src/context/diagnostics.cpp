#include "context/diagnostics.hpp"

#include <cassert>

#include "context/interrupt.hpp"

namespace vetrix::diag {

Channel& channel() {
  static Channel the_channel;
  return the_channel;
}

void print(Line id) {
  assert(arguments_of(text_of(id)) == 0);
  if (interrupt::requested()) return;
  std::fputs(text_of(id), stdout);
  std::fputc('\n', stdout);
}

void Channel::write(Id id, const std::string& text) {
  ++counts_[static_cast<unsigned>(id)];
  // An interrupted run says one line, the one that says so: what its
  // stages say while they unwind is the interruption's doing.
  if (interrupt::requested() && id != Id::interrupted) return;
  Sink& sink = sinks_.empty() ? static_cast<Sink&>(standard_error_) : *sinks_.back();
  sink.take(id, severity_of(id), text);
}

void StandardError::take(Id, Severity, const std::string& text) {
  // One write of the whole line: standard error is unbuffered.
  std::string line = text;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

void Channel::database_error(const char* message, Id id) {
  last_database_error_ = message ? message : "";
  ++database_errors_;
  if (id == Id::spatial_metadata_error)
    say<Id::spatial_metadata_error>(last_database_error_.c_str());
  else
    say<Id::sql_error>(last_database_error_.c_str());
}

void Channel::shown(std::string_view line) {
  last_line_.assign(line);
  ++lines_shown_;
}

std::string Channel::failure_since(const Mark& begin, const char* otherwise) const {
  if (lines_shown_ > begin.lines) return last_line_;
  if (database_errors_ > begin.database_errors) return last_database_error_;
  return otherwise;
}

}  // namespace vetrix::diag
