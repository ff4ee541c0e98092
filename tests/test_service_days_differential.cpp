// Differential test of the service-day expansion. The judge applies the
// rules trip by trip, in id order, with two set statements written here and
// nowhere else: add the distinct dates of the trip's inclusion periods in
// date order, then take away the dates of its exclusion periods. SQLite
// itself gives the judge's rows their rowids. The judge and the program's
// stage run on two copies of the same database; tpl_giorni must then hold
// the same rows with the same rowids and value types, every row must name
// an existing trip, and sqlite_master must hold the same rows in the same
// order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "derive/derive.hpp"
#include "support/stage_support.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

// ?1 is the trip.
constexpr const char* kAddIncluded =
    "INSERT INTO tpl_giorni (id_corsa, data) SELECT DISTINCT ?1, k.data FROM tpl_calendario AS k "
    "WHERE EXISTS (SELECT 1 FROM tpl_periodi AS p WHERE p.id_corsa = ?1 AND p.periodo_esclusione = 0 "
    "AND p.cadenza = k.cadenza AND k.data BETWEEN p.data_inizio AND p.data_fine) ORDER BY k.data";
constexpr const char* kTakeExcluded =
    "DELETE FROM tpl_giorni WHERE id_corsa = ?1 AND data IN (SELECT k.data FROM tpl_periodi AS p "
    "JOIN tpl_calendario AS k ON k.cadenza = p.cadenza WHERE p.id_corsa = ?1 AND p.periodo_esclusione <> 0 "
    "AND k.data BETWEEN p.data_inizio AND p.data_fine)";

// Runs `sql` once with `trip` bound to ?1.
void run_for_trip(sqlite3* db, const char* sql, sqlite3_int64 trip) {
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_bind_int64(s, 1, trip);
  EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(s);
}

void judge_expand(Db& db) {
  db.exec("BEGIN");
  for (const auto& id : db.rows("SELECT id_corsa FROM tpl_corse ORDER BY id_corsa")) {
    const sqlite3_int64 trip = std::strtoll(id.c_str(), nullptr, 10);
    run_for_trip(db, kAddIncluded, trip);
    run_for_trip(db, kTakeExcluded, trip);
  }
  db.exec("COMMIT");
}

// Copies at page level, so rowids and the order of sqlite_master rows come across unchanged, which
// copying table by table with SQL would not ensure. Whatever the destination held is replaced, so
// it needs no setup.
void copy_database(const Db& from, const Db& to) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  // The destination comes first in the backup call, and its connection is the one that holds the
  // error when the start fails.
  ASSERT_NE(backup, nullptr) << sqlite3_errmsg(to);
  // A page count of -1 asks for the whole database in one step, so SQLITE_DONE is the expected
  // result and SQLITE_OK would mean pages were left.
  EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
  EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK);
}

// quote() keeps storage types apart in the printed row: the integer 12 prints as 12, the text as
// '12' and a blob as X'3132'. Selecting data directly would make the first two look equal.
std::vector<std::string> days_with_rowids(const Db& db) {
  return db.rows("SELECT rowid, id_corsa, typeof(id_corsa), quote(data) FROM tpl_giorni ORDER BY rowid");
}

// Sorting by rowid makes position part of the check: an index dropped and created again can land
// on a later row, and that shows up as a difference even when its SQL is the same.
std::vector<std::string> schema_rows(const Db& db) {
  return db.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
}

// Expands `db` with the stage and a copy of it with the judge, and compares
// them. Returns the number of rows.
std::size_t expect_as_judged(Db& db) {
  Db judged;
  copy_database(db, judged);
  judge_expand(judged);
  bool ok = false;
  const StageOutput o = run_stage(derive::expand_service_days, db, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(o.err, "");
  EXPECT_NE(sqlite3_get_autocommit(db), 0) << "the stage left its transaction open";
  const auto expected = days_with_rowids(judged);
  const auto actual = days_with_rowids(db);
  EXPECT_EQ(actual.size(), expected.size());
  const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (diff.first != actual.end() || diff.second != expected.end())
    ADD_FAILURE() << "first difference: stage " << (diff.first != actual.end() ? *diff.first : "(end)")
                  << ", judge " << (diff.second != expected.end() ? *diff.second : "(end)");
  EXPECT_EQ(schema_rows(db), schema_rows(judged));
  EXPECT_EQ(db.rows("PRAGMA foreign_key_check(tpl_giorni)"), std::vector<std::string>{});
  return expected.size();
}

// Loads a document into a set-up database (a copy of the template); false
// when the load failed.
bool load(Db& db, const std::string& xml) {
  if (!db.setup_from_template()) return false;
  return db.load(xml) == 1;
}

TEST(ServiceDaysDifferential, ExampleDocuments) {
  for (const char* name : {"examples/valdora-level1.xml", "examples/valdora-level2.xml"}) {
    SCOPED_TRACE(name);
    Db db;
    ASSERT_TRUE(load(db, read_file(source_path(name))));
    // Two empty tables would compare as equal, so the documents must also produce at least one
    // day.
    EXPECT_GT(expect_as_judged(db), 0u);
  }
}

TEST(ServiceDaysDifferential, GeneratedDocuments) {
  TempDir dir;
  for (const char* level : {"1", "2"})
    for (const char* seed : {"1", "2"}) {
      SCOPED_TRACE(std::string("town, level ") + level + ", seed " + seed);
      // The same file name serves all four combinations; each run overwrites it, and the document
      // is read before the next run starts.
      const std::string path = dir.file("town.xml");
      const std::string cmd = std::string(VETRIX_ORXGEN) + " --preset town --level " + level + " --seed " + seed +
                              " -o " + path + " > /dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      Db db;
      ASSERT_TRUE(load(db, read_file(path)));
      // The large minimum makes sure the comparison covers long runs of trips and rowids, and
      // fails if the generated documents shrink.
      EXPECT_GT(expect_as_judged(db), 100000u);
    }
}

// Fuzz-style documents that load: the fuzz seeds and small generated
// documents, each with a few attribute values of its calendar, periods and
// trips replaced (by odd values, or by values of the same attribute found
// elsewhere in the document) and some period and calendar lines repeated.
// Byte-level fuzz inputs almost never load whole, so the values are mutated
// and the markup kept.
class Mutator {
 public:
  // The multiplication wraps in unsigned arithmetic, which is well defined, and spreads
  // neighbouring seeds apart. Seed 0 gives state 1 and seed 1 gives 2654435762.
  explicit Mutator(unsigned seed) : state_(seed * 2654435761u + 1) {}
  // Returns a number from 0 to n - 1, so n must not be 0; callers test their lists for emptiness
  // first. The shift by 33 keeps the high bits, because the low bits of a generator modulo a power
  // of two repeat after short cycles.
  unsigned below(unsigned n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(state_ >> 33) % n;
  }

  // One mutation of `doc`; false when it found nothing to mutate.
  bool mutate(std::string& doc) {
    // The blank after each name keeps a longer element name with the same beginning from matching.
    // The 4 in the next line must follow the length of this list.
    static const char* const kElements[] = {"<Kal ", "<Periodo ", "<Corsa ", "<Cad "};
    const char* element = kElements[below(4)];
    std::vector<std::size_t> at;
    for (std::size_t p = doc.find(element); p != std::string::npos; p = doc.find(element, p + 1)) at.push_back(p);
    if (at.empty()) return false;
    const std::size_t start = at[below(static_cast<unsigned>(at.size()))];
    const std::size_t end = doc.find('>', start);
    if (below(5) == 0) {  // repeat the line, to be mutated by a later step or not
      // When no newline comes before the element, rfind returns npos and adding 1 wraps to 0, the
      // start of the document.
      const std::size_t line = doc.rfind('\n', start) + 1;
      const std::size_t stop = doc.find('\n', end);
      doc.insert(stop + 1, doc.substr(line, stop + 1 - line));
      return true;
    }
    // The attribute values of the element: positions after ="
    std::vector<std::pair<std::size_t, std::size_t>> values;
    // Values are recorded as offset and length. An empty value has length 0 and can still be
    // chosen; the search then resumes at its closing quote. The test against end keeps the scan
    // inside this tag.
    for (std::size_t q = doc.find("=\"", start); q != std::string::npos && q < end; q = doc.find("=\"", q + 2)) {
      const std::size_t close = doc.find('"', q + 2);
      values.emplace_back(q + 2, close - (q + 2));
    }
    if (values.empty()) return false;
    const auto [pos, len] = values[below(static_cast<unsigned>(values.size()))];
    const std::string name = attribute_name(doc, pos);
    std::string replacement;
    if (below(2) == 0) {
      static const char* const kOdd[] = {"", "0", "1", "-1", "01", "1.0", "1e3", "S", "N", "s", "SI", "F", " F",
                                         "00/00/0000", "31/12/9999", "1/1/2025", "01-01-2025", "29/02/2025",
                                         "01/13/2025", "xx/yy/zzzz", "02/01/20250", "\xc3\xa9\xc3\xa9/01/2025",
                                         "2147483647", "4294967297", "-2147483648", "007", "abc", "FES", "FER"};
      // None of the odd values contains a quote or a '>', so later steps can still find the tag
      // and its values.
      replacement = kOdd[below(sizeof kOdd / sizeof kOdd[0])];
    } else {
      // A value of the same attribute elsewhere: another trip's id, cadence, date.
      std::vector<std::string> same;
      // The leading blank stops the name from matching the tail of a longer attribute name. The
      // search covers the whole document, so the value being replaced is among the candidates and
      // a step may change nothing.
      const std::string key = " " + name + "=\"";
      for (std::size_t q = doc.find(key); q != std::string::npos; q = doc.find(key, q + 1)) {
        const std::size_t v = q + key.size();
        same.push_back(doc.substr(v, doc.find('"', v) - v));
      }
      if (same.empty()) return false;
      replacement = same[below(static_cast<unsigned>(same.size()))];
    }
    doc.replace(pos, len, replacement);
    return true;
  }

 private:
  // Steps back over the quote and the equals sign to the name. For a value at offset 12 the sign
  // is at 10; with the blank before the name at 6, the result is the 3 characters from 7 to 9.
  static std::string attribute_name(const std::string& doc, std::size_t value_pos) {
    const std::size_t eq = value_pos - 2;
    const std::size_t space = doc.rfind(' ', eq);
    return doc.substr(space + 1, eq - space - 1);
  }
  unsigned long long state_;
};

TEST(ServiceDaysDifferential, MutatedFuzzSeedDocuments) {
  std::vector<std::string> bases;
  for (const char* seed : {"tests/fuzz/seeds/small-level1.xml", "tests/fuzz/seeds/small-level2.xml"})
    bases.push_back(read_file(source_path(seed)));
  TempDir dir;
  for (const char* level : {"1", "2"})
    for (const char* seed : {"5", "6", "7"}) {
      const std::string path = dir.file("small.xml");
      const std::string cmd = std::string(VETRIX_ORXGEN) + " --preset town --level " + level + " --seed " + seed +
                              " --stops 8 --routes 3 --sections-per-route 2 --std-trips 4 --trips 12 --periods 4"
                              " --cadences 17 --days 40 --sales-points 1 -o " + path + " > /dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      bases.push_back(read_file(path));
    }
  std::size_t loaded = 0, with_days = 0;
  for (unsigned variant = 0; variant < 400; ++variant) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    Mutator m(variant);
    std::string doc = bases[variant % bases.size()];
    // There are 8 bases, 2 seeds and 6 generated documents, so variants 0 to 7 run them unchanged
    // and the later ones take 1 to 8 steps. Over 400 variants each base is used 50 times.
    const unsigned steps = variant < bases.size() ? 0 : 1 + m.below(8);
    for (unsigned k = 0; k < steps; ++k) m.mutate(doc);
    Db db;
    // A document that the loader refuses gives nothing to compare, so it is skipped; the minimum
    // on loaded below keeps such skips from hollowing out the test.
    if (!load(db, doc)) continue;
    ++loaded;
    if (expect_as_judged(db) > 0) ++with_days;
    // Stops at the first failing variant so that a single document is printed. The two minimum
    // counts below may then fail as well, simply because the loop ended early.
    if (HasFailure()) {
      ADD_FAILURE() << "document:\n" << doc;
      break;
    }
  }
  // Most variants must load and expand, or the comparison proves little.
  EXPECT_GE(loaded, 200u);
  EXPECT_GE(with_days, 150u);
}

// Crafted databases: the calendar has cadences F (1-5 January), S (6-7
// January) and W (3 and 6 January); trips 1 to 6 exist. Foreign keys are off
// so that periods may name trips that do not exist. Every value is of the
// type the loaders store (the column affinities turn '2' and 3.0 into
// integer trip ids, 1 and 1.0 into text cadences).
struct OddCase {
  const char* name;
  // Run after the common calendar and trips are in place, so it can add to them or delete them; an
  // empty string leaves them as they are.
  const char* sql;
};

const OddCase kOddCases[] = {
    {"plain documents' rules: inclusive bounds, overlaps once, exclusion wins in any order, malformed start, "
     "start after end, trips without periods, a trip left with no date",
     "INSERT INTO tpl_periodi VALUES (1, '2024-01-02', '2024-01-04', 'F', 0), (1, '2024-01-01', '2024-01-07', 'W', 0),"
     "(2, '2024-01-02', '2024-01-03', 'F', 1), (2, '2024-01-01', '2024-01-05', 'F', 0),"
     "(3, '2024-01-01', '2024-01-05', 'F', 0), (3, '2024-01-01', '2024-01-06', 'F', 1),"
     "(4, '0000-00-00', '2024-01-02', 'F', 0), (4, '2024-01-05', '2024-01-01', 'F', 0),"
     "(6, '2024-01-01', '2024-01-07', 'S', 0), (6, '2024-01-07', '2024-01-07', 'S', 1)"},
    {"the last dates of a trip excluded: the next trip starts after the largest rowid left",
     "INSERT INTO tpl_periodi VALUES (1, '2024-01-01', '2024-01-05', 'F', 0), (1, '2024-01-04', '2024-01-05', 'F', 1),"
     "(2, '2024-01-01', '2024-01-02', 'F', 0), (2, '0000-00-00', '2024-01-02', 'F', 1),"
     "(3, '2024-01-03', '2024-01-03', 'F', 0)"},
    {"bounds that are not dates compare as texts",
     "INSERT INTO tpl_calendario (data, cadenza) VALUES ('2024-1-9', 'F'), ('2024-01-01 ', 'F');"
     "INSERT INTO tpl_periodi VALUES (1, '2024-', '2024-01-02', 'F', 0), (2, '2024-01-01 ', '2024-01-1', 'F', 0),"
     "(3, '', '2024-01-03', 'F', 0), (4, '2024-01-04', '~', 'F', 0), (5, '2024-1', '2024-2', 'F', 0)"},
    {"numeric-looking cadences are texts: '1', '01' and '1.0' differ",
     "INSERT INTO tpl_cadenze VALUES ('1', 'uno'), ('01', 'zero uno'), ('1.0', 'uno virgola zero');"
     "INSERT INTO tpl_calendario (data, cadenza) VALUES ('2024-01-01', '1'), ('2024-01-02', '01'), "
     "('2024-01-03', '1.0');"
     "INSERT INTO tpl_periodi VALUES (1, '2024-01-01', '2024-01-31', 1, 0), (2, '2024-01-01', '2024-01-31', '01', 0),"
     "(3, '2024-01-01', '2024-01-31', 1.0, 0), (4, '2024-01-01', '2024-01-31', '1.0', 0)"},
    {"cadence texts match exactly: letter case and spaces count",
     "INSERT INTO tpl_cadenze VALUES ('f', 'minuscola'), ('F ', 'con spazio');"
     "INSERT INTO tpl_calendario (data, cadenza) VALUES ('2024-01-08', 'f'), ('2024-01-09', 'F ');"
     "INSERT INTO tpl_periodi VALUES (1, '2024-01-01', '2024-01-31', 'f', 0), (2, '2024-01-01', '2024-01-31', 'F ', 0),"
     "(3, '2024-01-01', '2024-01-31', 'F', 0), (3, '2024-01-01', '2024-01-31', 'f', 1)"},
    {"exclusion flags: only 0 includes",
     "INSERT INTO tpl_periodi VALUES (1, '2024-01-01', '2024-01-05', 'F', 0), (1, '2024-01-01', '2024-01-01', 'F', -1),"
     "(1, '2024-01-02', '2024-01-02', 'F', 9223372036854775807), (2, '2024-01-01', '2024-01-03', 'F', 0.0),"
     "(3, '2024-01-01', '2024-01-03', 'F', '0'), (4, '2024-01-01', '2024-01-03', 'F', 2)"},
    {"period trip ids of missing trips, negative and zero, given as texts or reals",
     "INSERT INTO tpl_corse SELECT -7, 1, 'C', 'LA1', 'A', 1, 480, 1, 1, 1;"
     "INSERT INTO tpl_corse SELECT 0, 1, 'C', 'LA1', 'A', 1, 480, 1, 1, 1;"
     "INSERT INTO tpl_periodi VALUES (9, '2024-01-01', '2024-01-05', 'F', 0), (4294967297, '2024-01-01', '2024-01-05', 'F', 0),"
     "(-7, '2024-01-02', '2024-01-03', 'F', 0), (0, '2024-01-06', '2024-01-07', 'S', 0),"
     "('2', '2024-01-01', '2024-01-02', 'F', 0), (3.0, '2024-01-03', '2024-01-04', 'F', 0),"
     "(-9, '2024-01-01', '2024-01-05', 'F', 0)"},
    {"trip ids at both ends of 32 bits",
     "INSERT INTO tpl_corse SELECT 2147483647, 1, 'C', 'LA1', 'A', 1, 480, 1, 1, 1;"
     "INSERT INTO tpl_corse SELECT -2147483648, 1, 'C', 'LA1', 'A', 1, 480, 1, 1, 1;"
     "INSERT INTO tpl_periodi VALUES (2147483647, '2024-01-01', '2024-01-03', 'F', 0),"
     "(-2147483648, '2024-01-04', '2024-01-07', 'F', 0), (1, '2024-01-01', '2024-01-01', 'F', 0)"},
    {"bytes above 0x7F sort after ASCII",
     "INSERT INTO tpl_calendario (data, cadenza) VALUES ('\xc3\xa9t\xc3\xa9', 'F'), ('zz', 'F'), ('\xff', 'F');"
     "INSERT INTO tpl_periodi VALUES (1, 'z', '\xc3\xa9z', 'F', 0), (2, '2024-01-03', '\xff', 'F', 0),"
     "(3, '\xc3\xa9', '\xc3\xa9', 'F', 0)"},
    {"no periods at all", ""},
    {"an empty calendar",
     "DELETE FROM tpl_calendario; INSERT INTO tpl_periodi VALUES (1, '0000-00-00', '9999-12-31', 'F', 0)"},
};

TEST(ServiceDaysDifferential, CraftedOddDatabases) {
  for (const auto& c : kOddCases) {
    SCOPED_TRACE(c.name);
    Db db;
    ASSERT_TRUE(db.setup());
    // Has to be run outside a transaction, where SQLite would ignore it. The trips below rely on
    // it too, since they name a line and a standard trip that are never inserted.
    db.exec("PRAGMA foreign_keys = OFF");
    db.exec("INSERT INTO tpl_cadenze VALUES ('F', 'feriale'), ('S', 'festivo'), ('W', 'misto')");
    db.exec("INSERT INTO tpl_calendario (data, cadenza) VALUES ('2024-01-01', 'F'), ('2024-01-02', 'F'), "
            "('2024-01-03', 'F'), ('2024-01-04', 'F'), ('2024-01-05', 'F'), ('2024-01-06', 'S'), "
            "('2024-01-07', 'S'), ('2024-01-03', 'W'), ('2024-01-06', 'W')");
    for (int id = 1; id <= 6; ++id)
      db.exec("INSERT INTO tpl_corse VALUES (" + std::to_string(id) + ", " + std::to_string(id) +
              ", 'C', 'LA1', 'A', 1, 480, 1, 1, 1)");
    if (*c.sql) db.exec(c.sql);
    // The row count is not checked here, because cases such as an empty calendar rightly end with
    // no days.
    expect_as_judged(db);
  }
}

}  // namespace
}  // namespace vetrix::test
