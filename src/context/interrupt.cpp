#include "context/interrupt.hpp"

#include "context/diagnostics.hpp"
#include "context/progress.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace vetrix::interrupt {

namespace {

volatile sig_atomic_t signal_number = 0;
int wake_pipe[2] = {-1, -1};
// Set by the first of the normal flow and the watcher to reach the end.
std::atomic<bool> claimed{false};
// Set when the run ends without a signal: the watcher then just returns.
std::atomic<bool> closing{false};
std::thread watcher;
// How long the watcher leaves the run to unwind by itself.
constexpr auto kGrace = std::chrono::seconds(2);

std::mutex& lock() {
  static std::mutex m;
  return m;
}
std::set<std::string>& held() {
  static std::set<std::string> paths;
  return paths;
}
std::string& leftover() {
  static std::string text;
  return text;
}

void on_signal(int sig) {
  if (signal_number == 0) signal_number = sig;
  const char byte = 1;
  if (wake_pipe[1] >= 0) {
    const ssize_t n = ::write(wake_pipe[1], &byte, 1);
    (void)n;
  }
}

const char* name_of(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "segnale";
}

// Removes a staging path: a file, or a directory with the files in it.
void remove_path(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = path + "/" + entry->d_name;
      struct stat inner;
      if (::lstat(name.c_str(), &inner) == 0 && !S_ISDIR(inner.st_mode)) ::unlink(name.c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

// Removes every registered path and says the line; the caller holds lock().
void clean_up_and_say(int sig) {
  for (const std::string& path : held()) remove_path(path);
  held().clear();
  progress::finish();
  diag::channel().say<diag::Id::interrupted>(name_of(sig), leftover().c_str());
}

void watch() {
  char byte = 0;
  while (::read(wake_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  if (signal_number == 0 && closing.load()) return;
  const auto deadline = std::chrono::steady_clock::now() + kGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (claimed.load()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (claimed.exchange(true)) return;
  std::lock_guard<std::mutex> guard(lock());
  const int sig = signal_number;
  clean_up_and_say(sig);
  ::_exit(128 + sig);
}

}  // namespace

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (::pipe(wake_pipe) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
  if (wake_pipe[0] >= 0) watcher = std::thread(watch);
}

void uninstall() {
  if (!watcher.joinable()) return;
  closing = true;
  claimed = true;  // a signal from now on is the normal flow's, which has ended
  const char byte = 0;
  const ssize_t n = ::write(wake_pipe[1], &byte, 1);
  (void)n;
  watcher.join();
}

int requested() { return signal_number; }

void set_leftover(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock());
  leftover() = text;
}

void hold(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock());
  held().insert(path);
}

void release(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock());
  held().erase(path);
}

int finish() {
  const int sig = signal_number;
  if (claimed.exchange(true)) {
    // The watcher is ending the process.
    for (;;) ::pause();
  }
  std::lock_guard<std::mutex> guard(lock());
  clean_up_and_say(sig);
  return 128 + sig;
}

}  // namespace vetrix::interrupt
