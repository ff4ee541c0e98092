// Runs the XML stage on one input against a database set up once, checks
// what the stage left behind, then throws it away so that every input starts
// from the same freshly set-up state. Used by the libFuzzer target and by the
// test that replays the saved findings.
#pragma once

#include <sqlite3.h>

#include "context/context.hpp"
#include "db/connection.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vetrix::fuzz {

class Harness {
 public:
  // Sets up the database; the setup's output is silenced. Aborts when the
  // setup fails (nothing could be checked).
  explicit Harness(bool quiet = true);
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Loads `data` as an XML document and checks the invariants:
  //  - the level is 0, 1 or 2;
  //  - no statement of the stage is left (all finalized), none half-stepped;
  //  - a load that succeeded left no transaction open;
  //  - no row of a tpl_ table other than the header was written outside an
  //    explicit transaction (a row committed on its own);
  //  - after the open transaction is discarded (as closing the connection
  //    does), each table holds no more rows than the items of its kind
  //    enclosed in sections whose end tag an independent parse of the same
  //    bytes reaches.
  // Returns an empty string, or a description of the first violation.
  // `after_load`, when given, runs on the connection right after the load
  // (used to show that each check can fire).
  std::string run(const uint8_t* data, std::size_t size,
                  const std::function<void(sqlite3*)>& after_load = nullptr);

 private:
  std::string check(const uint8_t* data, std::size_t size, int result, int level);
  void cleanup();
  long long count_rows(std::size_t table);
  bool own_statement(sqlite3_stmt* s) const;

  sqlite3* db_ = nullptr;
  vetrix::db::Connection connection_;
  vetrix::progress::Progress progress_;
  vetrix::RunContext context_{connection_, vetrix::diag::channel(), progress_};
  bool quiet_;
  int devnull_ = -1;
  int changes_ = 0;  // sqlite3_total_changes after the last cleanup
  std::vector<sqlite3_stmt*> counts_, deletes_;  // per table of the stage, children first
  std::string outside_write_;  // first tpl_ table written in autocommit mode, per input
};

}  // namespace vetrix::fuzz
