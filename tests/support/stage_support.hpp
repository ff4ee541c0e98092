// Helpers for tests of stages that take the connection and return whether they completed:
// their output captured, and the transaction statements they run.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "support/capture.hpp"

namespace vetrix::test {

using StageOutput = Printed;

// Runs `stage` on `ctx` with its standard output and error captured; `ok`
// receives what the stage returned.
inline StageOutput run_stage(bool (*stage)(RunContext&), RunContext& ctx, bool* ok = nullptr) {
  StageOutput o;
  const bool result = capture(o, [&] { return stage(ctx); });
  if (ok) *ok = result;
  return o;
}

// Records the BEGIN, COMMIT and ROLLBACK statements the connection runs
// while it lives.
class TransactionTrace {
 public:
  explicit TransactionTrace(sqlite3* db) : db_(db) { sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &record, this); }
  ~TransactionTrace() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  TransactionTrace(const TransactionTrace&) = delete;
  TransactionTrace& operator=(const TransactionTrace&) = delete;
  const std::vector<std::string>& seen() const { return seen_; }

 private:
  static int record(unsigned, void* self, void*, void* sql) {
    std::string text = static_cast<const char*>(sql);
    if (text == "BEGIN" || text == "COMMIT" || text == "ROLLBACK")
      static_cast<TransactionTrace*>(self)->seen_.push_back(text);
    return 0;
  }
  sqlite3* db_;
  std::vector<std::string> seen_;
};

}  // namespace vetrix::test
