// Route line rebuild: each route's line joined from its section lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "derive/derive.hpp"
#include "support/stage_support.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

// Runs the stage with its standard output and error captured.
StageOutput rebuild(Db& db) { return run_stage(derive::rebuild_route_geometries, db); }

// A set-up database with two stops for the sections to start and end at.
void prepare(Db& db) {
  ASSERT_TRUE(db.setup());
  db.exec("INSERT INTO tpl_fermate (codice_fermata, denominazione) VALUES ('S1', 'Piazza'), ('S2', 'Stazione')");
}

// Stores section `id` with `geometry`, an SQL expression.
void add_section(Db& db, int id, const std::string& geometry) {
  db.exec("INSERT INTO tpl_tratte VALUES (" + std::to_string(id) + ", 'S1', 'S2', 100, " + geometry + ")");
}

// Stores route `code` with its sections, each "sub, id_tratta", in the order given.
void add_route(Db& db, const std::string& code, const std::vector<std::string>& sections) {
  db.exec("INSERT INTO tpl_percorsi (codice_percorso, lunghezza_metri) VALUES ('" + code + "', 1000)");
  for (const auto& s : sections) db.exec("INSERT INTO tpl_percorsi_tratte VALUES ('" + code + "', " + s + ")");
}

std::string line(const std::string& wkt) { return "GeomFromText('LINESTRING(" + wkt + ")', 3003)"; }

// Vertices used below: A (0 0), B (10.5 0), C (10.5 10), D (20 10), E (20 20), F (30 20).
void add_sections(Db& db) {
  add_section(db, 1, line("0 0, 10.5 0, 10.5 10"));          // A B C
  add_section(db, 2, line("10.5 10, 20 10, 20 20, 30 20"));  // C D E F
  add_section(db, 3, line("0 0, 10.5 0"));                   // A B
  add_section(db, 4, line("10.5 0, 10.5 10"));               // B C
  add_section(db, 5, line("20 10, 10.5 0, 20 20"));          // D B E
  add_section(db, 6, line("20 20, 20 10, 10.5 10"));         // E D C
  add_section(db, 7, line("5 5, 5 5"));                      // one point, twice
  add_section(db, 8, "NULL");
}

struct RouteCase {
  const char* code;
  std::vector<std::string> sections;  // "sub, id_tratta", in insertion order
  const char* wkt;                    // expected AsText, or "NULL"
};

const RouteCase kRouteCases[] = {
    {"join_at_shared_end", {"1, 1", "2, 2"}, "LINESTRING(0 0, 10.5 0, 10.5 10, 20 10, 20 20, 30 20)"},
    {"two_point_sections", {"1, 3", "2, 4"}, "LINESTRING(0 0, 10.5 0, 10.5 10)"},
    {"repeat_not_adjacent", {"1, 1", "2, 5"}, "LINESTRING(0 0, 10.5 0, 10.5 10, 20 10, 10.5 0, 20 20)"},
    {"section_twice", {"1, 1", "2, 1"}, "LINESTRING(0 0, 10.5 0, 10.5 10, 0 0, 10.5 0, 10.5 10)"},
    {"numeric_sub_order", {"10, 2", "9, 1"}, "LINESTRING(0 0, 10.5 0, 10.5 10, 20 10, 20 20, 30 20)"},
    {"stored_direction", {"1, 1", "2, 6"}, "LINESTRING(0 0, 10.5 0, 10.5 10, 20 20, 20 10, 10.5 10)"},
    {"single_section", {"1, 3"}, "LINESTRING(0 0, 10.5 0)"},
    {"null_section_skipped", {"1, 8", "2, 4"}, "LINESTRING(10.5 0, 10.5 10)"},
    {"no_sections", {}, "NULL"},
    {"collapses_to_one_point", {"1, 7", "2, 7"}, "NULL"},
    {"only_null_sections", {"1, 8"}, "NULL"},
};

TEST(RouteLines, JoinsSectionLinesPerRoute) {
  Db db;
  prepare(db);
  add_sections(db);
  std::vector<std::string> expected, written;
  for (const auto& c : kRouteCases) {
    add_route(db, c.code, c.sections);
    expected.push_back(std::string(c.code) + "|" + c.wkt + "|" + (c.wkt == std::string("NULL") ? "NULL" : "3003"));
    if (c.wkt != std::string("NULL")) written.push_back(c.code);
  }
  db.exec("CREATE TABLE written (code TEXT)");
  db.exec("CREATE TRIGGER log_update AFTER UPDATE ON tpl_percorsi BEGIN "
          "INSERT INTO written VALUES (NEW.codice_percorso); END");
  TransactionTrace trace(db);
  StageOutput o = rebuild(db);
  EXPECT_EQ(o.out, "\tricostruzione geometrie TPL_PERCORSI ...\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(trace.seen(), (std::vector<std::string>{"BEGIN", "COMMIT"}));
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(db.rows("SELECT codice_percorso, AsText(geometry), SRID(geometry) FROM tpl_percorsi "
                    "ORDER BY codice_percorso"),
            sorted(expected));
  // Routes left without a line are not written at all.
  EXPECT_EQ(db.rows("SELECT code FROM written ORDER BY code"), sorted(written));
}

TEST(RouteLines, SkipsSectionValuesThatAreNoLineBlob) {
  Db db;
  prepare(db);
  add_section(db, 4, line("10.5 0, 10.5 10"));
  // The column's checks keep such values out; drop them to store what a
  // damaged file could hold.
  db.exec("DROP TRIGGER ggi_tpl_tratte_geometry");
  db.exec("DROP TRIGGER gii_tpl_tratte_geometry");
  add_section(db, 20, "X'0001020304'");           // not a geometry BLOB
  add_section(db, 21, "'LINESTRING(0 0, 1 1)'");  // text, not a BLOB
  add_section(db, 22, "MakePoint(1, 2, 3003)");   // a geometry without a line
  add_section(db, 23, "zeroblob(0)");             // an empty BLOB
  // A line BLOB cut short after its first vertex, with its end mark put back:
  // it claims three vertices that are not there.
  add_section(db, 24, "substr(" + line("0 0, 1 1, 2 2") + ", 1, 63) || X'FE'");
  add_route(db, "mixed", {"1, 20", "2, 21", "3, 4", "4, 22", "5, 23", "6, 24"});
  add_route(db, "damaged_only", {"1, 20", "2, 21", "3, 22", "4, 23", "5, 24"});
  StageOutput o = rebuild(db);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(db.rows("SELECT codice_percorso, AsText(geometry) FROM tpl_percorsi ORDER BY codice_percorso"),
            (std::vector<std::string>{"damaged_only|NULL", "mixed|LINESTRING(10.5 0, 10.5 10)"}));
}

// Routes a and c over section 1, route b over sections 1 and 2.
void prepare_three_routes(Db& db) {
  prepare(db);
  add_section(db, 1, line("0 0, 10.5 0, 10.5 10"));
  add_section(db, 2, line("10.5 10, 20 10"));
  add_route(db, "a", {"1, 1"});
  add_route(db, "b", {"1, 1", "2, 2"});
  add_route(db, "c", {"1, 1"});
}

struct RouteFailure {
  const char* name;
  const char* sabotage;
  const char* err;
  bool commits;  // whether the stage gets to COMMIT, with the other routes rebuilt
  std::vector<std::string> transaction;
  bool left_open;  // the sabotage's own transaction, which the stage leaves alone
};

const RouteFailure kRouteFailures[] = {
    // A failure on one route prints its message; that route keeps no line,
    // the others are committed, and the stage reports that it failed.
    {"update refused",
     "CREATE TRIGGER refuse_b BEFORE UPDATE ON tpl_percorsi WHEN NEW.codice_percorso = 'b' "
     "BEGIN SELECT RAISE(ABORT, 'percorso rifiutato'); END",
     "SQL error: percorso rifiutato\n", true, {"BEGIN", "COMMIT"}, false},
    // Section 2 is read through a view whose geometry cannot be computed.
    {"section read fails",
     "ALTER TABLE tpl_tratte RENAME TO tratte_base; CREATE VIEW tpl_tratte AS SELECT id_tratta, "
     "CASE WHEN id_tratta = 2 THEN abs(-9223372036854775807 - 1) ELSE geometry END AS geometry FROM tratte_base",
     "SQL error: integer overflow\n", true, {"BEGIN", "COMMIT"}, false},
    // A BEGIN that fails leaves the transaction that was already open alone.
    {"BEGIN refused", "BEGIN", "SQL error: cannot start a transaction within a transaction\n", false, {"BEGIN"},
     true},
    // A failure before the first route ends the stage: its transaction is rolled back.
    {"update cannot be prepared",
     "ALTER TABLE tpl_percorsi RENAME TO percorsi_base; CREATE VIEW tpl_percorsi AS SELECT * FROM percorsi_base",
     "SQL error: cannot modify tpl_percorsi because it is a view\n", false, {"BEGIN", "ROLLBACK"}, false},
    {"section read cannot be prepared", "DROP TABLE tpl_percorsi_tratte",
     "SQL error: no such table: tpl_percorsi_tratte\n", false, {"BEGIN", "ROLLBACK"}, false},
};

TEST(RouteLines, FailuresArePrintedAndContained) {
  const std::string abc = "LINESTRING(0 0, 10.5 0, 10.5 10)";
  for (const auto& f : kRouteFailures) {
    SCOPED_TRACE(f.name);
    Db db;
    prepare_three_routes(db);
    db.exec(f.sabotage);
    TransactionTrace trace(db);
    bool completed = true;
    StageOutput o = run_stage(derive::rebuild_route_geometries, db, &completed);
    EXPECT_FALSE(completed);
    EXPECT_EQ(o.out, "\tricostruzione geometrie TPL_PERCORSI ...\n");
    EXPECT_EQ(o.err, f.err);
    EXPECT_EQ(trace.seen(), f.transaction);
    EXPECT_EQ(sqlite3_get_autocommit(db) == 0, f.left_open);
    const std::string done = f.commits ? abc : "NULL";
    EXPECT_EQ(db.rows("SELECT codice_percorso, AsText(geometry) FROM tpl_percorsi ORDER BY codice_percorso"),
              (std::vector<std::string>{"a|" + done, "b|NULL", "c|" + done}));
  }
}

}  // namespace
}  // namespace vetrix::test
