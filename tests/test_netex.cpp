// The NeTEx export's own behaviour: the option, the file or archive written
// whole or not at all, no document from an incomplete database nor one the
// schema would refuse, the id codes, and what is left out said on standard
// error and in the report. The document's content is judged by the
// official schema and an independent reader in tests/scripts/test_netex.sh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "export/netex/netex.hpp"
#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

const std::string kPlan = source_path("examples/valdora-level2.xml");

// The names of the entries of a ZIP archive, and the first entry's bytes.
std::vector<std::string> zip_entries(const std::string& path, std::string* first = nullptr) {
  std::vector<std::string> names;
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.push_back(zip_get_name(archive, i, 0));
  if (first && !names.empty()) {
    zip_stat_t st;
    zip_stat_index(archive, 0, 0, &st);
    zip_file_t* f = zip_fopen_index(archive, 0, 0);
    first->assign(st.size, '\0');
    if (f) {
      zip_fread(f, &(*first)[0], st.size);
      zip_fclose(f);
    }
  }
  zip_close(archive);
  return names;
}

TEST(NetexOptions, TheDocumentOrItsArchiveInAnyLetterCase) {
  TempDir dir;
  RunResult plain = run_vetrix({"-x", kPlan, "-d", dir.file("a.sqlite"), "-n", dir.file("plan.xml")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_NE(plain.out.find("\tgenerazione " + dir.file("plan.xml") + "\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Generazione file NeTEx terminata\n"), std::string::npos) << plain.out;
  const std::string document = read_file(dir.file("plan.xml"));
  EXPECT_EQ(document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PublicationDelivery ", 0), 0u);
  EXPECT_EQ(document.substr(document.size() - 23), "</PublicationDelivery>\n");

  RunResult zipped = run_vetrix({"-x", kPlan, "-d", dir.file("b.sqlite"), "--NeTEx-Path", dir.file("plan.Zip")});
  ASSERT_EQ(zipped.status, 0) << zipped.err;
  std::string packed;
  EXPECT_EQ(zip_entries(dir.file("plan.Zip"), &packed), std::vector<std::string>{"plan.xml"});
  EXPECT_EQ(packed, document);
  // Nothing but the outputs is left in the directory.
  EXPECT_EQ(directory_listing(dir.path()),
            (std::vector<std::string>{"a.sqlite", "b.sqlite", "plan.Zip", "plan.xml"}));
  // Off by default: the same run without -n writes no document.
  RunResult none = run_vetrix({"-x", kPlan, "-d", dir.file("c.sqlite")});
  EXPECT_EQ(none.out.find("NeTEx"), std::string::npos);
  EXPECT_EQ(none.out.find("generazione"), std::string::npos);
}

TEST(NetexOptions, TheUsageNamesTheOption) {
  RunResult r = run_vetrix({"-h"});
  EXPECT_NE(r.err.find("\n-n or --netex-path path    path del file XML o archivio .zip per NeTEx [output]\n"),
            std::string::npos)
      << r.err;
}

// A directory the unprivileged run cannot write: the export fails, the
// earlier document stays as it was, and no temporary file is left.
TEST(NetexOutput, ADocumentInAFolderThatMayNotBeWrittenIsRefusedFirst) {
  for (const char* name : {"plan.xml", "plan.zip"}) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string locked = dir.file("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0777), 0);
    // An earlier document of the output's own kind (an empty archive for the .zip).
    const std::string earlier = std::string(name).find(".zip") != std::string::npos
                                    ? std::string("PK\5\6", 4) + std::string(18, '\0')
                                    : "<PublicationDelivery version=\"earlier\"/>\n";
    write_file(locked + "/" + name, earlier);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.file("out").c_str(), 0777), 0);
    const std::string plan = dir.file("plan.xml");
    write_file(plan, read_file(kPlan));
    ASSERT_EQ(::chmod(plan.c_str(), 0644), 0);
    RunEnv env;
    env.user = RunEnv::User::unprivileged;
    RunResult r = run_vetrix({"-x", plan, "-d", dir.file("out/db.sqlite"), "-n", locked + "/" + name}, env);
    // Found before the conversion: no database is made.
    EXPECT_EQ(r.status, 255) << name << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(locked + "/" + name), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir.file("out/db.sqlite")));
    EXPECT_EQ(read_file(locked + "/" + name), earlier);
    EXPECT_EQ(directory_listing(locked), std::vector<std::string>{name});
  }
}

// A database whose run did not complete (user_version 0) gives no document;
// the same database marked complete gives one.
TEST(NetexOutput, NoDocumentFromAnIncompleteDatabase) {
  TempDir dir;
  ASSERT_EQ(run_vetrix({"-x", kPlan, "-d", dir.file("db.sqlite")}).status, 0);
  Db db(dir.file("db.sqlite"));
  db.exec("PRAGMA user_version = 0");
  for (const char* name : {"plan.xml", "plan.zip"}) {
    Printed printed;
    EXPECT_EQ(capture(printed, [&] { return exporter::export_netex(db, dir.file(name).c_str()); }), 0);
    EXPECT_NE(printed.err.find("NeTEx: il DB non è completo"), std::string::npos) << printed.err;
    EXPECT_FALSE(file_exists(dir.file(name)));
  }
  db.exec("PRAGMA user_version = 1");
  Printed printed;
  EXPECT_EQ(capture(printed, [&] { return exporter::export_netex(db, dir.file("plan.xml").c_str()); }), 1)
      << printed.err;
  EXPECT_TRUE(file_exists(dir.file("plan.xml")));
  EXPECT_EQ(directory_listing(dir.path()), (std::vector<std::string>{"db.sqlite", "plan.xml"}));
}

// The id code of a code: the alphabet kept, every other byte `_XX`. Read
// back by undoing the escapes, every code gives itself again, so no two
// codes ever give one id.
TEST(NetexIds, CodesTakeTheIdAlphabetAndReadBack) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"VD-L1-A.2", "VD-L1-A.2"}, {"N 01", "N_2001"},  {"NR 1/A", "NR_201_2FA"},
      {"N:06", "N_3A06"},         {"a_b", "a_5Fb"},    {"a_5Fb", "a_5F5Fb"},
      {"E&<\"'>", "E_26_3C_22_27_3E"}, {"Citt\xC3\xA0", "Citt_C3_A0"}, {"", ""}};
  for (const auto& [code, id] : table) {
    std::string out = "AZ1:StopPlace:";
    exporter::netex::append_id_code(out, code);
    EXPECT_EQ(out, "AZ1:StopPlace:" + id) << code;
  }
  const auto read_back = [](const std::string& id) {
    std::string code;
    for (std::size_t i = 0; i < id.size(); ++i) {
      if (id[i] == '_' && i + 2 < id.size() + 0 && std::isxdigit(static_cast<unsigned char>(id[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(id[i + 2]))) {
        code += static_cast<char>(std::stoi(id.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        code += id[i];
      }
    }
    return code;
  };
  // Every byte alone, and beside `_` and the digits an escape is made of.
  std::vector<std::string> codes;
  for (int b = 0; b < 256; ++b)
    for (const char* around : {"", "_", "_5", "5F", "_2"}) {
      codes.push_back(std::string(1, static_cast<char>(b)) + around);
      codes.push_back(around + std::string(1, static_cast<char>(b)));
    }
  std::set<std::string> ids;
  for (const std::string& code : codes) {
    std::string id;
    exporter::netex::append_id_code(id, code);
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-."),
              std::string::npos)
        << id;
    EXPECT_EQ(read_back(id), code) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), std::set<std::string>(codes.begin(), codes.end()).size());
}

// A standard trip of one stop cannot be a journey pattern: its journeys
// are left out, said on standard error and in the report at its element,
// and the run completes. Two standard trips of one route that serve
// different stops stand on two Routes of that route code.
TEST(NetexDocument, AOneStopStandardTripIsLeftOutAndSaid) {
  TempDir dir;
  RunResult r = run_vetrix({"-x", fixture("netex_routes.xml"), "-d", dir.file("db.sqlite"), "-n",
                            dir.file("plan.xml"), "-r", dir.file("report.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string line = "NeTEx: corsa standard 3 con una sola fermata: esclusa con le sue corse";
  EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Generazione file NeTEx terminata\n"), std::string::npos) << r.out;
  EXPECT_NE(read_file(dir.file("report.csv")).find("46,7,CorsaStd,id=3,tpl_corse_standard,corsa_standard_una_fermata," + line +
                                                   ",escluso dall'esportazione,"),
            std::string::npos);
  const std::string document = read_file(dir.file("plan.xml"));
  EXPECT_NE(document.find("<ServiceJourney id=\"AZ42:ServiceJourney:101\""), std::string::npos);
  for (const char* gone : {"ServiceJourney:102\"", "ServiceJourney:103\"", "ServiceJourneyPattern:3\"", "Route:R1_V3"})
    EXPECT_EQ(document.find(gone), std::string::npos) << gone;
  for (const char* route : {"<Route id=\"AZ42:Route:R1\" version=\"1\">\n<Name>Stazione - Ospedale (variante 1 di 2)",
                            "<Route id=\"AZ42:Route:R1_V2\" version=\"1\">\n<Name>Stazione - Ospedale (variante 2 di 2)"})
    EXPECT_NE(document.find(route), std::string::npos) << route;
}

// What the writer knows the schema would refuse is no document: a text XML
// cannot carry (a control character, bytes that are no UTF-8), or two lines
// that would share an id. The export fails and writes nothing.
TEST(NetexDocument, WhatTheSchemaWouldRefuseIsNoDocument) {
  TempDir dir;
  ASSERT_EQ(run_vetrix({"-x", fixture("netex_routes.xml"), "-d", dir.file("db.sqlite")}).status, 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"UPDATE tpl_fermate SET denominazione = 'Via' || char(1) WHERE codice_fermata = 'E1'",
       "testo non rappresentabile in XML: 'Via?'"},
      {"UPDATE tpl_fermate SET denominazione = CAST(x'56C328' AS TEXT) WHERE codice_fermata = 'E1'",
       "testo non rappresentabile in XML: 'V?('"},
      {"PRAGMA foreign_keys = OFF; INSERT INTO tpl_linee_standard VALUES ('1-', 57, 'a', 'b'), ('1', -57, 'c', 'd');"
       "INSERT INTO tpl_linee_aziendali VALUES ('AZ2', '1-', 57), ('AZ3', '1', -57);"
       "UPDATE tpl_corse SET codice_linea_aziendale = 'AZ2' WHERE id_corsa = 100;"
       "UPDATE tpl_corse SET codice_linea_aziendale = 'AZ3' WHERE id_corsa = 101",
       "due linee con l'id '1--57-42'"},
  };
  for (const auto& [change, why] : cases) {
    const std::string copy = dir.file("copy.sqlite");
    write_file(copy, read_file(dir.file("db.sqlite")));
    Db db(copy);
    db.exec(change);
    Printed printed;
    EXPECT_EQ(capture(printed, [&] { return exporter::export_netex(db, dir.file("plan.xml").c_str()); }), 0) << why;
    EXPECT_NE(printed.err.find("NeTEx: il documento non sarebbe valido (" + why + "): non scritto\n"), std::string::npos)
        << printed.err;
    EXPECT_FALSE(file_exists(dir.file("plan.xml")));
  }
}

}  // namespace
}  // namespace vetrix::test

namespace vetrix::test {
namespace {

// The pass over the plan feeds the GTFS feed and the NeTEx document alike:
// what it leaves out (a trip departing at 25:61, a stop outside Italy and
// the trips that serve it) is left out of both, and said once, naming every
// output it is left out of.
TEST(PlanLeftOut, SaidOnceNamingEveryOutputAndLeftOutOfEach) {
  TempDir dir;
  std::string doc = read_file(kPlan);
  const auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = doc.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    doc.replace(at, from.size(), to);
  };
  replace(R"(<Corsa id="20101" v="A" code="1A0630" idStd="1011" parte="06:30")",
          R"(<Corsa id="20101" v="A" code="1A0630" idStd="1011" parte="25:61")");
  replace(R"(code="VD018" name="Località Pontè - Capolinea" ubic="Piazzale del Mercato" x="1528290.50")",
          R"(code="VD018" name="Località Pontè - Capolinea" ubic="Piazzale del Mercato" x="4528290.50")");
  write_file(dir.file("plan.xml"), doc);
  struct Case {
    std::vector<std::string> options;
    const char* names;
  };
  const std::string gtfs = dir.file("gtfs"), netex = dir.file("netex.xml");
  const Case cases[] = {
      {{"-g", gtfs, "--gtfs-url", "https://www.example.org"}, "GTFS"},
      {{"-n", netex}, "NeTEx"},
      {{"-g", gtfs, "--gtfs-url", "https://www.example.org", "-n", netex}, "GTFS e NeTEx"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-x", dir.file("plan.xml"), "-d", dir.file("db.sqlite"), "--overwrite"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run_vetrix(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string names = c.names;
    // Then the summary line of the run (the stop moved makes one value replaced).
    EXPECT_EQ(r.err.substr(0, r.err.find("riepilogo: ")), names + ": fermata 'VD018' fuori dall'Italia (x=4528290.50 y=5038190.00): esclusa con le sue corse\n" +
                         names + ": 1 corse escluse per un orario di partenza non valido\n" + names +
                         ": 11 corse escluse perché servono fermate escluse\n")
        << c.names;
    if (names != "NeTEx") {
      const std::string trips = read_file(gtfs + "/trips.txt");
      EXPECT_EQ(trips.find(",20101,"), std::string::npos);
      EXPECT_NE(trips.find(",20102,"), std::string::npos);
      EXPECT_EQ(read_file(gtfs + "/stops.txt").find("VD018"), std::string::npos);
    }
    if (names != "GTFS") {
      const std::string document = read_file(netex);
      EXPECT_EQ(document.find("ServiceJourney:20101\""), std::string::npos);
      EXPECT_NE(document.find("ServiceJourney:20102\""), std::string::npos);
      EXPECT_EQ(document.find("VD018"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vetrix::test
