/*
 * Carries each line straight to the process's outputs or, on a channel built with a target, into a
 * list that go_live() replays in order. Messages reach the top sink and then the listener, while
 * printed lines go to standard output. A Scope picks the channel its thread uses. The mutex is
 * released before a line is passed on, except during the replay.
 */
#include "context/diagnostics.hpp"

#include <cassert>

#include "context/interrupt.hpp"

namespace vetrix::diag {

namespace {
thread_local Channel* current = nullptr;
}  // namespace

Channel& process_channel() {
  static Channel the_channel;
  return the_channel;
}

Channel& channel() { return current ? *current : process_channel(); }

// Saving the previous channel lets scopes nest, provided they end in reverse order on the thread
// that made them.
Scope::Scope(Channel& c) : previous_(current) { current = &c; }
Scope::~Scope() { current = previous_; }

std::string fill(const char* text, std::initializer_list<std::string_view> pieces) {
  std::string out;
  auto next = pieces.begin();
  for (const char* p = text; *p; ++p) {
    // A piece is not scanned again, so percent signs inside it survive. With the piece "a", "%s:
    // 5%%" becomes "a: 5%"; a %s left without a piece is copied unchanged.
    if (p[0] == '%' && p[1] == 's' && next != pieces.end()) {
      out += *next++;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void print(Line id) {
  assert(arguments_of(text_of(id)) == 0);
  std::string line = text_of(id);
  line += '\n';
  channel().out(line);
}

void Channel::out(const std::string& line) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (target_ && !live_) {
      kept_.push_back({Kept::Kind::printed, Said{Id::relayed, line, {}}});
      return;
    }
  }
  if (target_) return target_->out(line);
  if (interrupt::requested()) return;  // an interrupted run says only that
  std::fputs(line.c_str(), stdout);
}

void Channel::write(const Said& said) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Counted before the interruption check, so a silenced message still counts. A relayed one is
    // counted here and again on the target.
    ++counts_[static_cast<unsigned>(said.id)];
    if (target_ && !live_) {
      kept_.push_back({Kept::Kind::said, said});
      return;
    }
  }
  // Written without holding the lock: the wrapped standard error notes the
  // line shown on the process's channel, from whichever thread wrote it.
  if (target_) return target_->write(said);
  // An interrupted run says one line, the one that says so: what its
  // stages say while they unwind is the interruption's doing.
  if (interrupt::requested() && said.id != Id::interrupted) return;
  Sink& sink = sinks_.empty() ? static_cast<Sink&>(standard_error_) : *sinks_.back();
  sink.take(said.id, severity_of(said.id), said.text);
  if (listener_) listener_(said);
}

void StandardError::take(Id, Severity, const std::string& text) {
  // One write of the whole line: standard error is unbuffered.
  std::string line = text;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

void Channel::database_error(const char* message, Id id) {
  std::string said;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    last_database_error_ = message ? message : "";
    ++database_errors_;
    said = last_database_error_;
    if (target_ && !live_) {
      // This path bypasses write(), so it counts the message itself. The text is kept without its
      // prefix, which is added when the final channel says it.
      ++counts_[static_cast<unsigned>(id)];
      kept_.push_back({Kept::Kind::database, Said{id, said, {}}});
      return;
    }
  }
  if (target_) {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      ++counts_[static_cast<unsigned>(id)];
    }
    return target_->database_error(said.c_str(), id);
  }
  if (id == Id::spatial_metadata_error)
    say<Id::spatial_metadata_error>(said.c_str());
  else
    say<Id::sql_error>(said.c_str());
}

void Channel::go_live() {
  // Held through the whole replay, so a line said meanwhile by another thread waits and follows
  // the kept ones.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!target_ || live_) return;
  for (const Kept& k : kept_) switch (k.kind) {
      case Kept::Kind::said: target_->write(k.said); break;
      case Kept::Kind::printed: target_->out(k.said.text); break;
      case Kept::Kind::database: target_->database_error(k.said.text.c_str(), k.said.id); break;
    }
  kept_.clear();
  kept_.shrink_to_fit();
  live_ = true;
}

void Channel::shown(std::string_view line) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  last_line_.assign(line);
  ++lines_shown_;
}

std::string Channel::failure_since(const Mark& begin, const char* otherwise) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Counters are compared, not texts, so a repeated message still counts as new. With begin.lines
  // at 4 and lines_shown_ at 5, last_line_ is returned, even if a database failure came later.
  if (lines_shown_ > begin.lines) return last_line_;
  if (database_errors_ > begin.database_errors) return last_database_error_;
  return otherwise;
}

}  // namespace vetrix::diag
