// A document cut around every section boundary (and inside every section):
// the load fails with the parser's message, the sections closed before the
// cut are committed whole, and the section that was open leaves nothing
// behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>

#include "setup/setup.hpp"
#include "support/capture.hpp"
#include "support/support.hpp"
#include "support/write_faults.hpp"

namespace vetrix::test {
namespace {

// Rows per table of the complete level-2 example, as its generator's own
// checker counts the elements.
const std::map<std::string, long long> kFullCounts = {
    {"tpl_fermate", 32},          {"tpl_rivendite", 5},   {"tpl_cadenze", 4},
    {"tpl_calendario", 568},      {"tpl_tratte", 58},     {"tpl_percorsi", 9},
    {"tpl_percorsi_tratte", 61},  {"tpl_corse_standard", 20}, {"tpl_corse_standard_orari", 162},
    {"tpl_linee_standard", 4},    {"tpl_linee_aziendali", 4}, {"tpl_corse", 50},
    {"tpl_periodi", 86}};

// The tables each section fills, and the tag that ends it.
const struct {
  const char* end_tag;
  std::vector<std::string> tables;
} kSections[] = {
    {"</Fermate>", {"tpl_fermate"}},
    {"</Rivendite>", {"tpl_rivendite"}},
    {"</Cadenze>", {"tpl_cadenze"}},
    {"</Calendario>", {"tpl_calendario"}},
    {"</Tratte>", {"tpl_tratte"}},
    {"</Percorsi>", {"tpl_percorsi", "tpl_percorsi_tratte", "tpl_corse_standard", "tpl_corse_standard_orari"}},
    {"</Lotto>", {"tpl_linee_standard", "tpl_linee_aziendali", "tpl_corse", "tpl_periodi"}},
};

TEST(Truncation, AroundEverySectionBoundaryOfTheExample) {
  const std::string xml = read_file(source_path("examples/valdora-level2.xml"));
  ASSERT_GT(xml.size(), 4096u);
  // What is committed is the point, not how durably: the databases' syncs return at once.
  WriteFaults::install(0);
  TempDir dir;
  const std::string pristine = dir.file("pristine.sqlite");
  {
    Db db(pristine);
    ASSERT_TRUE(db.setup());
  }
  const std::regex parser_message(".+ at line [0-9]+\n");
  const std::size_t root_end = xml.find('>', xml.find("<OrxXml")) + 1;
  const std::size_t lot_start_end = xml.find('>', xml.find("<Lotto")) + 1;
  // Cuts: inside and right after the root's start tag and the lot's; for
  // every section, inside and right after its start tag, in its middle,
  // right before its end tag, inside it and right after it.
  std::vector<std::size_t> cuts = {root_end - 1, root_end, lot_start_end - 1, lot_start_end};
  for (const auto& section : kSections) {
    const std::string name = std::string(section.end_tag).substr(2);  // "Fermate>"
    const std::size_t start = xml.find("<" + name.substr(0, name.size() - 1));
    const std::size_t start_end = xml.find('>', start) + 1, end = xml.find(section.end_tag);
    ASSERT_NE(start, std::string::npos) << name;
    ASSERT_NE(end, std::string::npos) << name;
    const std::size_t end_end = end + std::strlen(section.end_tag);
    for (std::size_t cut : {start + 1, start_end, (start_end + end) / 2, end, end_end - 1, end_end}) cuts.push_back(cut);
  }
  std::sort(cuts.begin(), cuts.end());
  for (std::size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string path = dir.file("cut.sqlite");
    std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
    {
      Db db(path);
      // Foreign keys are a setting of the connection: turned on as the converter turns them on.
      Printed quiet;
      ASSERT_EQ(capture(quiet, [&] { return setup::enable_foreign_keys(db); }), 1);
      ASSERT_EQ(db.integer("PRAGMA foreign_keys"), 1);
      std::string out, err;
      EXPECT_EQ(db.load(xml.substr(0, cut), &out, &err), 0);
      EXPECT_TRUE(std::regex_match(err, parser_message)) << err;
    }
    Db db(path);
    EXPECT_EQ(db.integer("SELECT count(*) FROM tpl_comunicazione"), cut >= root_end ? 1 : 0);
    if (cut >= root_end) {  // the lot's header update is committed at its start tag
      EXPECT_EQ(db.integer("SELECT id_lotto FROM tpl_comunicazione"), cut >= lot_start_end ? 3 : 0);
    }
    for (const auto& section : kSections) {
      const std::size_t end = xml.find(section.end_tag);
      ASSERT_NE(end, std::string::npos);
      const bool closed = end + std::strlen(section.end_tag) <= cut;
      for (const auto& table : section.tables)
        EXPECT_EQ(db.integer("SELECT count(*) FROM " + table), closed ? kFullCounts.at(table) : 0) << table;
    }
  }
}

}  // namespace
}  // namespace vetrix::test
