// Failures of the database engine itself in the middle of a run: a disk that
// fails (every write from some point on) and memory that runs out (SQLite's hard heap
// limit), at every stage. Whatever the point of failure, every table holds
// its whole content or nothing, the run says what happened once and never
// blames the document, and the database says it is incomplete.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "derive/derive.hpp"
#include "support/capture.hpp"
#include "support/support.hpp"
#include "support/write_faults.hpp"

namespace vetrix::test {
namespace {

const char* const kTables[] = {
    "tpl_comunicazione", "tpl_fermate", "tpl_rivendite", "tpl_cadenze", "tpl_calendario",
    "tpl_tratte", "tpl_percorsi", "tpl_percorsi_tratte", "tpl_corse_standard", "tpl_corse_standard_orari",
    "tpl_linee_standard", "tpl_linee_aziendali", "tpl_corse", "tpl_periodi", "tpl_giorni",
};

// Row counts per table, and the routes that have a line.
std::map<std::string, long long> contents(const Db& db) {
  std::map<std::string, long long> counts;
  if (db.integer("SELECT count(*) FROM sqlite_master WHERE name = 'tpl_giorni'") == 0) return counts;
  for (const char* t : kTables) counts[t] = db.integer(std::string("SELECT count(*) FROM ") + t);
  counts["route lines"] = db.integer("SELECT count(*) FROM tpl_percorsi WHERE geometry IS NOT NULL");
  return counts;
}

// Every table of `partial` holds all the rows of `full` or none.
void expect_whole_or_empty(const std::map<std::string, long long>& partial,
                           const std::map<std::string, long long>& full) {
  for (const auto& [table, rows] : partial) {
    const long long all = full.at(table);
    EXPECT_TRUE(rows == 0 || rows == all) << table << ": " << rows << " of " << all;
  }
}

std::string example(int level) { return source_path("examples/valdora-level" + std::to_string(level) + ".xml"); }

// One conversion of `xml` into `db_path` in a forked copy of this process,
// on a disk whose writes fail from the `fail_from`-th on (0: never), as the
// program's own main does it. With `watch`, its standard output goes to that
// file and, per write, how much had been printed goes to `watch`.offsets.
RunResult convert_failing_at(const std::string& xml, const std::string& db_path, long long fail_from,
                             const std::string& watch = "") {
  return run_main_in_child(
      {"vetrix", "-x", xml, "-d", db_path},
      [&] {
        if (!watch.empty()) {
          const int fd = ::open(watch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) _exit(126);
          ::close(fd);
        }
        WriteFaults::install(fail_from);
        if (!watch.empty()) WriteFaults::watch(STDOUT_FILENO);
      },
      [&] {
        if (watch.empty()) return;
        std::FILE* offsets = std::fopen((watch + ".offsets").c_str(), "w");
        if (!offsets) _exit(126);
        for (long long at : WriteFaults::watched()) std::fprintf(offsets, "%lld\n", at);
        std::fclose(offsets);
      });
}

// convert_failing_at(xml, DIR/dbN.sqlite, N) for every N of `sweep`, in four
// forked workers at once; the results in the order of `sweep`.
std::vector<RunResult> convert_each_failing_at(const std::string& xml, const TempDir& dir,
                                               const std::vector<long long>& sweep) {
  constexpr std::size_t kWorkers = 4;
  auto result_file = [&](std::size_t i, const char* part) { return dir.file("result" + std::to_string(i) + part); };
  std::vector<pid_t> workers;
  for (std::size_t w = 0; w < kWorkers; ++w) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      for (std::size_t i = w; i < sweep.size(); i += kWorkers) {
        const RunResult r = convert_failing_at(xml, dir.file("db" + std::to_string(sweep[i]) + ".sqlite"), sweep[i]);
        write_file(result_file(i, ".out"), r.out);
        write_file(result_file(i, ".err"), r.err);
        write_file(result_file(i, ".status"), std::to_string(r.status));
      }
      _exit(0);
    }
    if (pid > 0) workers.push_back(pid);
  }
  for (pid_t pid : workers) ::waitpid(pid, nullptr, 0);
  std::vector<RunResult> results(sweep.size());
  for (std::size_t i = 0; i < sweep.size(); ++i) {
    const std::string status = read_file(result_file(i, ".status"));
    results[i] = {status.empty() ? -2 : std::stoi(status), read_file(result_file(i, ".out")),
                  read_file(result_file(i, ".err"))};
  }
  return results;
}

// The stage a run was in: its last progress line.
std::string last_stage(const std::string& out) {
  const std::size_t tab = out.rfind('\t');
  return tab == std::string::npos ? "(before the first stage)" : out.substr(tab + 1, out.find('\n', tab) - tab - 1);
}

// A disk that fails from the N-th write on, N counted up until a run
// completes. A run without faults first notes which writes each stage and
// each transaction makes; N then takes the first, middle and last write of
// every transaction of every stage (the set-up's, each section of the
// document, the route rebuild, the expansion, the completion mark), so that
// the failure hits each of them at its start, inside it and in its commit.
class FailingDisk : public testing::TestWithParam<int> {};

TEST_P(FailingDisk, AtEveryStage) {
  const std::string xml = example(GetParam());
  TempDir dir;
  const std::string full_path = dir.file("full.sqlite"), log = dir.file("full.out");
  const RunResult clean = convert_failing_at(xml, full_path, 0, log);
  ASSERT_EQ(clean.status, 0) << clean.err;
  const auto full = contents(Db(full_path));
  const std::string printed = read_file(log);
  // The stage of each write, by what had been printed before it, and where
  // each transaction ended.
  std::vector<std::string> stage_of{""};  // [n]: the stage of the n-th write
  std::set<long long> last_of_transaction;
  {
    std::FILE* offsets = std::fopen((log + ".offsets").c_str(), "r");
    ASSERT_NE(offsets, nullptr);
    for (long long at = 0; std::fscanf(offsets, "%lld", &at) == 1;) {
      if (at < 0) {
        last_of_transaction.insert(static_cast<long long>(stage_of.size()) - 1);
      } else {
        stage_of.push_back(last_stage(printed.substr(0, static_cast<std::size_t>(at))));
      }
    }
    std::fclose(offsets);
  }
  const long long writes = static_cast<long long>(stage_of.size()) - 1;
  // The writes of each transaction of each stage: their first, middle and last.
  std::vector<long long> sweep;
  std::vector<std::string> stages;  // in order
  for (long long n = 1, first = 1; n <= writes; ++n) {
    const bool stage_ends = n == writes || stage_of[n + 1] != stage_of[n];
    if (!stage_ends && !last_of_transaction.count(n)) continue;
    if (stages.empty() || stages.back() != stage_of[n]) stages.push_back(stage_of[n]);
    for (long long at : {first, (first + n) / 2, n}) sweep.push_back(at);
    first = n + 1;
  }
  // Every stage the clean run printed but the foreign-key switch (a setting
  // of the connection) writes, and is swept.
  std::vector<std::string> printed_stages;
  for (std::size_t tab = printed.find('\t'); tab != std::string::npos; tab = printed.find('\t', tab + 1)) {
    const std::string stage = printed.substr(tab + 1, printed.find('\n', tab) - tab - 1);
    if (stage != "abilitazione vincoli Foreign Keys ...") printed_stages.push_back(stage);
  }
  EXPECT_EQ(stages, printed_stages);
  // The expansion's stage ends with the completion mark, a transaction of its own.
  ASSERT_GE(last_of_transaction.size(), stages.size());
  EXPECT_GT(last_of_transaction.count(writes), 0u);
  EXPECT_GT(std::count_if(last_of_transaction.begin(), last_of_transaction.end(),
                          [&](long long n) { return stage_of[n] == stages.back(); }),
            1);
  sweep.erase(std::unique(sweep.begin(), sweep.end()), sweep.end());
  const std::vector<RunResult> swept = convert_each_failing_at(xml, dir, sweep);
  bool completed = false;
  for (std::size_t i = 0; !completed; ++i) {
    const long long n = i < sweep.size() ? sweep[i] : sweep.back() + static_cast<long long>(i - sweep.size()) + 1;
    ASSERT_LE(n, sweep.back() + 100) << "no run completes";
    const std::string stage = n <= writes ? stage_of[n] : "(none)";
    SCOPED_TRACE("write " + std::to_string(n) + " fails, in " + stage);
    const std::string path = dir.file("db" + std::to_string(n) + ".sqlite");
    const RunResult r = i < swept.size() ? swept[i] : convert_failing_at(xml, path, n);
    if (r.status == 0) {
      EXPECT_GE(i, sweep.size()) << "a run completed although one of its writes failed";
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(contents(Db(path)), full);
      completed = true;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out.find("Generazione DB SpatiaLite terminata"), std::string::npos);
    EXPECT_EQ(r.err.find("invalid XML"), std::string::npos) << r.err;
    // From the header row on, the engine's message is printed once by the
    // stage it ends and is the only one (SpatiaLite's metadata set-up prints
    // messages of its own). The expansion runs after a failed route rebuild
    // and meets the same disk; a standard line the lot could not store is
    // named first, as a refused one is. A load that stopped ends with the
    // run's summary line, after the message.
    if (r.out.find("TPL_COMUNICAZIONE") != std::string::npos) {
      const std::string once = "SQL error: disk I/O error\n";
      std::string err = r.err;
      const std::size_t summary = err.rfind("riepilogo: ");
      if (summary != std::string::npos && (summary == 0 || err[summary - 1] == '\n')) {
        EXPECT_NE(err.find("caricamento interrotto", summary), std::string::npos) << err;
        EXPECT_EQ(err.find('\n', summary), err.size() - 1) << err;
        err.erase(summary);
      }
      if (stage.find("TPL_CORSE / TPL_PERIODI") != std::string::npos && err.rfind("<", 0) == 0 &&
          std::count(err.begin(), err.end(), '\n') == 2)
        err.erase(0, err.find('\n') + 1);
      EXPECT_EQ(err, stage.rfind("ricostruzione", 0) == 0 ? once + once : once);
    }
    Db check(path);
    EXPECT_EQ(check.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(check.integer("PRAGMA user_version"), 0);
    expect_whole_or_empty(contents(check), full);
  }
}

INSTANTIATE_TEST_SUITE_P(EngineFailures, FailingDisk, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) { return "Level" + std::to_string(info.param); });

// Out of memory: SQLite's hard heap limit makes its allocations fail as on a
// machine without memory. Each limit is set after the setup; the load, the
// route rebuild and the expansion then run into it at different points.
TEST(EngineFailures, OutOfMemoryDuringTheLoadAndTheDerivedStages) {
  const std::string xml = read_file(example(2));
  // What is stored is the point, not how durably: the databases' syncs return at once.
  WriteFaults::install(0);
  std::map<std::string, long long> full;
  {
    Db db;
    ASSERT_TRUE(db.setup_from_template());
    ASSERT_EQ(db.load(xml), 1);
    Printed printed;
    ASSERT_TRUE(capture(printed, [&] { return derive::rebuild_route_geometries(db) && derive::expand_service_days(db); }));
    full = contents(db);
  }
  int failures = 0;
  for (long long extra = 64 * 1024; extra <= 4 * 1024 * 1024; extra += 128 * 1024) {
    SCOPED_TRACE("extra " + std::to_string(extra));
    TempDir dir;
    const std::string path = dir.file("db.sqlite");
    std::string out, err;
    int loaded = 0;
    bool derived = false;
    {
      Db db(path);
      ASSERT_TRUE(db.setup_from_template());
      db.exec("PRAGMA cache_size = 0");  // every page read is an allocation the limit can refuse
      sqlite3_hard_heap_limit64(sqlite3_memory_used() + extra);
      loaded = db.load(xml, &out, &err);
      if (loaded) {
        Printed printed;
        derived = capture(printed, [&] {
          const bool rebuilt = derive::rebuild_route_geometries(db);
          return derive::expand_service_days(db) && rebuilt;
        });
        err += printed.err;
      }
      sqlite3_hard_heap_limit64(0);
      EXPECT_FALSE(sqlite3_get_autocommit(db) == 0 && loaded && derived);
    }
    if (loaded && derived) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(contents(Db(path)), full);
      continue;
    }
    ++failures;
    EXPECT_EQ(err.find("invalid XML"), std::string::npos) << err;
    EXPECT_EQ(err, "SQL error: out of memory\n");
    Db check(path);
    EXPECT_EQ(check.text("PRAGMA integrity_check"), "ok");
    expect_whole_or_empty(contents(check), full);
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace vetrix::test
