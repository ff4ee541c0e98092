// The frame both derived stages share: the progress line, one transaction
// around the whole body, COMMIT only when the body may keep its rows.
#pragma once

#include <sqlite3.h>

#include <cstdio>

#include "context/context.hpp"
#include "db/connection.hpp"
#include "db/db.hpp"

namespace vetrix::derive {

// How a stage's body ended.
enum class Outcome {
  done,         // every item was written: commit
  incomplete,   // some items could not be written (each reported): commit the rest, report the stage failed
  failed,       // the stage cannot go on (engine failure, or nothing may be kept): no commit
};

// Prints `progress`, then runs `body(ctx)` inside BEGIN … COMMIT. A failed body
// writes nothing more and commits nothing: its transaction is rolled back when
// SQLite has not already ended it, so that later readers see the database as
// it was before the stage. Returns true only when the stage committed every item.
template <typename Body>
bool run_in_transaction(RunContext& ctx, diag::Line progress, Body&& body) {
  const db::Connection& db = ctx.connection;
  diag::print(progress);
  if (!db.exec("BEGIN")) return false;
  const Outcome outcome = body(ctx);
  if (outcome == Outcome::failed) {
    db.rollback_if_open();
    return false;
  }
  // A COMMIT that fails leaves nothing of the stage either.
  if (!db.exec("COMMIT")) {
    db.rollback_if_open();
    return false;
  }
  return outcome == Outcome::done;
}

}  // namespace vetrix::derive
