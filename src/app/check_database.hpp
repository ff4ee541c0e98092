// The temporary database of --check, and what killed checks left of theirs.
#pragma once

#include <string>

#include "context/diagnostics.hpp"

namespace vetrix::app {

// The temporary database of a check: an empty file made under $TMPDIR (or
// /tmp) as `vetrix-check-XXXXXX`, locked (flock) from the moment it is made
// until the check ends, and removed with its journal then. A check killed
// on its way leaves it unlocked: the next check removes every such file
// nobody holds, and a journal whose database is gone.
class TemporaryDatabase {
 public:
  TemporaryDatabase() = default;
  ~TemporaryDatabase();
  TemporaryDatabase(const TemporaryDatabase&) = delete;
  TemporaryDatabase& operator=(const TemporaryDatabase&) = delete;

  // Removes what killed checks left, then makes the file; false after
  // saying why not on `diag`.
  bool create(diag::Channel& diag);
  const char* path() const { return path_.c_str(); }
  // The descriptor holding the lock, handed to the connection that keeps it
  // for the run (-1 afterwards).
  int take_lock();

 private:
  std::string dir_;
  std::string path_;
  int lock_ = -1;
};

}  // namespace vetrix::app
