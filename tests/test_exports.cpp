// The exports of one run side by side: each writes the files it writes
// alone, and the run shows their lines as the runs of each alone would, in
// the fixed order OrxTxt, GTFS, NeTEx, QGIS project; a failed one is named
// by its own message in the report, whatever the others said meanwhile.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/outputs.hpp"
#include "context/progress.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

const std::string kUrl = "https://www.example.org";
constexpr const char* kDatabaseDone = "Generazione DB SpatiaLite terminata\n\n";

// Standard output after the database's closing line (the exports' lines).
std::string after_database(const std::string& out) {
  const std::size_t at = out.find(kDatabaseDone);
  return at == std::string::npos ? out : out.substr(at + std::string(kDatabaseDone).size());
}

// The bytes of every file under `dir` (one level of subdirectories), by name.
std::string contents(const std::string& dir) {
  std::string all;
  for (const std::string& name : directory_listing(dir)) {
    const std::string path = dir + "/" + name;
    std::vector<std::string> inner = directory_listing(path);
    if (inner.empty()) {
      all += name + "\n" + read_file(path);
    } else {
      for (const std::string& member : inner) all += name + "/" + member + "\n" + read_file(path + "/" + member);
    }
  }
  return all;
}

TEST(ExportsSideBySide, FilesAndLinesAsEachAloneInTheFixedOrder) {
  for (const std::string& doc : {source_path("examples/valdora-level2.xml"), fixture("netex_routes.xml")}) {
    TempDir alone, together;
    const std::vector<std::vector<std::string>> each = {
        {"-t", "txt"}, {"-g", "gtfs", "--gtfs-url", kUrl}, {"-n", "plan.xml"}, {"--qgis-project", "plan.qgz"}};
    std::string out, err;
    std::vector<std::string> all = {"-x", doc, "-d", together.file("db.sqlite")};
    for (std::size_t i = 0; i < each.size(); ++i) {
      std::vector<std::string> args = {"-x", doc, "-d", alone.file("db.sqlite"), "--overwrite"};
      for (std::size_t k = 0; k < each[i].size(); ++k) {
        // The first value after the option is the output's path.
        const bool path = k == 1;
        args.push_back(path ? alone.file(each[i][k]) : each[i][k]);
        all.push_back(path ? together.file(each[i][k]) : each[i][k]);
      }
      const RunResult r = run_vetrix(args);
      ASSERT_EQ(r.status, 0) << r.err;
      std::string shown = after_database(r.out);
      // Paths name the other directory in the run of all.
      for (std::size_t at; (at = shown.find(alone.path())) != std::string::npos;)
        shown.replace(at, alone.path().size(), together.path());
      out += shown;
      err += r.err;
    }
    const RunResult r = run_vetrix(all);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(after_database(r.out), out) << doc;
    EXPECT_EQ(r.err, err) << doc;
    // (An archive holds the time it was packed: the feed is compared as a
    // directory, the project by its being there.)
    EXPECT_EQ(read_file(together.file("plan.xml")), read_file(alone.file("plan.xml"))) << doc;
    EXPECT_EQ(contents(together.file("gtfs")), contents(alone.file("gtfs"))) << doc;
    EXPECT_EQ(contents(together.file("txt")), contents(alone.file("txt"))) << doc;
    EXPECT_TRUE(file_exists(together.file("plan.qgz")));
  }
}

// A failed export beside others: they complete, its report row names its
// own message, and the run ends with status 1.
TEST(ExportsSideBySide, AFailedOneIsNamedByItsOwnMessage) {
  TempDir dir;
  // A folder where the document should go: found only when it is written.
  const std::string missing = dir.file("missing");
  ASSERT_EQ(::mkdir(missing.c_str(), 0777), 0);
  const RunResult r = run_vetrix({"-x", source_path("examples/valdora-level2.xml"), "-d", dir.file("db.sqlite"), "-t",
                                  dir.file("txt"), "-g", dir.file("gtfs"), "--gtfs-url", kUrl, "-n", missing,
                                  "--qgis-project", dir.file("plan.qgz"), "-r", dir.file("report.csv")});
  EXPECT_EQ(r.status, 1);
  for (const char* closing : {"Generazione files OrxTxt terminata\n", "Generazione files GTFS terminata\n",
                              "Generazione progetto QGIS terminata\n"})
    EXPECT_NE(r.out.find(closing), std::string::npos) << closing << r.out;
  EXPECT_EQ(r.out.find("Generazione file NeTEx terminata"), std::string::npos);
  std::vector<std::vector<std::string>> failed;
  for (const auto& row : parse_csv(read_file(dir.file("report.csv"))))
    if (row.size() > 7 && row[7] == "fase non completata") failed.push_back(row);
  ASSERT_EQ(failed.size(), 1u) << read_file(dir.file("report.csv"));
  EXPECT_NE(failed[0][6].find(dir.file("missing")), std::string::npos) << failed[0][6];
  EXPECT_NE(r.err.find(failed[0][6] + "\n"), std::string::npos) << r.err;
}

// The name of the export of `lane` in the registry (its counter's label).
const char* name_of(app::Export lane) {
  for (const app::Output& output : app::outputs())
    if (output.lane == lane) return output.name;
  return "";
}

// While exports run side by side the status line counts each of them, in
// the order they began, under their names in the registry; one alone is
// shown as before.
TEST(ExportsSideBySide, TheStatusLineShowsEachOneRunning) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 200;
  ws.ws_row = 24;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(slave, STDERR_FILENO);
  const progress::Counter orxtxt(name_of(app::Export::orxtxt)), gtfs(name_of(app::Export::gtfs)),
      netex(name_of(app::Export::netex));
  {
    const progress::Running txt(orxtxt), feed(gtfs);
    progress::draw_records(gtfs.label(), 0);
  }
  {
    const progress::Running document(netex);
    progress::draw_records(netex.label(), 12);
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(slave);
  std::string shown;
  char buffer[512];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  const std::string erase = "\r\033[K";
  EXPECT_EQ(shown, erase + "OrxTxt: 0 record scritti | GTFS: 0 record scritti" + erase + "NeTEx: 12 record scritti");
}

}  // namespace
}  // namespace vetrix::test
