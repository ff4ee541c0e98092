// The diagnostics channel: every line the converter says on standard error
// goes through it, from the catalogue (messages.hpp), each one counted, and
// reaches the sink on top of the channel's stack (standard error when none
// was pushed; a test pushes one that collects the ids said). It keeps what
// the problem report needs of a stage that failed: the last line standard
// error showed and the last database failure. The run makes one channel and
// hands it down: to the stages in their run context, to the layers below
// them (output files, the argument checks) as an argument. Only the
// database layer's failures, the signal handling and the wrapper of standard
// error reach the process's channel (channel()) by themselves.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>
#include <type_traits>

#include "context/interrupt.hpp"
#include "context/messages.hpp"

namespace vetrix::diag {

namespace detail {
// `text` formatted with `args`, checked in number against the format when
// the program is compiled by the callers below.
template <typename... Args>
std::string format(const char* text, Args... args) {
  static_assert((std::is_scalar_v<Args> && ...), "messages take C strings and numbers");
  if constexpr (sizeof...(Args) == 0) {
    return text;
  } else {
    const int n = std::snprintf(nullptr, 0, text, args...);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::snprintf(out.data(), out.size() + 1, text, args...);
    return out;
  }
}
}  // namespace detail

// The text of message `id` with its arguments, without the line end.
// Arguments are C values (numbers, C strings), checked in number against
// the format when the program is compiled.
template <Id id, typename... Args>
std::string format(Args... args) {
  static_assert(arguments_of(text_of(id)) == sizeof...(Args), "the message takes another number of arguments");
  return detail::format(text_of(id), args...);
}

// Text `id` of one of the catalogue's other lists (the status line, the
// report's rows, ...) with its arguments, checked in number like a message.
template <auto id, typename... Args>
std::string formatted(Args... args) {
  static_assert(arguments_of(text_of(id)) == sizeof...(Args), "the text takes another number of arguments");
  return detail::format(text_of(id), args...);
}

// Text `id`, whose conversions are all `%s`, with each in turn replaced by
// one of `pieces`, byte for byte (a piece may hold any byte, a NUL too).
std::string fill(const char* text, std::initializer_list<std::string_view> pieces);
template <auto id, typename... Pieces>
std::string filled(const Pieces&... pieces) {
  static_assert(only_texts(text_of(id)), "the text takes more than pieces of text");
  static_assert(arguments_of(text_of(id)) == sizeof...(Pieces), "the text takes another number of pieces");
  return fill(text_of(id), {std::string_view(pieces)...});
}

class Channel;

// The calling thread's channel: the process's, unless a Scope set another
// (an export running beside others says its lines on a channel of its own).
Channel& channel();
// The process's channel, whatever thread asks.
Channel& process_channel();

// Prints line `id` of standard output (a progress or closing line), through
// the calling thread's channel.
template <Line id, typename... Args>
void print(Args... args);

// The same for a line without arguments chosen when the program runs (the
// progress line a section names).
void print(Line id);

// A message as it was said, with its arguments as texts (numbers as %g
// writes them), for a listener of the channel.
struct Said {
  Id id;
  std::string text;
  std::vector<std::string> arguments;
};

// Where the lines said on a channel go.
class Sink {
 public:
  virtual ~Sink() = default;
  // Line `id` of severity `severity`, its text without the line end.
  virtual void take(Id id, Severity severity, const std::string& text) = 0;
};

// The default sink: each line whole, in one write, on standard error (which
// is unbuffered).
class StandardError final : public Sink {
 public:
  void take(Id id, Severity severity, const std::string& text) override;
};

class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // A channel that keeps every line said or printed on it, counted, until
  // go_live() hands them to `target`.
  explicit Channel(Channel& target) : target_(&target) {}
  // Replays the kept lines into the target, in the order they came, and
  // sends every later one straight there. Called when every export before
  // this one has finished: the target then has no other writer.
  void go_live();

  // Writes one line of standard output (with its line end).
  void out(const std::string& line);

  // Lines said from now on go to `sink` until it is popped; the sink below
  // takes them again after that.
  void push(Sink& sink) { sinks_.push_back(&sink); }
  void pop() {
    if (!sinks_.empty()) sinks_.pop_back();
  }
  // A sink on the channel for the life of the object.
  class Pushed {
   public:
    Pushed(Channel& channel, Sink& sink) : channel_(channel) { channel_.push(sink); }
    ~Pushed() { channel_.pop(); }
    Pushed(const Pushed&) = delete;
    Pushed& operator=(const Pushed&) = delete;

   private:
    Channel& channel_;
  };

  // Says message `id` as one line on standard error, counted; returns its
  // text (without the line end), for a report row that names it.
  template <Id id, typename... Args>
  std::string say(Args... args) {
    std::string text = format<id>(args...);
    write(Said{id, text, {argument_text(args)...}});
    return text;
  }

  // Hands every message said from now on to `listener` as well (none: stops).
  void listen(std::function<void(const Said&)> listener) { listener_ = std::move(listener); }

  // Says `message` as the database's failure (`SQL error: MESSAGE`, or
  // `InitSpatialMetaData error: MESSAGE` with that id) and keeps it.
  void database_error(const char* message, Id id = Id::sql_error);

  // How many times message `id` was said.
  unsigned long said(Id id) const { return counts_[static_cast<unsigned>(id)]; }

  // The database failures said so far, and the last one (without its prefix).
  unsigned long database_errors() const { return database_errors_; }
  const std::string& last_database_error() const { return last_database_error_; }

  // Standard error reports here every whole line it showed, whoever printed
  // it (the converter or a library writing to it), once it is wrapped (see
  // progress.hpp).
  void shown(std::string_view line);

  // Where a stage begins: what it says after that is its failure's message.
  struct Mark {
    unsigned long database_errors = 0;
    unsigned long lines = 0;
  };
  Mark mark() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return {database_errors_, lines_shown_};
  }
  // The message of a stage begun at `begin` that did not complete: the last
  // line standard error showed since then, else the last database failure
  // said since then, else `otherwise`.
  std::string failure_since(const Mark& begin, const char* otherwise) const;

 private:
  // Shows the line on the sink on top and hands it to the listener (or
  // keeps it, on a keeping channel not yet live).
  void write(const Said& said);
  static std::string argument_text(const char* s) { return s ? s : ""; }
  template <typename T>
  static std::string argument_text(T value) {
    if constexpr (std::is_pointer_v<T>)
      return value ? value : "";
    else if constexpr (std::is_floating_point_v<T>)
      return detail::format("%g", static_cast<double>(value));
    else
      return std::to_string(value);
  }
  std::function<void(const Said&)> listener_;
  StandardError standard_error_;
  std::vector<Sink*> sinks_;

  std::array<unsigned long, kMessageCount> counts_{};
  unsigned long database_errors_ = 0;
  std::string last_database_error_;
  unsigned long lines_shown_ = 0;
  std::string last_line_;

  // A keeping channel: what it kept, and whether it goes straight through.
  struct Kept {
    enum class Kind { said, printed, database } kind;
    Said said;  // the line (for a printed one, its text with the line end)
  };
  Channel* target_ = nullptr;
  bool live_ = false;
  std::vector<Kept> kept_;
  // Held while a line is said, kept or replayed, and while the lines shown
  // are noted or read: a library may write on standard error from any thread.
  mutable std::recursive_mutex mutex_;
};

// Makes `c` the calling thread's channel while it lives.
class Scope {
 public:
  explicit Scope(Channel& c);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  Channel* previous_;
};

template <Line id, typename... Args>
void print(Args... args) {
  static_assert(arguments_of(text_of(id)) == sizeof...(Args), "the line takes another number of arguments");
  std::string line = detail::format(text_of(id), args...);
  line += '\n';
  channel().out(line);
}

}  // namespace vetrix::diag
