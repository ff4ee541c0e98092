// Service-day expansion: which calendar dates every trip gets in tpl_giorni.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "derive/derive.hpp"
#include "support/stage_support.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

// Runs the stage with its standard output and error captured.
StageOutput expand(Db& db) { return run_stage(derive::expand_service_days, db); }

// Cadences and their dates: F on 1-5 January and 1 February, S on 6-7
// January, W on 3 and 6 January (shared with F and S), X on no date.
void add_calendar(Db& db) {
  db.exec("INSERT INTO tpl_cadenze VALUES ('F', 'feriale'), ('S', 'festivo'), ('W', 'misto'), ('X', 'vuota')");
  db.exec("INSERT INTO tpl_calendario (data, cadenza) VALUES ('2024-01-01', 'F'), ('2024-01-02', 'F'), "
          "('2024-01-03', 'F'), ('2024-01-04', 'F'), ('2024-01-05', 'F'), ('2024-02-01', 'F'), "
          "('2024-01-06', 'S'), ('2024-01-07', 'S'), ('2024-01-03', 'W'), ('2024-01-06', 'W')");
}

// Trips 1..count with every parent their foreign keys need: route P1 of
// 12,000 m, standard trip 1 of 45 minutes, line LA1 of public body 1, company 1.
void add_trips(Db& db, int count) {
  db.exec("INSERT INTO tpl_percorsi (codice_percorso, denominazione, lunghezza_metri) VALUES ('P1', 'Centro', 12000)");
  db.exec("INSERT INTO tpl_corse_standard VALUES (1, 'P1', 45)");
  db.exec("INSERT INTO tpl_linee_standard VALUES ('L1', 1, 'Linea 1', 'Centro - Stazione')");
  db.exec("INSERT INTO tpl_linee_aziendali VALUES ('LA1', 'L1', 1)");
  for (int id = 1; id <= count; ++id)
    db.exec("INSERT INTO tpl_corse VALUES (" + std::to_string(id) + ", " + std::to_string(id) +
            ", 'C" + std::to_string(id) + "', 'LA1', 'A', 1, 480, 1, 1, 1)");
}

// A database with the calendar and trips 1 to 3, without periods.
void prepare(Db& db) {
  ASSERT_TRUE(db.setup());
  add_calendar(db);
  add_trips(db, 3);
}

std::vector<std::string> service_days(const Db& db) {
  return db.rows("SELECT id_corsa, data FROM tpl_giorni ORDER BY id_corsa, data");
}

struct ExpansionCase {
  const char* name;
  // Rows of tpl_periodi, in document order: (trip, start, end, cadence, exclusion).
  std::vector<std::string> periods;
  std::vector<std::string> days;
};

const ExpansionCase kExpansionCases[] = {
    {"trip without periods gets nothing", {"2, '2024-01-01', '2024-01-01', 'F', 0"}, {"2|2024-01-01"}},
    {"bounds are inclusive and only calendar dates count",
     {"1, '2024-01-02', '2024-01-04', 'F', 0", "2, '2024-01-05', '2024-01-31', 'F', 0"},
     {"1|2024-01-02", "1|2024-01-03", "1|2024-01-04", "2|2024-01-05"}},
    {"overlapping inclusions and shared dates are stored once",
     {"1, '2024-01-01', '2024-01-03', 'F', 0", "1, '2024-01-02', '2024-01-05', 'F', 0",
      "1, '2024-01-01', '2024-01-07', 'W', 0"},
     {"1|2024-01-01", "1|2024-01-02", "1|2024-01-03", "1|2024-01-04", "1|2024-01-05", "1|2024-01-06"}},
    {"exclusion after the inclusion wins",
     {"1, '2024-01-01', '2024-01-05', 'F', 0", "1, '2024-01-02', '2024-01-03', 'F', 1"},
     {"1|2024-01-01", "1|2024-01-04", "1|2024-01-05"}},
    {"exclusion before the inclusion wins",
     {"1, '2024-01-02', '2024-01-03', 'F', 1", "1, '2024-01-01', '2024-01-05', 'F', 0"},
     {"1|2024-01-01", "1|2024-01-04", "1|2024-01-05"}},
    {"exclusion removes only its own cadence's dates",
     {"1, '2024-01-01', '2024-01-05', 'F', 0", "1, '2024-01-01', '2024-01-07', 'W', 2"},
     {"1|2024-01-01", "1|2024-01-02", "1|2024-01-04", "1|2024-01-05"}},
    {"start later than end yields and removes nothing",
     {"1, '2024-01-04', '2024-01-02', 'F', 0", "2, '2024-01-01', '2024-01-02', 'F', 0",
      "2, '2024-01-02', '2024-01-01', 'F', 1"},
     {"2|2024-01-01", "2|2024-01-02"}},
    {"malformed start covers the cadence up to the end",
     {"1, '0000-00-00', '2024-01-03', 'F', 0"},
     {"1|2024-01-01", "1|2024-01-02", "1|2024-01-03"}},
    {"exclusion whose cadence has no dates removes nothing",
     {"1, '2024-01-01', '2024-01-02', 'F', 0", "1, '2024-01-01', '2024-01-07', 'X', 1"},
     {"1|2024-01-01", "1|2024-01-02"}},
    {"exclusion of one trip leaves the others alone",
     {"1, '2024-01-01', '2024-01-02', 'F', 0", "1, '2024-01-01', '2024-01-01', 'F', 1",
      "2, '2024-01-01', '2024-01-02', 'F', 0", "3, '2024-01-06', '2024-01-07', 'S', 1"},
     {"1|2024-01-02", "2|2024-01-01", "2|2024-01-02"}},
};

TEST(ServiceDays, ExpandsPeriodsOverTheCalendar) {
  for (const auto& c : kExpansionCases) {
    SCOPED_TRACE(c.name);
    Db db;
    prepare(db);
    for (const auto& p : c.periods) db.exec("INSERT INTO tpl_periodi VALUES (" + p + ")");
    // The stage changes the connection's settings for its own work only.
    const std::vector<std::string> settings = {"PRAGMA foreign_keys", "PRAGMA threads", "PRAGMA cache_size"};
    std::vector<long long> before;
    for (const auto& pragma : settings) before.push_back(db.integer(pragma));
    ASSERT_EQ(before[0], 1);
    TransactionTrace trace(db);
    StageOutput o = expand(db);
    EXPECT_EQ(o.out, "\talimentazione tavola TPL_GIORNI ...\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(trace.seen(), (std::vector<std::string>{"BEGIN", "COMMIT"}));
    EXPECT_EQ(service_days(db), c.days);
    for (std::size_t k = 0; k < settings.size(); ++k) EXPECT_EQ(db.integer(settings[k]), before[k]) << settings[k];
    EXPECT_EQ(db.rows("PRAGMA foreign_key_check"), std::vector<std::string>{});
  }
}

TEST(ServiceDays, EmptyTripTableStillCommits) {
  Db db;
  ASSERT_TRUE(db.setup());
  add_calendar(db);
  TransactionTrace trace(db);
  StageOutput o = expand(db);
  EXPECT_EQ(o.out, "\talimentazione tavola TPL_GIORNI ...\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(trace.seen(), (std::vector<std::string>{"BEGIN", "COMMIT"}));
  EXPECT_NE(sqlite3_get_autocommit(db), 0);
  EXPECT_EQ(db.integer("SELECT count(*) FROM tpl_giorni"), 0);
}

TEST(ServiceDays, ContractsViewCountsEachTripsDays) {
  Db db;
  prepare(db);
  db.exec("INSERT INTO tpl_periodi VALUES (1, '2024-01-01', '2024-01-03', 'F', 0), "
          "(2, '2024-01-06', '2024-01-07', 'S', 0), (2, '2024-01-07', '2024-01-07', 'S', 1)");
  expand(db);
  // Trip 3 runs on no day and so has no row; 12 km and 45 minutes per day.
  EXPECT_EQ(db.rows("SELECT id_corsa, giorni_effettuazione, km_periodo, minuti_periodo FROM tpl_contratti_view "
                    "ORDER BY id_corsa"),
            (std::vector<std::string>{"1|3|36.0|135", "2|1|12.0|45"}));
}

// A failure before the first write ends the stage with its message and
// without COMMIT: nothing is written and the stage's transaction is rolled
// back (a BEGIN that fails leaves the transaction already open alone).
struct EarlyFailure {
  const char* name;
  const char* sabotage;
  const char* err;
};

const EarlyFailure kEarlyFailures[] = {
    {"BEGIN refused", "BEGIN", "SQL error: cannot start a transaction within a transaction\n"},
    {"day query cannot be prepared", "ALTER TABLE tpl_calendario RENAME TO calendario_altrove",
     "SQL error: no such table: tpl_calendario\n"},
    {"write cannot be prepared", "DROP VIEW tpl_contratti_view; DROP TABLE tpl_giorni",
     "SQL error: no such table: tpl_giorni\n"},
    {"trip list cannot be read", "ALTER TABLE tpl_corse RENAME TO corse_altrove",
     "SQL error: no such table: tpl_corse\n"},
};

TEST(ServiceDays, EarlyFailureWritesNothing) {
  for (const auto& f : kEarlyFailures) {
    SCOPED_TRACE(f.name);
    Db db;
    prepare(db);
    db.exec("INSERT INTO tpl_periodi VALUES (1, '2024-01-01', '2024-01-05', 'F', 0)");
    db.exec(f.sabotage);
    TransactionTrace trace(db);
    StageOutput o = expand(db);
    EXPECT_EQ(o.out, "\talimentazione tavola TPL_GIORNI ...\n");
    EXPECT_EQ(o.err, f.err);
    const bool begin_refused = std::string(f.sabotage) == "BEGIN";
    const std::vector<std::string> expected =
        begin_refused ? std::vector<std::string>{"BEGIN"} : std::vector<std::string>{"BEGIN", "ROLLBACK"};
    EXPECT_EQ(trace.seen(), expected);
    EXPECT_EQ(sqlite3_get_autocommit(db) == 0, begin_refused);
    if (db.integer("SELECT count(*) FROM sqlite_master WHERE name = 'tpl_giorni'")) {
      EXPECT_EQ(db.integer("SELECT count(*) FROM tpl_giorni"), 0);
    }
  }
}

// A refused write prints the engine's message and rolls the whole stage
// back: tpl_giorni stays empty, its index and the schema rows after it as
// they were.
TEST(ServiceDays, RefusedWriteLeavesTheTableAsBefore) {
  Db db;
  prepare(db);
  db.exec("INSERT INTO tpl_periodi VALUES (1, '2024-01-01', '2024-01-05', 'F', 0), "
          "(2, '2024-01-01', '2024-01-05', 'F', 0), (2, '2024-01-01', '2024-01-01', 'F', 1), "
          "(3, '2024-01-01', '2024-01-02', 'F', 0)");
  db.exec("CREATE TRIGGER refuse_day BEFORE INSERT ON tpl_giorni WHEN NEW.id_corsa = 2 AND NEW.data = '2024-01-03' "
          "BEGIN SELECT RAISE(ABORT, 'giorno rifiutato'); END");
  const auto schema = db.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
  TransactionTrace trace(db);
  StageOutput o = expand(db);
  EXPECT_EQ(o.out, "\talimentazione tavola TPL_GIORNI ...\n");
  EXPECT_EQ(o.err, "SQL error: giorno rifiutato\n");
  EXPECT_EQ(trace.seen(), (std::vector<std::string>{"BEGIN", "ROLLBACK"}));
  EXPECT_NE(sqlite3_get_autocommit(db), 0);
  EXPECT_EQ(db.integer("SELECT count(*) FROM tpl_giorni"), 0);
  EXPECT_EQ(db.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid"), schema);
}

// The dates are computed for the database the loaders write: dates and
// cadences stored as texts, trip ids and flags as integers, trip ids within
// 32 bits, tpl_giorni empty. Any other database fails the stage with the
// reason, before anything is written. Every case but the unmet condition
// holds a valid inclusion period of trip 1.
struct UnmetPrecondition {
  const char* name;
  const char* sql;
  const char* reason;
};

const UnmetPrecondition kUnmetPreconditions[] = {
    {"tpl_giorni already holds a row", "INSERT INTO tpl_giorni VALUES (2, '2024-01-02')", "tpl_giorni non è vuota"},
    {"a trip id beyond 32 bits",
     "INSERT INTO tpl_corse VALUES (4294967297, 9, 'C9', 'LA1', 'A', 1, 480, 1, 1, 1)",
     "tpl_corse ha id_corsa oltre 32 bit"},
    {"a trip id below -2^31",
     "INSERT INTO tpl_corse VALUES (-2147483649, 9, 'C9', 'LA1', 'A', 1, 480, 1, 1, 1)",
     "tpl_corse ha id_corsa oltre 32 bit"},
    // A malformed date can look like a number to the column's NUMERIC
    // affinity and be stored as a REAL.
    {"a calendar date stored as a real", "INSERT INTO tpl_calendario (data, cadenza) VALUES ('    -1e-5 ', 'F')",
     "tpl_calendario ha date o cadenze non di testo"},
    {"a calendar date stored as an integer", "INSERT INTO tpl_calendario (data, cadenza) VALUES (20240108, 'F')",
     "tpl_calendario ha date o cadenze non di testo"},
    {"a calendar cadence stored as a blob",
     "INSERT INTO tpl_cadenze VALUES (x'46', 'blob'); INSERT INTO tpl_calendario (data, cadenza) VALUES ('2024-01-09', x'46')",
     "tpl_calendario ha date o cadenze non di testo"},
    {"a period bound stored as a real", "INSERT INTO tpl_periodi VALUES (2, '2024-01-01', 20240103.5, 'F', 0)",
     "tpl_periodi ha date o cadenze non di testo, o corse o esclusioni non intere"},
    {"a period bound stored as a blob", "INSERT INTO tpl_periodi VALUES (2, x'00', '2024-01-03', 'F', 0)",
     "tpl_periodi ha date o cadenze non di testo, o corse o esclusioni non intere"},
    {"a period flag stored as a text", "INSERT INTO tpl_periodi VALUES (2, '2024-01-01', '2024-01-03', 'F', 'no')",
     "tpl_periodi ha date o cadenze non di testo, o corse o esclusioni non intere"},
    {"a period flag stored as a real", "INSERT INTO tpl_periodi VALUES (2, '2024-01-01', '2024-01-03', 'F', 0.5)",
     "tpl_periodi ha date o cadenze non di testo, o corse o esclusioni non intere"},
    {"a period trip id stored as a text",
     "PRAGMA foreign_keys = OFF; INSERT INTO tpl_periodi VALUES ('a', '2024-01-01', '2024-01-03', 'F', 0)",
     "tpl_periodi ha date o cadenze non di testo, o corse o esclusioni non intere"},
};

TEST(ServiceDays, UnmetPreconditionFailsTheStage) {
  for (const auto& c : kUnmetPreconditions) {
    SCOPED_TRACE(c.name);
    Db db;
    prepare(db);
    db.exec("INSERT INTO tpl_periodi VALUES (1, '2024-01-01', '2024-01-05', 'F', 0)");
    db.exec(c.sql);
    const auto days = service_days(db);
    TransactionTrace trace(db);
    bool ok = true;
    StageOutput o = run_stage(derive::expand_service_days, db, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(o.out, "\talimentazione tavola TPL_GIORNI ...\n");
    EXPECT_EQ(o.err, std::string("giorni di servizio non calcolati: ") + c.reason + "\n");
    EXPECT_EQ(trace.seen(), (std::vector<std::string>{"BEGIN", "ROLLBACK"}));
    EXPECT_EQ(service_days(db), days);
  }
}

}  // namespace
}  // namespace vetrix::test
