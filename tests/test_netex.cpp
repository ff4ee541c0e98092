// The NeTEx export's own behaviour: the option, the file or archive written
// whole or not at all, and no document from an incomplete database. The
// document's content is judged by the official schema and an independent
// reader in tests/scripts/test_netex.sh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <string>

#include "export/netex.hpp"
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
    write_file(locked + "/" + name, "earlier");
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.file("out").c_str(), 0777), 0);
    const std::string plan = dir.file("plan.xml");
    write_file(plan, read_file(kPlan));
    ASSERT_EQ(::chmod(plan.c_str(), 0644), 0);
    RunEnv env;
    env.unprivileged = true;
    RunResult r = run_vetrix({"-x", plan, "-d", dir.file("out/db.sqlite"), "-n", locked + "/" + name}, env);
    // Found before the conversion: no database is made.
    EXPECT_EQ(r.status, 255) << name << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(locked + "/" + name), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir.file("out/db.sqlite")));
    EXPECT_EQ(read_file(locked + "/" + name), "earlier");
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

}  // namespace
}  // namespace vetrix::test
