// Spatial metadata, foreign keys, the transport schema and the reference seeds.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "db/tables.hpp"
#include "setup/setup.hpp"
#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

// Runs the complete setup once into a file and lets every test of the suite open that same file
// through its own connection. The tests therefore share the stored data: one that writes must undo
// its changes, as EveryColumnTakesTheValueOfItsParameter does with a rollback, or the counts
// expected by the others depend on the order of the run.
class SetUpDatabase : public testing::Test {
 protected:
  // Called once before the first test of the suite. The local connection goes out of scope here,
  // while the directory stays in the static pointer so that the file outlives this function;
  // TearDownTestSuite deletes it after the last test.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    Db db(dir_->file("schema.sqlite"));
    ASSERT_TRUE(db.setup());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // GoogleTest constructs a new fixture object for each test, after SetUpTestSuite has run, so
  // dir_ is already set when this initializer dereferences it.
  Db db_{dir_->file("schema.sqlite")};
  static TempDir* dir_;
};
TempDir* SetUpDatabase::dir_ = nullptr;

// Column name, declared type, not-null and primary-key position of every table.
const std::map<std::string, std::string> kTables = {
    {"tpl_aziende", "id_azienda INTEGER 1 1,denominazione TEXT 1 0,scarl INTEGER 1 0,obsoleta INTEGER 1 0,"
                    "nome_breve TEXT 0 0"},
    {"tpl_enti", "id_ente INTEGER 1 1,denominazione TEXT 1 0,obsoleto INTEGER 1 0"},
    {"tpl_lotti", "id_lotto INTEGER 1 1,denominazione TEXT 1 0"},
    {"tpl_comunicazione", "id_azienda INTEGER 1 0,id_lotto INTEGER 1 0,mittente TEXT 1 0,data_inizio DATETIME 1 0,"
                          "data_fine DATETIME 1 0,tipo TEXT 1 0,livello TEXT 1 0,data_ricezione TIMESTAMP 1 0,"
                          "nro_protocollo INTEGER 1 0"},
    {"tpl_cadenze", "cadenza TEXT 1 1,denominazione TEXT 1 0"},
    {"tpl_calendario", "data DATETIME 1 1,cadenza TEXT 1 2,note TEXT 0 0"},
    {"tpl_rivendite", "codice_rivendita TEXT 1 1,denominazione TEXT 1 0,ragione_sociale TEXT 0 0,"
                      "ubicazione TEXT 0 0,chiusura TEXT 0 0,geometry POINT 0 0"},
    {"tpl_fermate", "codice_fermata TEXT 1 1,denominazione TEXT 1 0,ubicazione TEXT 0 0,geometry POINT 0 0"},
    {"tpl_tratte", "id_tratta INTEGER 1 1,codice_fermata_inizio TEXT 1 0,codice_fermata_fine TEXT 1 0,"
                   "lunghezza_metri DOUBLE 1 0,geometry LINESTRING 0 0"},
    {"tpl_percorsi", "codice_percorso TEXT 1 1,denominazione TEXT 0 0,lunghezza_metri DOUBLE 1 0,"
                     "geometry LINESTRING 0 0"},
    {"tpl_percorsi_tratte", "codice_percorso TEXT 1 1,sub INTEGER 1 2,id_tratta INTEGER 1 0"},
    {"tpl_corse_standard", "id_corsa_standard INTEGER 1 1,codice_percorso TEXT 1 0,durata_minuti INTEGER 1 0"},
    {"tpl_corse_standard_orari", "id_corsa_standard INTEGER 1 1,sub INTEGER 1 2,progressiva_metri DOUBLE 1 0,"
                                 "codice_fermata TEXT 1 0,arrivo_minuti INTEGER 1 0,partenza_minuti INTEGER 1 0,"
                                 "fermata_primaria INTEGER 1 0,fermata_facoltativa INTEGER 1 0,"
                                 "non_effettua_fermata INTEGER 1 0"},
    {"tpl_linee_standard", "sigla_linea TEXT 1 1,id_ente INTEGER 1 2,denominazione TEXT 1 0,"
                           "descrizione_percorso TEXT 1 0"},
    {"tpl_linee_aziendali", "codice_linea_aziendale TEXT 1 1,sigla_linea TEXT 1 0,id_ente INTEGER 1 0"},
    {"tpl_corse", "id_corsa INTEGER 1 1,safe_id INTEGER 1 0,codice_corsa_aziendale TEXT 0 0,"
                  "codice_linea_aziendale TEXT 1 0,verso TEXT 1 0,id_corsa_standard INTEGER 1 0,"
                  "partenza_minuti INTEGER 1 0,id_azienda_gestione INTEGER 1 0,id_azienda_subappalto INTEGER 1 0,"
                  "id_ente INTEGER 1 0"},
    {"tpl_periodi", "id_corsa INTEGER 1 1,data_inizio DATETIME 1 2,data_fine DATETIME 1 3,cadenza TEXT 1 4,"
                    "periodo_esclusione INTEGER 1 0"},
    {"tpl_giorni", "id_corsa INTEGER 1 1,data DATETIME 1 2"},
};

// Compares each table's columns, in declaration order, with one flat text per table, so an added,
// dropped, moved or retyped column shows up as a text difference.
TEST_F(SetUpDatabase, TablesHaveTheirDeclaredColumns) {
  // An unescaped underscore in LIKE matches any single character. The ESCAPE clause makes it
  // literal; the doubled backslash in C++ reaches SQLite as one.
  auto names = db_.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'tpl\\_%' ESCAPE '\\' "
                        "ORDER BY name");
  // The loop below only visits the names in kTables, so a surplus table is caught by this count
  // alone. A table missing from the database yields no columns there and fails against its
  // expected text.
  ASSERT_EQ(names.size(), 18u);
  for (const auto& [table, expected] : kTables) {
    std::string columns;
    // The column name notnull is quoted because SQLite also reads that word as an operator. The
    // last number is the 1-based place in the primary key, or 0 outside it: tpl_calendario gives
    // "data DATETIME 1 1,cadenza TEXT 1 2,note TEXT 0 0", a key of data followed by cadenza.
    for (const auto& row : db_.rows("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || pk FROM "
                                    "pragma_table_info('" + table + "')"))
      columns += (columns.empty() ? "" : ",") + row;
    EXPECT_EQ(columns, expected) << table;
  }
}

TEST_F(SetUpDatabase, IndexesGeometryColumnsAndViews) {
  // The name filter leaves out the automatic indexes SQLite creates for keys, whose names start
  // with sqlite_autoindex_. The table filter leaves out indexes on SpatiaLite's own metadata
  // tables.
  EXPECT_EQ(db_.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx\\_%' ESCAPE '\\' "
                     "AND tbl_name LIKE 'tpl\\_%' ESCAPE '\\' ORDER BY name"),
            (std::vector<std::string>{
                 "idx_calendario_cadenza", "idx_corse_azienda_gestione", "idx_corse_azienda_subappalto",
                 "idx_corse_corsastandard", "idx_corse_ente", "idx_corse_linea", "idx_corsestandard_percorso",
                 "idx_corsestandardorari_fermata", "idx_giorni_data", "idx_linee_aziendali_linea",
                 "idx_linee_standard_ente", "idx_percorsitratte_tratta", "idx_periodi_cadenza", "idx_tratte_fine",
                 "idx_tratte_inizio"}));
  // The POINT tables of kTables must be registered with geometry type 1 and the LINESTRING tables
  // with type 2, all with two dimensions, SRID 3003 and a spatial index.
  EXPECT_EQ(db_.rows("SELECT f_table_name, f_geometry_column, geometry_type, coord_dimension, srid, "
                     "spatial_index_enabled FROM geometry_columns ORDER BY f_table_name"),
            (std::vector<std::string>{"tpl_fermate|geometry|1|2|3003|1", "tpl_percorsi|geometry|2|2|3003|1",
                                      "tpl_rivendite|geometry|1|2|3003|1", "tpl_tratte|geometry|2|2|3003|1"}));
  // The spatial index is an R*Tree virtual table, which sqlite_master lists as a table, so the
  // index query above does not return it. Its shadow tables carry a further suffix, so the exact
  // name matches once.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM sqlite_master WHERE name = 'idx_tpl_fermate_geometry'"), 1);
  EXPECT_EQ(db_.rows("SELECT name FROM sqlite_master WHERE type = 'view' AND name LIKE 'tpl\\_%' ESCAPE '\\' "
                     "ORDER BY name"),
            (std::vector<std::string>{"tpl_contratti_view", "tpl_corse_view", "tpl_orari_view"}));
}

// The schema's texts as sqlite_master keeps them, table by table in the
// order they were created (with the geometry columns SpatiaLite appends),
// their indexes and the views: tools and people read these texts, so they
// stay as the converter has always written them.
TEST_F(SetUpDatabase, SchemaTextsAsStored) {
  std::string stored;
  // Automatic indexes have a NULL sql text, and joining NULL with || would turn the whole row into
  // NULL; coalesce writes '-' instead. Filtering on tbl_name rather than name brings in each
  // table's indexes, and the views too, since a view's tbl_name is its own name. Triggers are
  // excluded from the comparison.
  for (const auto& row : db_.rows("SELECT type || ' ' || name || ' ' || tbl_name || char(10) || coalesce(sql, '-') "
                                  "|| char(10) FROM sqlite_master WHERE tbl_name LIKE 'tpl\\_%' ESCAPE '\\' "
                                  "AND type <> 'trigger' ORDER BY rowid"))
    stored += row + "\n";
  EXPECT_EQ(stored, read_file(fixture("schema_master.txt")));
}

// The generated INSERT puts the value bound at a column's parameter into
// that column, for every column of every table, and the generated UPDATE and
// INSERT OR REPLACE do what they say. Nothing is kept: the rows are rolled back.
TEST_F(SetUpDatabase, EveryColumnTakesTheValueOfItsParameter) {
  db_.exec("PRAGMA foreign_keys = 0");
  db_.exec("BEGIN");
  // Gives the text SQL quote() should return for the value that insert binds to column k: 1000 for
  // an integer at position 0, 3.5 for a real at position 3, 'c1' with its quotes for a text at
  // position 1. The value depends on the position, so two swapped columns of the same type are
  // noticed.
  const auto expected = [](const db::Column& c, int k) {
    switch (c.type) {
      case db::Type::integer:
        return std::to_string(1000 + k);
      case db::Type::real:
        return std::to_string(k) + ".5";
      // insert leaves geometry parameters unbound, and SQLite treats an unbound parameter as NULL.
      case db::Type::point:
      case db::Type::linestring:
        return std::string("NULL");
      default:
        return "'c" + std::to_string(k) + "'";
    }
  };
  // A failed ASSERT in here returns from the lambda only; the test itself goes on with the checks
  // that follow the call.
  const auto insert = [&](const db::Table& table, db::OnConflict on_conflict) {
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, db::insert_sql(table, on_conflict).c_str(), -1, &raw, nullptr), SQLITE_OK)
        << table.name << ": " << sqlite3_errmsg(db_);
    // Takes ownership once the prepare has succeeded, so the statement is finalized even when a
    // later ASSERT leaves the lambda early.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    // With as many parameters as columns, geometry included, no column can be left out of the
    // generated statement unnoticed.
    ASSERT_EQ(sqlite3_bind_parameter_count(raw), table.column_count()) << table.name;
    for (int k = 0; k < table.column_count(); ++k) {
      const db::Column& c = table.columns[k];
      // The parameter number is looked up by column name, while the value follows the position k.
      // The test thus does not assume that parameters are numbered in column order. Text is bound
      // with SQLITE_TRANSIENT because the temporary string dies at the end of the call, before the
      // statement is stepped.
      const int param = table.param(c.name);
      if (c.type == db::Type::integer)
        sqlite3_bind_int(raw, param, 1000 + k);
      else if (c.type == db::Type::real)
        sqlite3_bind_double(raw, param, k + 0.5);
      else if (c.type != db::Type::point && c.type != db::Type::linestring)
        sqlite3_bind_text(raw, param, ("c" + std::to_string(k)).c_str(), -1, SQLITE_TRANSIENT);
    }
    ASSERT_EQ(sqlite3_step(raw), SQLITE_DONE) << table.name << ": " << sqlite3_errmsg(db_);
  };
  // The keys made up here do not meet the seeded ones: an integer key starts at 1000, while the
  // registries end at 209, 303 and 26.
  for (const db::Table* table : db::kSchemaTables) {
    insert(*table, db::OnConflict::refuse);
    // last_insert_rowid() refers to the latest insert on this connection, so each row has to be
    // read back before the next table is filled.
    const std::string row = " FROM " + std::string(table->name) + " WHERE rowid = last_insert_rowid()";
    for (int k = 0; k < table->column_count(); ++k)
      EXPECT_EQ(db_.text(std::string("SELECT quote(") + table->columns[k].name + ")" + row),
                expected(table->columns[k], k))
          << table->name << "." << table->columns[k].name;
  }

  const db::Table& header = db::tables::kHeader;
  const int lot = header.param("id_lotto");
  std::string update = db::update_sql(header, lot);
  // The first '?' is replaced by the literal 77, so the statement can run through exec without
  // binding. If the generated text had no '?', find would return npos and replace would throw
  // std::out_of_range.
  db_.exec(update.replace(update.find('?'), 1, "77"));
  // insert stores 1000 + k in an integer column, never 77, so a row the update failed to reach
  // would be counted here.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM tpl_comunicazione WHERE id_lotto <> 77"), 0);

  insert(db::tables::kSalesPoints, db::OnConflict::replace);  // the same key as above
  // Both inserts use the same key text, so a replacement leaves one row, whereas a plain insert
  // would have failed on the primary key.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM tpl_rivendite"), 1);
  db_.exec("ROLLBACK");
  db_.exec("PRAGMA foreign_keys = 1");
}

// Checks the seeded systems as a whole by counting, then a few rows in full. The total equals the
// length of the built-in dataset that WktDatasetIsAlignedWithTheSystems walks.
TEST_F(SetUpDatabase, SpatialReferenceSystems) {
  EXPECT_EQ(db_.integer("SELECT count(*) FROM spatial_ref_sys"), 3718);
  // Counts the rows that break a rule, so zero means that none was found; the other zero counts in
  // these tests work the same way.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM spatial_ref_sys WHERE auth_name <> 'epsg' OR auth_srid <> srid "
                        "OR ref_sys_name IS NULL OR proj4text NOT LIKE '%+no_defs'"),
            0);
  EXPECT_EQ(db_.rows("SELECT srid, auth_name, auth_srid, ref_sys_name, proj4text FROM spatial_ref_sys "
                     "WHERE srid IN (3003, 4326) ORDER BY srid"),
            (std::vector<std::string>{
                "3003|epsg|3003|Monte Mario / Italy zone 1|+proj=tmerc +lat_0=0 +lon_0=9 +k=0.9996 +x_0=1500000 "
                "+y_0=0 +ellps=intl +units=m +no_defs",
                "4326|epsg|4326|WGS 84|+proj=longlat +ellps=WGS84 +datum=WGS84 +no_defs"}));
  // Stored as given: apostrophes, a long decimal, the double blank.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM spatial_ref_sys WHERE ref_sys_name LIKE '%''%'"), 4);
  // Compared as text, so a factor that had passed through a number and been printed with fewer
  // digits would fail.
  EXPECT_EQ(db_.text("SELECT proj4text FROM spatial_ref_sys WHERE srid = 2000"),
            "+proj=tmerc +lat_0=0 +lon_0=-62 +k=0.9995000000000001 +x_0=400000 +y_0=0 +ellps=clrk80 +units=m "
            "+no_defs");
  EXPECT_NE(db_.text("SELECT proj4text FROM spatial_ref_sys WHERE srid = 3857").find("+wktext  +no_defs"),
            std::string::npos);
  // The shortest and longest texts are pinned so that an emptied or cut definition is noticed
  // without listing every row.
  EXPECT_EQ(db_.integer("SELECT min(length(proj4text)) FROM spatial_ref_sys"), 34);
  EXPECT_EQ(db_.integer("SELECT max(length(proj4text)) FROM spatial_ref_sys"), 223);
}

// Every row carries the WKT of its own system, in the form GDAL reads from
// srtext; it agrees with the PROJ.4 parameters of the same row.
TEST_F(SetUpDatabase, SpatialReferenceWkt) {
  // PROJ knows every code of the dataset, so no row is left "Undefined".
  EXPECT_EQ(db_.integer("SELECT count(*) FROM spatial_ref_sys WHERE srtext = 'Undefined'"), 0);
  // The root node names the row's own code as its authority, so the texts are in step with the rows.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM spatial_ref_sys "
                        "WHERE srtext NOT LIKE '%,AUTHORITY[\"EPSG\",\"' || srid || '\"]]'"),
            0);
  // Geographic rows (longlat) have a GEOGCS text, all others a PROJCS one.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM spatial_ref_sys WHERE (proj4text LIKE '+proj=longlat %') <> "
                        "(srtext LIKE 'GEOGCS[%') OR (srtext NOT LIKE 'GEOGCS[%' AND srtext NOT LIKE 'PROJCS[%')"),
            0);
  // 3003: +proj=tmerc +lon_0=9 +k=0.9996 +x_0=1500000 +ellps=intl, in WKT terms.
  const std::string wkt = db_.text("SELECT srtext FROM spatial_ref_sys WHERE srid = 3003");
  // rfind with position 0 can only match at the very start, so the result is 0 for a text with
  // this prefix and npos for any other.
  EXPECT_EQ(wkt.rfind("PROJCS[\"Monte Mario / Italy zone 1\",GEOGCS[\"Monte Mario\",", 0), 0u) << wkt;
  // The parts are searched for one by one, so the check does not depend on their order or on the
  // nodes between them.
  for (const char* part : {"SPHEROID[\"International 1924\",6378388,297,", "PROJECTION[\"Transverse_Mercator\"]",
                           "PARAMETER[\"latitude_of_origin\",0]", "PARAMETER[\"central_meridian\",9]",
                           "PARAMETER[\"scale_factor\",0.9996]", "PARAMETER[\"false_easting\",1500000]",
                           "PARAMETER[\"false_northing\",0]", "UNIT[\"metre\",1,"})
    EXPECT_NE(wkt.find(part), std::string::npos) << part;
  // 4326: +proj=longlat +ellps=WGS84 +datum=WGS84.
  EXPECT_EQ(db_.text("SELECT srtext FROM spatial_ref_sys WHERE srid = 4326")
                .rfind("GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,", 0),
            0u);
}

// The two built-in datasets run in step: same length, same srid at every index.
TEST(ReferenceData, WktDatasetIsAlignedWithTheSystems) {
  // Declared outside the loop because the checks after it use the final value, the index of the
  // terminating entry.
  std::size_t i = 0;
  for (; data::kSpatialRefSys[i].srid >= 0; ++i) {
    // Must come before the comparison and be fatal: if the text dataset were shorter, continuing
    // would read past its terminator.
    ASSERT_GE(data::kSpatialRefText[i].srid, 0) << "text dataset ends at index " << i;
    ASSERT_EQ(data::kSpatialRefText[i].srid, data::kSpatialRefSys[i].srid) << "index " << i;
    ASSERT_NE(data::kSpatialRefText[i].srtext, nullptr) << "index " << i;
  }
  EXPECT_EQ(i, 3718u);
  // The loop stops at the end of the systems, so a longer text dataset is only caught here. The
  // read stays in bounds because every earlier text entry had a non-negative srid.
  EXPECT_LT(data::kSpatialRefText[i].srid, 0);
  EXPECT_EQ(data::kSpatialRefText[i].srtext, nullptr);
}

// Count, lowest and highest id together show that the ids have no gaps: they are primary keys and
// therefore distinct, so 210 companies between 0 and 209 use every number.
TEST_F(SetUpDatabase, Registries) {
  EXPECT_EQ(db_.rows("SELECT count(*), min(id_azienda), max(id_azienda) FROM tpl_aziende"),
            std::vector<std::string>{"210|0|209"});
  EXPECT_EQ(db_.rows("SELECT count(*), min(id_ente), max(id_ente) FROM tpl_enti"),
            std::vector<std::string>{"304|0|303"});
  EXPECT_EQ(db_.rows("SELECT count(*), min(id_lotto), max(id_lotto) FROM tpl_lotti"),
            std::vector<std::string>{"27|0|26"});
  // count(nome_breve) skips NULLs, so the last figure is the number of companies with a short
  // name. The three groups add up to the 210 rows (57 + 135 + 18), and no company has both flags
  // set.
  EXPECT_EQ(db_.rows("SELECT scarl, obsoleta, count(*), count(nome_breve) FROM tpl_aziende GROUP BY 1, 2"),
            (std::vector<std::string>{"0|0|57|56", "0|1|135|3", "1|0|18|7"}));
  // A missing short name is stored as NULL, not as an empty text; otherwise the per-group counts
  // above would include it.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM tpl_aziende WHERE nome_breve = ''"), 0);
  // One company name occurs more than once, so denominazione does not identify a row; id_azienda
  // does.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM (SELECT denominazione FROM tpl_aziende GROUP BY 1 "
                        "HAVING count(*) > 1)"),
            1);
  EXPECT_EQ(db_.rows("SELECT obsoleto, count(*) FROM tpl_enti GROUP BY 1"),
            (std::vector<std::string>{"0|94", "1|210"}));
  // Id 0 is the "not assigned" entry in all three registries. Each table is restricted to one id,
  // so the join without a condition returns a single row.
  EXPECT_EQ(db_.rows("SELECT a.denominazione, a.nome_breve, e.denominazione, l.denominazione FROM tpl_aziende a, "
                     "tpl_enti e, tpl_lotti l WHERE a.id_azienda = 0 AND e.id_ente = 0 AND l.id_lotto = 0"),
            std::vector<std::string>{
                "*** azienda non assegnata ***|NULL|*** ente non assegnato ***|*** lotto non assegnato ***"});
  // Texts come back byte for byte as UTF-8.
  EXPECT_GT(db_.integer("SELECT count(*) FROM tpl_aziende WHERE denominazione LIKE '%''%'"), 0);
  EXPECT_GT(db_.integer("SELECT count(*) FROM tpl_enti WHERE denominazione GLOB '*[àèéìòù]*'"), 0);
}

// Runs `stage` with its output captured.
template <typename F>
int captured(F stage, std::string& out, std::string& err) {
  // out and err are overwritten, not appended to, so after several calls they hold the output of
  // the last stage only. The return value is the stage's own: 1 for success and 0 for failure in
  // the tests below.
  Printed printed;
  const int rc = capture(printed, stage);
  out = printed.out;
  err = printed.err;
  return rc;
}

// Opens a connection without the SpatiaLite functions, so the stage's first call to them fails.
// The progress line is still printed, the SQLite message goes to the error output and the stage
// returns 0.
TEST(SetupStages, MetadataNeedsTheSpatialFunctions) {
  db::Connection plain;
  ASSERT_EQ(plain.open(":memory:", db::Connection::Access::read_write, db::Connection::Functions::plain), SQLITE_OK);
  progress::Progress progress;
  RunContext ctx{plain, diag::channel(), progress};
  std::string out, err;
  EXPECT_EQ(captured([&] { return setup::init_spatial_metadata(ctx); }, out, err), 0);
  EXPECT_EQ(out, "\tcreazione tavole Spatial MetaData ...\n");
  EXPECT_EQ(err, "InitSpatialMetaData error: no such function: InitSpatialMetaData\n");
}

// The table has to be empty at this point because seed_spatial_ref_sys inserts its own rows, and a
// code already present makes it fail, as SeedStopsAtAnExistingCodeAndCommitsNothing shows.
TEST(SetupStages, MetadataLeavesSpatialRefSysEmpty) {
  Db db;
  std::string out, err;
  ASSERT_EQ(captured([&] { return setup::init_spatial_metadata(db); }, out, err), 1);
  EXPECT_EQ(db.integer("SELECT count(*) FROM spatial_ref_sys"), 0);
  // geometry_columns refers to spatial_ref_sys, so with foreign keys enforced a geometry column
  // can only be registered once its SRID has been seeded.
  EXPECT_EQ(db.integer("SELECT count(*) FROM pragma_foreign_key_list('geometry_columns') "
                       "WHERE \"table\" = 'spatial_ref_sys'"),
            1);
}

TEST(SetupStages, FailedSchemaStatementKeepsNothing) {
  TempDir dir;
  const std::string path = dir.file("db.sqlite");
  {
    Db db(path);
    std::string out, err;
    // The && chain runs the stages in the order the schema needs and stops at the first that
    // fails; its true result arrives here as 1.
    ASSERT_EQ(captured([&] { return setup::init_spatial_metadata(db) && setup::enable_foreign_keys(db) &&
                                    setup::seed_spatial_ref_sys(db); },
                       out, err),
              1);
    // Runs outside any transaction of the stage, so this table is committed at once and survives
    // the failure it provokes.
    db.exec("CREATE TABLE tpl_fermate (x)");
    EXPECT_EQ(captured([&] { return setup::create_schema(db); }, out, err), 0);
    EXPECT_EQ(out, "\tcreazione tavole VELTARO ...\n");
    EXPECT_EQ(err, "SQL error: table tpl_fermate already exists\n");
  }
  // The first connection is closed by the end of the block, so this one sees only what was
  // committed to the file.
  Db reopened(path);
  // The one table left is the tpl_fermate made by the test; the tables of the failed stage are
  // gone, and so are their entries in geometry_columns.
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM sqlite_master WHERE name LIKE 'tpl\\_%' ESCAPE '\\'"), 1);
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM geometry_columns"), 0);
}

TEST(SetupStages, SeedStopsAtAnExistingCodeAndCommitsNothing) {
  TempDir dir;
  const std::string path = dir.file("db.sqlite");
  {
    Db db(path);
    std::string out, err;
    ASSERT_EQ(captured([&] { return setup::init_spatial_metadata(db); }, out, err), 1);
    // Occupies a code that the built-in dataset also contains, so the seeding hits the UNIQUE
    // constraint when it reaches that entry.
    db.exec("INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text) "
            "VALUES (4326, 'x', 4326, 'x', 'x')");
    EXPECT_EQ(captured([&] { return setup::seed_spatial_ref_sys(db); }, out, err), 0);
    EXPECT_EQ(out, "\tinizializzazione tavola SPATIAL_REF_SYS ...\n");
    EXPECT_EQ(err, "SQL error: UNIQUE constraint failed: spatial_ref_sys.srid\n");
  }
  Db reopened(path);
  // The row with 'x' is neither overwritten nor removed, and no row seeded before the collision
  // remains.
  EXPECT_EQ(reopened.rows("SELECT srid, ref_sys_name FROM spatial_ref_sys"), std::vector<std::string>{"4326|x"});
}

// Row i takes entry i of the text dataset only when the srids match; a
// shorter, mismatched or absent dataset leaves the other rows "Undefined".
TEST(SetupStages, SeedTakesTheWktOfTheSameIndexAndSrid) {
  // An srid of -1 ends a dataset, here as in the built-in ones; without that entry the reader
  // would not know where to stop.
  const data::SpatialRefSys systems[] = {{10, "epsg", 10, "ten", "+proj=a +no_defs"},
                                         {20, "epsg", 20, "twenty", "+proj=b +no_defs"},
                                         {30, "epsg", 30, "thirty", "+proj=c +no_defs"},
                                         {-1, nullptr, -1, nullptr, nullptr}};
  const data::SpatialRefText aligned[] = {{10, "W10"}, {20, "W20"}, {30, "W30"}, {-1, nullptr}};
  // 20 is missing and 30 moved up: only index 0 matches, later indexes are not searched.
  const data::SpatialRefText skipped[] = {{10, "W10"}, {30, "W30"}, {-1, nullptr}};
  // Only index 1 disagrees, 99 against 20, so row 20 stays "Undefined". Index 2 agrees again and
  // row 30 gets W30: one mismatch does not end the pairing.
  const data::SpatialRefText mismatch[] = {{10, "W10"}, {99, "W99"}, {30, "W30"}, {-1, nullptr}};
  const data::SpatialRefText none[] = {{-1, nullptr}};
  const struct {
    const char* name;
    const data::SpatialRefText* texts;
    std::vector<std::string> rows;
  } cases[] = {
      {"aligned", aligned, {"10|W10", "20|W20", "30|W30"}},
      {"skipped", skipped, {"10|W10", "20|Undefined", "30|Undefined"}},
      {"mismatch", mismatch, {"10|W10", "20|Undefined", "30|W30"}},
      {"empty", none, {"10|Undefined", "20|Undefined", "30|Undefined"}},
      {"null", nullptr, {"10|Undefined", "20|Undefined", "30|Undefined"}},
  };
  // Every case starts with a new database, since a second seeding of the same codes would fail on
  // the UNIQUE constraint. In "skipped", index 1 compares 30 with 20 and index 2 meets the
  // terminator, so both rows remain "Undefined".
  for (const auto& c : cases) {
    Db db;
    std::string out, err;
    ASSERT_EQ(captured([&] { return setup::init_spatial_metadata(db); }, out, err), 1);
    EXPECT_EQ(captured([&] { return setup::seed_spatial_ref_sys(db, systems, c.texts); }, out, err), 1) << c.name;
    EXPECT_EQ(err, "") << c.name;
    EXPECT_EQ(db.rows("SELECT srid, srtext FROM spatial_ref_sys ORDER BY srid"), c.rows) << c.name;
    // A missing text affects srtext alone: the PROJ.4 definition of row 20 is stored in all five
    // cases.
    EXPECT_EQ(db.rows("SELECT srid, proj4text FROM spatial_ref_sys WHERE srid = 20"),
              std::vector<std::string>{"20|+proj=b +no_defs"})
        << c.name;
  }
}

// A dataset holding just its terminator is valid input: the stage prints its line, inserts nothing
// and reports success.
TEST(SetupStages, EmptyDatasetsCommitEmptyTransactions) {
  Db db;
  ASSERT_TRUE(db.setup());
  db.exec("DELETE FROM tpl_lotti");
  const data::Lot no_lots[] = {{-1, nullptr}};
  const data::SpatialRefSys no_srs[] = {{-1, nullptr, -1, nullptr, nullptr}};
  std::string out, err;
  EXPECT_EQ(captured([&] { return setup::seed_lots(db, no_lots); }, out, err), 1);
  EXPECT_EQ(out, "\tinizializzazione tavola TPL_LOTTI ...\n");
  EXPECT_EQ(err, "");
  // The table still holds the systems from setup, but with no entries to insert there is no code
  // that could collide.
  EXPECT_EQ(captured([&] { return setup::seed_spatial_ref_sys(db, no_srs); }, out, err), 1);
  EXPECT_EQ(db.integer("SELECT count(*) FROM tpl_lotti"), 0);
  // SQLite reports a non-zero value when no transaction is open; a stage that returned after its
  // BEGIN without ending it would leave 0 here.
  EXPECT_EQ(sqlite3_get_autocommit(db), 1);  // both transactions were committed
}

}  // namespace
}  // namespace vetrix::test
