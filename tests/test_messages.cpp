// The message catalogue and the diagnostics channel: every message the
// catalogue holds is described in the README, every text of its lists is a
// format printf reads as meant, and the channel gives a failed stage's report
// row the message that stage said.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "context/diagnostics.hpp"
#include "context/messages.hpp"
#include "context/progress.hpp"
#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

std::string readme_messages() {
  std::ifstream in(source_path("README.md"));
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const std::size_t begin = all.find("\n## Messages\n");
  const std::size_t end = all.find("\n## ", begin + 1);
  return begin == std::string::npos ? std::string() : all.substr(begin, end - begin);
}

// The first piece of a format's fixed text long enough to name the message:
// what the README writes verbatim (it writes the arguments as PATH, N, …).
std::string first_fixed_piece(const char* format) {
  std::string piece;
  for (const char* p = format;; ++p) {
    if (*p == '%' || *p == '\0') {
      const std::size_t first = piece.find_first_not_of(" :'");
      const std::size_t last = piece.find_last_not_of(" :'(");
      if (first != std::string::npos && last - first + 1 >= 5) return piece.substr(first, last - first + 1);
      piece.clear();
      if (*p == '\0') return "";
      // The conversion: flags, width, precision and length, then its letter.
      ++p;
      while (*p && std::strchr("-+ #0123456789.lhzjt", *p)) ++p;
      if (!*p) return "";
      continue;
    }
    piece += *p;
  }
}

TEST(Messages, EveryCatalogueMessageIsInTheReadme) {
  const std::string readme = readme_messages();
  ASSERT_FALSE(readme.empty());
  for (unsigned i = 0; i < diag::kMessageCount; ++i) {
    const std::string piece = first_fixed_piece(diag::kTexts[i]);
    if (piece.empty()) continue;  // a relayed line, the refused standard line: no fixed text to look for
    EXPECT_NE(readme.find(piece), std::string::npos) << diag::kNames[i] << ": '" << piece << "'";
  }
  for (const char* closing : {diag::text_of(diag::Line::database_done), diag::text_of(diag::Line::orxtxt_done),
                              diag::text_of(diag::Line::gtfs_done), diag::text_of(diag::Line::netex_done),
                              diag::text_of(diag::Line::qgis_project_done)}) {
    const std::string line(closing, std::strlen(closing) - 1);  // without the empty line after it
    EXPECT_NE(readme.find("`" + line + "`"), std::string::npos) << line;
  }
}

// Every text of every list of the catalogue, by list and name.
struct Entry {
  const char* list;
  std::string name;
  const char* text;
};
std::vector<Entry> catalogue() {
  std::vector<Entry> all;
#define MESSAGE(name, severity, text) add(#name, text);
#define TEXT(name, text, ...) add(#name, text);
#define ROW(name, code, text) add(#name, text);
#define NOUN(table, noun, gender, code) add(#table, noun);
#define LIST(list, LIST_OF, X)                                                                        \
  {                                                                                                  \
    const auto add = [&](const char* name, const char* text) { all.push_back({list, name, text}); }; \
    LIST_OF(X)                                                                                       \
  }
  LIST("messages", VETRIX_ERROR_MESSAGES, MESSAGE)
  LIST("lines", VETRIX_OUTPUT_LINES, TEXT)
  LIST("status", VETRIX_STATUS_TEXTS, TEXT)
  LIST("outputs", VETRIX_OUTPUT_NAMES, TEXT)
  LIST("effects", VETRIX_REPORT_EFFECTS, TEXT)
  LIST("rows", VETRIX_REPORT_ROWS, ROW)
  LIST("nouns", VETRIX_TABLE_NOUNS, NOUN)
  LIST("page", VETRIX_PAGE_TEXTS, TEXT)
  LIST("written", VETRIX_WRITTEN_TEXTS, TEXT)
  LIST("compare", VETRIX_COMPARE_TEXTS, TEXT)
#undef LIST
#undef MESSAGE
#undef TEXT
#undef ROW
#undef NOUN
  return all;
}

// The conversions of a format, in order ("%s", "%lld", "%.0f"; "%%" is none).
std::vector<std::string> conversions(const char* format) {
  static const std::regex conversion("%(%|[-+ #0-9.]*(hh|h|ll|l|z)?[a-zA-Z])");
  std::vector<std::string> found;
  const std::string text = format;
  for (std::sregex_iterator i(text.begin(), text.end(), conversion), end; i != end; ++i)
    if (i->str() != "%%") found.push_back(i->str());
  return found;
}

// Every text says something, every conversion in it is one the program hands
// a value of (a stray `%` in a sentence would make printf read an argument
// that is not there), and the singular of a count (`name_one`) takes the same
// arguments as its plural `name` (but the count, when it writes "1"), so that
// either can be chosen at the same call.
TEST(Messages, EveryTextOfTheCatalogueIsAFormatAsMeant) {
  const std::regex known("%(s|d|ld|lld|02X|\\.[0-9]f)");
  const std::vector<Entry> all = catalogue();
  for (const Entry& e : all) {
    EXPECT_NE(*e.text, '\0') << e.list << " " << e.name;
    std::string rest = e.text;
    for (std::size_t at = rest.find("%%"); at != std::string::npos; at = rest.find("%%")) rest.erase(at, 2);
    std::size_t counted = 0;
    for (const std::string& c : conversions(e.text)) {
      EXPECT_TRUE(std::regex_match(c, known)) << e.list << " " << e.name << ": " << c;
      ++counted;
    }
    std::size_t percents = 0;
    for (char c : rest) percents += c == '%';
    EXPECT_EQ(counted, percents) << e.list << " " << e.name << ": a '%' that starts no conversion";
    EXPECT_EQ(static_cast<std::size_t>(diag::arguments_of(e.text)), counted) << e.list << " " << e.name;
    if (e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, "_one") == 0) {
      const std::string plural = e.name.substr(0, e.name.size() - 4);
      const Entry* many = nullptr;
      for (const Entry& other : all)
        if (std::string(other.list) == e.list && other.name == plural) many = &other;
      if (!many) continue;  // compare_one / compare_many: another pair's names
      // The singular takes the plural's arguments, or all but the count it
      // writes as its "1" ("1 giorno" for "%s giorni").
      const std::vector<std::string> one = conversions(e.text), all_of_many = conversions(many->text);
      bool fits = one == all_of_many;
      for (std::size_t i = 0; i < all_of_many.size() && !fits; ++i) {
        std::vector<std::string> without = all_of_many;
        without.erase(without.begin() + static_cast<long>(i));
        fits = one == without && std::strchr(e.text, '1');
      }
      EXPECT_TRUE(fits) << e.list << " " << e.name << ": '" << e.text << "' against '" << many->text << "'";
      EXPECT_STRNE(e.text, many->text) << e.list << " " << e.name;
    }
  }
}

// The report's codes and effects, as the catalogue gives them, are the ones
// the README's tables of the report describe.
TEST(Messages, TheReportsCodesAndEffectsAreInTheReadme) {
  std::ifstream in(source_path("README.md"));
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const std::size_t begin = all.find("\n## When the document has problems\n");
  ASSERT_NE(begin, std::string::npos);
  const std::string section = all.substr(begin, all.find("\n## ", begin + 1) - begin);
  std::vector<std::string> codes;
  for (const char* code : diag::kProblemCodes)
    if (*code) codes.push_back(code);
  for (const diag::TableNoun& noun : diag::kTableNouns) codes.push_back(noun.unknown_code);
  for (const char* code : diag::kReportCodes) codes.push_back(code);
  for (const std::string& code : codes) EXPECT_NE(section.find("`" + code + "`"), std::string::npos) << code;
  for (const char* effect : diag::kEffectTexts)
    EXPECT_TRUE(section.find(std::string("| `") + effect + "` |") != std::string::npos ||
                section.find(std::string("| ") + effect + " |") != std::string::npos)
        << effect;
}

// What a stage that did not complete gets as its report row's problem: the
// last line standard error showed since it began, else the last database
// failure since then, else the stage's own words. Lines and failures said
// before the stage began do not count.
TEST(Messages, AFailedStageIsNamedByWhatItSaid) {
  struct Case {
    const char* what;
    bool line_before, failure_before, line_during, failure_during;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing said", false, false, false, false, "stage failed"},
      {"only earlier stages said something", true, true, false, false, "stage failed"},
      {"a database failure", true, false, false, true, "disk I/O error"},
      {"a line shown", false, true, true, false, "impossibile scrivere 'x'"},
      {"both: the line shown wins", false, false, true, true, "impossibile scrivere 'x'"},
  };
  for (const Case& c : cases) {
    diag::Channel channel;
    Printed printed;
    capture(printed, [&] {
      if (c.line_before) channel.shown("an earlier stage's line");
      if (c.failure_before) channel.database_error("an earlier failure");
      const diag::Channel::Mark begin = channel.mark();
      if (c.failure_during) channel.database_error("disk I/O error");
      if (c.line_during) channel.shown(channel.say<diag::Id::cannot_write>("x"));
      EXPECT_EQ(channel.failure_since(begin, "stage failed"), c.expected) << c.what;
    });
  }
}

// Each message said is counted under its name and reaches standard error
// whole, as one line; database failures are counted apart as well.
TEST(Messages, TheChannelCountsWhatItSays) {
  diag::Channel channel;
  Printed printed;
  capture(printed, [&] {
    EXPECT_EQ(channel.say<diag::Id::stop_outside_italy>("GTFS", "F1", 1.5, 2.25),
              "GTFS: fermata 'F1' fuori dall'Italia (x=1.50 y=2.25): esclusa con le sue corse");
    channel.say<diag::Id::cannot_write>("a");
    channel.say<diag::Id::cannot_write>("b");
    channel.database_error("no such table: t");
    channel.database_error("no such function: f", diag::Id::spatial_metadata_error);
  });
  EXPECT_EQ(printed.err,
            "GTFS: fermata 'F1' fuori dall'Italia (x=1.50 y=2.25): esclusa con le sue corse\n"
            "impossibile scrivere 'a'\nimpossibile scrivere 'b'\n"
            "SQL error: no such table: t\nInitSpatialMetaData error: no such function: f\n");
  EXPECT_EQ(channel.said(diag::Id::cannot_write), 2u);
  EXPECT_EQ(channel.said(diag::Id::stop_outside_italy), 1u);
  EXPECT_EQ(channel.said(diag::Id::sql_error), 1u);
  EXPECT_EQ(channel.said(diag::Id::spatial_metadata_error), 1u);
  EXPECT_EQ(channel.database_errors(), 2u);
  EXPECT_EQ(channel.last_database_error(), "no such function: f");
}

// Collects the ids said on a channel, with their severities, instead of
// writing them.
struct Collected final : diag::Sink {
  std::vector<std::pair<diag::Id, diag::Severity>> said;
  void take(diag::Id id, diag::Severity severity, const std::string&) override { said.emplace_back(id, severity); }
  std::string names() const {
    std::string all;
    for (const auto& [id, severity] : said)
      all += std::string(all.empty() ? "" : " ") + diag::kNames[static_cast<unsigned>(id)] + ":" +
             (severity == diag::Severity::error ? "error" : severity == diag::Severity::warning ? "warning" : "note");
    return all;
  }
};

// The sink on top of the channel's stack takes every line, counted as
// before; popped, the one below takes them again, and with none left they
// reach standard error.
TEST(Messages, TheSinkOnTopTakesTheLines) {
  diag::Channel channel;
  Collected outer, inner;
  Printed printed;
  capture(printed, [&] {
    const diag::Channel::Pushed first(channel, outer);
    channel.say<diag::Id::cannot_write>("a");
    {
      const diag::Channel::Pushed second(channel, inner);
      channel.say<diag::Id::stop_without_point>("GTFS", "F1");
      channel.database_error("disk I/O error");
    }
    channel.say<diag::Id::did_you_mean>("--db-path");
  });
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(outer.names(), "cannot_write:error did_you_mean:note");
  EXPECT_EQ(inner.names(), "stop_without_point:warning sql_error:error");
  EXPECT_EQ(channel.said(diag::Id::cannot_write), 1u);
  EXPECT_EQ(channel.database_errors(), 1u);
  capture(printed, [&] { channel.say<diag::Id::cannot_write>("b"); });
  EXPECT_EQ(printed.err, "impossibile scrivere 'b'\n");
}

// A whole run says its messages through the process's channel, down to the
// argument checks, the path checks and the closing summary: with a
// collecting sink pushed, no message of the catalogue reaches standard
// error, and the ids come out in the order they were said.
TEST(Messages, ARunSaysEverythingThroughItsChannel) {
  TempDir dir;
  const std::string doc = source_path("examples/valdora-level2.xml");
  const std::string db = dir.file("o.sqlite"), csv = dir.file("r.csv"), cut = dir.file("cut.xml");
  const std::string whole = read_file(doc);
  write_file(cut, whole.substr(0, whole.size() / 2));
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{"--db-paht", db}, "unknown_argument:error did_you_mean:note"},
      {{"-x", doc, "-g", dir.path()}, "missing_db_path:error missing_gtfs_url:error"},
      {{"-x", dir.file("none.xml"), "-d", db}, "cannot_open_because:error"},
      {{"-x", doc, "-d", db, "-n", csv, "-r", csv}, "same_file:error"},
      {{"-x", doc, "-d", dir.file("no/o.sqlite")}, "cannot_open_because:error"},
      {{"--check", "-x", cut, "-r", csv}, "xml_parse_error:error run_summary:note"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"vetrix"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    static Collected collected;
    collected.said.clear();
    const RunResult r = run_main_in_child(
        args, [] { diag::channel().push(collected); }, [] { std::printf("\n%s\n", collected.names().c_str()); });
    const std::size_t last = r.out.rfind('\n', r.out.size() - 2);
    EXPECT_EQ(r.out.substr(last + 1), std::string(c.said) + "\n") << c.args[0] << "\n" << r.out;
    // Standard error keeps the usage text of wrong arguments, no message.
    std::string err = r.err;
    if (const std::size_t usage = err.find(diag::kUsage); usage != std::string::npos)
      err.erase(usage, std::strlen(diag::kUsage));
    for (unsigned i = 0; i < diag::kMessageCount; ++i) {
      const std::string piece = first_fixed_piece(diag::kTexts[i]);
      if (!piece.empty()) {
        EXPECT_EQ(err.find(piece), std::string::npos) << diag::kNames[i] << "\n" << err;
      }
    }
  }
}

// Numbers and times as the lines for people show them.
TEST(Messages, NumbersAndTimesInItalianStyle) {
  const std::pair<long long, const char*> numbers[] = {
      {0, "0"}, {999, "999"}, {1000, "1.000"}, {20715086, "20.715.086"}, {-1234567, "-1.234.567"}};
  for (const auto& [n, text] : numbers) EXPECT_EQ(progress::italian(n), text) << n;
  const std::pair<double, const char*> times[] = {{0, "0,0 s"},        {20.24, "20,2 s"},    {59.9, "59,9 s"},
                                                  {59.97, "1 minuto"}, {65, "1 minuto e 5 s"}, {120.2, "2 minuti"},
                                                  {185.4, "3 minuti e 5 s"}};
  for (const auto& [s, text] : times) EXPECT_EQ(progress::duration(s), text) << s;
  EXPECT_EQ(progress::megabytes(45156846), "45,2 MB");
}

}  // namespace
}  // namespace vetrix::test
