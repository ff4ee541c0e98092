// The frame both derived stages share: the progress line, one transaction
// around the whole body, COMMIT only when the body succeeded.
#pragma once

#include <sqlite3.h>

#include <cstdio>

#include "db/db.hpp"

namespace vetrix::derive {

// Prints `progress`, then runs `body(db)` inside BEGIN … COMMIT. A body that
// returns false leaves the transaction open and uncommitted, to be discarded
// when the connection closes. Returns true when the stage committed.
template <typename Body>
bool run_in_transaction(sqlite3* db, const char* progress, Body&& body) {
  std::fputs(progress, stdout);
  if (!db::exec(db, "BEGIN")) return false;
  if (!body(db)) return false;
  return db::exec(db, "COMMIT");
}

}  // namespace vetrix::derive
