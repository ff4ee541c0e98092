// Failures of the database engine itself in the middle of a run: a disk that
// fills up (a file-size limit) and memory that runs out (SQLite's hard heap
// limit), at every stage. Whatever the point of failure, every table holds
// its whole content or nothing, the run says what happened once and never
// blames the document, and the database says it is incomplete.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>

#include "derive/derive.hpp"
#include "support/capture.hpp"
#include "support/support.hpp"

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

// The file-size limit, swept over the sizes the database passes through while
// it is built, so that the disk fills up during every stage in turn.
TEST(EngineFailures, FullDiskAtEveryStage) {
  for (int level : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    TempDir dir;
    const std::string full_path = dir.file("full.sqlite");
    ASSERT_EQ(run_vetrix({"-x", example(level), "-d", full_path}).status, 0);
    const auto full = contents(Db(full_path));
    const long long size = static_cast<long long>(read_file(full_path).size());
    // The reference systems take most of the file: the stages that follow
    // them are swept finely.
    std::vector<long long> limits;
    for (long long at = 64 * 1024; at < size * 3 / 4; at += size / 8) limits.push_back(at);
    for (long long at = size * 3 / 4; at <= size; at += size / 160) limits.push_back(at);
    std::map<std::string, int> stages_hit;
    for (long long limit : limits) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      const std::string path = dir.file("db" + std::to_string(limit) + ".sqlite");
      RunResult r = run_vetrix({"-x", example(level), "-d", path}, RunEnv{false, limit});
      if (r.status == 0) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(Db(path)), full);
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out.find("Generazione DB SpatiaLite terminata"), std::string::npos);
      EXPECT_EQ(r.err.find("invalid XML"), std::string::npos) << r.err;
      // From the header row on, the engine's message is printed once and is
      // the only one (SpatiaLite's metadata set-up prints messages of its own).
      if (r.out.find("TPL_COMUNICAZIONE") != std::string::npos) {
        EXPECT_EQ(r.err, "SQL error: disk I/O error\n");
      }
      Db check(path);
      EXPECT_EQ(check.text("PRAGMA integrity_check"), "ok");
      EXPECT_EQ(check.integer("PRAGMA user_version"), 0);
      expect_whole_or_empty(contents(check), full);
      // Which stage the failure hit: the last progress line printed.
      const std::size_t tab = r.out.rfind('\t');
      ++stages_hit[r.out.substr(tab, r.out.find('\n', tab) - tab)];
    }
    // The sweep reached the load, the derived stages and the seeds.
    EXPECT_TRUE(stages_hit.count("\talimentazione tavola TPL_GIORNI ...")) << stages_hit.size();
    EXPECT_TRUE(stages_hit.count("\tinizializzazione tavola SPATIAL_REF_SYS ..."));
    EXPECT_GE(stages_hit.size(), 4u);
  }
}

// Out of memory: SQLite's hard heap limit makes its allocations fail as on a
// machine without memory. Each limit is set after the setup; the load, the
// route rebuild and the expansion then run into it at different points.
TEST(EngineFailures, OutOfMemoryDuringTheLoadAndTheDerivedStages) {
  const std::string xml = read_file(example(2));
  std::map<std::string, long long> full;
  {
    Db db;
    ASSERT_TRUE(db.setup());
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
      ASSERT_TRUE(db.setup());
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
