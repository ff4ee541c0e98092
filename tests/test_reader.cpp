// The parse driver, element dispatch and the communication header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ingest/feed.hpp"
#include "ingest/ingest.hpp"
#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

// Feeds the reader small in-memory documents and checks its result, its messages and the rows it
// leaves in the database. Each case starts from a fresh database that must be set up before
// anything is loaded. Most tests go through Db::load, which takes the document as a string and
// gives back the captured output; the read-error test calls ingest::load_xml itself, because it
// needs a stream that fails. The checks run from malformed structure to header conversion, chunk
// boundaries and what stays committed after a failure.
struct ParseCase {
  const char* what;
  std::string xml;
  int result;
  std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class ParseOutcome : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseOutcome, MessageAndResult) {
  const ParseCase& c = GetParam();
  Db db;
  ASSERT_TRUE(db.setup());
  std::string out, err;
  EXPECT_EQ(db.load(c.xml, &out, &err), c.result) << c.what;
  EXPECT_EQ(err, c.err) << c.what;
}

const std::string kRoot =
    "<OrxXml azienda=\"1\" level=\"2.0\" data=\"14/12/2009\" inizio=\"01/01/2010\" fine=\"31/12/2010\" "
    "agente=\"A\" tipo=\"T\" nro=\"1\">";

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseOutcome,
    testing::Values(
        ParseCase{"empty file", "", 0, "no element found at line 1\n"},
        ParseCase{"unknown encoding", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n<OrxXml/>", 0,
                  "unknown encoding at line 1\n"},
        ParseCase{"mismatched tag", kRoot + "\n<Fermate>\n</OrxXml>", 0, "mismatched tag at line 3\n"},
        ParseCase{"a root other than OrxXml", "<Doc><Other a=\"1\"><More/></Other></Doc>", 0,
                  "invalid XML\nriga 1, colonna 1: Doc al posto di OrxXml\n"},
        // A UTF-8 byte-order mark contradicts any other declared encoding:
        // read as declared, every accented letter would turn into two.
        ParseCase{"UTF-8 mark before windows-1252",
                  "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n" + kRoot + "</OrxXml>", 0,
                  "riga 1: il documento comincia con il BOM di UTF-8 ma dichiara la codifica 'windows-1252'\n"},
        ParseCase{"UTF-8 mark before ISO-8859-15",
                  "\xEF\xBB\xBF<?xml version='1.0' encoding='iso-8859-15'?>" + kRoot + "</OrxXml>", 0,
                  "riga 1: il documento comincia con il BOM di UTF-8 ma dichiara la codifica 'iso-8859-15'\n"},
        ParseCase{"UTF-8 mark before ISO-8859-1",
                  "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + kRoot + "</OrxXml>", 0,
                  "riga 1: il documento comincia con il BOM di UTF-8 ma dichiara la codifica 'ISO-8859-1'\n"},
        ParseCase{"UTF-8 mark before US-ASCII",
                  "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + kRoot + "</OrxXml>", 0,
                  "riga 1: il documento comincia con il BOM di UTF-8 ma dichiara la codifica 'US-ASCII'\n"},
        ParseCase{"UTF-8 mark before UTF-8",
                  "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + kRoot + "</OrxXml>", 1, ""},
        ParseCase{"windows-1252 without a mark",
                  "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + kRoot + "</OrxXml>", 1, ""}),
    NameFromWhat());

TEST(Reader, LevelComesFromTheRootAndUnknownLevelsFail) {
  const struct {
    const char* level;
    int result;
    int expected_level;
  } cases[] = {{"1.0", 1, 1}, {"2.0", 1, 2}, {"2", 0, 0}, {"1.00", 0, 0}};
  for (const auto& c : cases) {
    Db db;
    ASSERT_TRUE(db.setup());
    std::string out, err;
    int level = -1;
    EXPECT_EQ(db.load(doc("", c.level), &out, &err, &level), c.result) << c.level;
    EXPECT_EQ(level, c.expected_level) << c.level;
    EXPECT_EQ(err, c.result ? "" : "invalid XML\nriga 2, colonna 1: livello '" + std::string(c.level) + "' sconosciuto\n")
        << c.level;
    // The header row is stored with the level text unchanged, whatever follows.
    EXPECT_EQ(db.text("SELECT livello FROM tpl_comunicazione"), c.level);
  }
}

TEST(Reader, HeaderRow) {
  Db db;
  ASSERT_TRUE(db.setup());
  std::string out, err;
  // XML names are case-sensitive, so NRO and nro may stand in one tag without a parser error; the
  // reader ignores case and keeps the later one, 17. Of the three dates only data has the
  // dd/mm/yyyy form, so the other two become 0000-00-00.
  ASSERT_EQ(db.load("<orxxml NRO=\"0042x\" azienda=\" 7\" level=\"2.0\" data=\"31/12/2009\" inizio=\"2009-12-31\" "
                    "fine=\"1/1/2009\" agente=\"Società d'Esercizio\" tipo=\"ORARIO\" nro=\"17\" />",
                    &out, &err),
            1)
      << err;
  EXPECT_EQ(out, "\talimentazione tavola TPL_COMUNICAZIONE ...\n");
  // Later duplicates (in any case) win; numbers convert like atoi.
  EXPECT_EQ(db.rows("SELECT id_azienda, id_lotto, mittente, data_inizio, data_fine, tipo, livello, data_ricezione, "
                    "nro_protocollo FROM tpl_comunicazione"),
            std::vector<std::string>{"7|0|Società d'Esercizio|0000-00-00|0000-00-00|ORARIO|2.0|2009-12-31|17"});
}

TEST(Reader, DateConversion) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"31/12/2009", "2009-12-31"}, {"2009-12-31", "0000-00-00"}, {"1/1/2009", "0000-00-00"},
               {"ab/cd/efgh", "0000-00-00"}, {"31/12/20090", "0000-00-00"}, {"", "0000-00-00"},
               // Days the calendar does not have are malformed too.
               {"29/02/2026", "0000-00-00"}, {"29/02/2024", "2024-02-29"}, {"29/02/1900", "0000-00-00"},
               {"29/02/2000", "2000-02-29"}, {"31/04/2025", "0000-00-00"}, {"30/04/2025", "2025-04-30"},
               {"01/13/2025", "0000-00-00"}, {"00/01/2025", "0000-00-00"}, {"01/00/2025", "0000-00-00"},
               {"01/01/0000", "0000-00-00"}, {"1 /01/2025", "0000-00-00"}};
  for (const auto& c : cases) {
    char out[11];
    EXPECT_EQ(ingest::xml_date_to_iso(c.in, out), std::string(c.out) != "0000-00-00") << c.in;
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

// Pads a document with a trailing comment so that it is exactly `size` bytes.
std::string padded(std::string xml, std::size_t size) {
  const std::size_t overhead = 8;  // "<!--" + "-->" + "\n"
  // The document must be at most size - 8 bytes long: the subtraction is unsigned and would wrap
  // to a huge length. A 300-byte document padded to 512 gets 204 x's.
  xml += "<!--" + std::string(size - xml.size() - overhead, 'x') + "-->\n";
  return xml;
}

TEST(Reader, DocumentsOfWholeChunksParse) {
  // When the chunk length divides the size, the last read with data is a full one, and the end
  // shows only when the next read returns nothing.
  for (std::size_t size : {512u, 1024u, 4096u}) {
    std::string xml = padded(doc("<Cadenze><Cad code=\"F\" name=\"Feriale\"/></Cadenze>"), size);
    ASSERT_EQ(xml.size(), size);
    Db db;
    ASSERT_TRUE(db.setup());
    std::string out, err;
    EXPECT_EQ(db.load(xml, &out, &err), 1) << size << err;
    EXPECT_EQ(db.integer("SELECT count(*) FROM tpl_cadenze"), 1);
  }
}

TEST(Reader, FailureKeepsCommittedSectionsAndDiscardsTheOpenOne) {
  TempDir dir;
  const std::string path = dir.file("db.sqlite");
  {
    Db db(path);
    ASSERT_TRUE(db.setup());
    std::string out, err;
    EXPECT_EQ(db.load(doc("<Cadenze><Cad code=\"F\" name=\"Feriale\"/></Cadenze>\n"
                          "<Fermate><Fmt code=\"A\" name=\"a\" ubic=\"\" x=\"1\" y=\"2\"/>\n"
                          "<Fmt code=\"B\" name=\"b\" x=\"1\" y=\"2\"/></Fermate>"),
                      &out, &err),
              0);
    EXPECT_EQ(err, "invalid XML\nriga 5, colonna 1: Fmt senza l'attributo 'ubic'\n");
  }
  Db reopened(path);
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM tpl_comunicazione"), 1);
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM tpl_cadenze"), 1);
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM tpl_fermate"), 0);
}

TEST(Reader, ParseStopsAtTheChunkOfTheFailure) {
  // A structural error in the first chunk: nothing after that chunk is read,
  // so the malformed tail is never reported.
  std::string xml = doc("<Fmt/>") ;
  xml = xml.substr(0, xml.find("</OrxXml>")) + std::string(600, ' ') + "<broken";
  Db db;
  ASSERT_TRUE(db.setup());
  std::string out, err;
  EXPECT_EQ(db.load(xml, &out, &err), 0);
  EXPECT_EQ(err, "invalid XML\nriga 3, colonna 1: Fmt fuori da Fermate\n");
}

// A stream that yields `data`, then fails with EIO.
struct FailingStream {
  std::string data;
  // Carries the position from one call to the next, as stdio may ask for the data in several
  // pieces.
  std::size_t pos = 0;
};

ssize_t failing_read(void* cookie, char* buf, std::size_t size) {
  auto* s = static_cast<FailingStream*>(cookie);
  // Returning 0 here would mean a normal end of file; -1 with errno set is what makes it a read
  // error.
  if (s->pos >= s->data.size()) {
    errno = EIO;
    return -1;
  }
  std::size_t n = std::min(size, s->data.size() - s->pos);
  std::memcpy(buf, s->data.data() + s->pos, n);
  s->pos += n;
  return static_cast<ssize_t>(n);
}

TEST(Reader, ReadErrorIsReportedNotTakenForTheEnd) {
  Db db;
  ASSERT_TRUE(db.setup());
  // The document would be complete right at the failing read.
  FailingStream stream{doc("<Cadenze><Cad code=\"F\" name=\"Feriale\"/></Cadenze>") + std::string(1000, ' ')};
  cookie_io_functions_t io{failing_read, nullptr, nullptr, nullptr};
  std::FILE* in = fopencookie(&stream, "rb", io);
  int level = 0;
  // The problem report says the same.
  TempDir dir;
  report::Report problems;
  ASSERT_TRUE(problems.open(dir.file("report.csv").c_str()));
  Printed printed;
  const int rc = capture(printed, [&] { return ingest::load_xml(db, in, &level, &problems); });
  std::fclose(in);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(printed.err, "errore di lettura del file XML: Input/output error\n");
  problems.finish(db.context(), nullptr);
  ASSERT_TRUE(problems.commit(diag::channel()));
  const std::string report = read_file(dir.file("report.csv"));
  EXPECT_NE(report.find(",,,,documento_illeggibile,errore di lettura del file XML: Input/output error,"
                        "documento illeggibile,"),
            std::string::npos)
      << report;
}


// Long tokens: the reader holds reads back while Expat waits in a long
// unfinished token (ingest/feed.hpp). The judge is the same reader parsing
// every 512-byte read as it comes, as it always did.
struct Outcome {
  int result = -1, level = -1;
  std::string out, err;
  std::vector<std::string> rows;  // every tpl_ table, after the open section is discarded
};

Outcome load_stream(std::FILE* in, std::size_t long_token) {
  Db db;
  Outcome o;
  if (!db.setup()) return o;
  o.result = db.load(in, long_token, &o.out, &o.err, &o.level);
  if (!sqlite3_get_autocommit(db)) db.exec("ROLLBACK");  // what closing the connection does
  for (const std::string& table :
       db.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'tpl\\_%' ESCAPE '\\' ORDER BY 1"))
    for (const std::string& row : db.rows("SELECT * FROM " + table + " ORDER BY rowid")) o.rows.push_back(table + ": " + row);
  return o;
}

Outcome load_text(const std::string& xml, std::size_t long_token) {
  return load_stream(fmemopen(const_cast<char*>(xml.data()), xml.size(), "rb"), long_token);
}

void expect_same(const Outcome& judge, const Outcome& o, const std::string& what) {
  EXPECT_EQ(o.result, judge.result) << what;
  EXPECT_EQ(o.level, judge.level) << what;
  EXPECT_EQ(o.out, judge.out) << what;
  EXPECT_EQ(o.err, judge.err) << what;
  EXPECT_EQ(o.rows, judge.rows) << what;
}

const std::size_t kEveryRead = SIZE_MAX;  // the judge: no read is held back

std::string stop(const std::string& code, const std::string& name) {
  return "<Fmt code=\"" + code + "\" name=\"" + name + "\" ubic=\"\" x=\"1\" y=\"2\"/>";
}
// A line of stops with a long name, so that the row shows the token was read whole.
std::string lines(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += std::string(99, 'a' + i % 26) + "\n";
  return text;
}
const std::string kLong(30000, 'n');
const std::string kFailure = "<Cad code=\"F\" name=\"x\"/>";  // an item outside its section

// The messages of the load that kFailure in `xml` ends (the body is on line 3).
std::string failure_in(const std::string& xml) {
  const std::size_t at = xml.find(kFailure);
  return "invalid XML\nriga 3, colonna " + std::to_string(at - xml.rfind('\n', at)) + ": Cad fuori da Cadenze\n";
}

TEST(LongTokens, ParseAsEveryReadParsedAsItComes) {
  const std::string cut_in_token = doc("<Fermate>" + stop("A", kLong) + "</Fermate>");
  const std::string cadences = doc("<Cadenze><Cad code=\"F\" name=\"x\"/></Cadenze>");
  const std::size_t after_declaration = cadences.find('\n') + 1;
  const struct {
    const char* what;
    std::string xml;
    std::string err;  // as the judge reports it
  } cases[] = {
      {"long attribute", doc("<Fermate>" + stop("A", kLong) + stop("B", "b") + "</Fermate>"), ""},
      {"two long attributes", doc("<Fermate>" + stop("A", kLong) + stop("B", std::string(9000, 'm')) + "</Fermate>"),
       ""},
      {"long attribute over many lines, then a mismatched tag",
       doc("<Fermate>" + stop("A", lines(300)) + "\n\n</Rivendite>"), "mismatched tag at line 305\n"},
      {"long comment", doc("<Fermate>" + stop("A", "a") + "<!--" + kLong + "-->" + stop("B", "b") + "</Fermate>"), ""},
      {"long text", doc("<Fermate>" + stop("A", "a") + kLong + stop("B", "b") + "</Fermate>"), ""},
      {"long processing instruction", doc("<?pi " + kLong + "?><Cadenze><Cad code=\"F\" name=\"x\"/></Cadenze>"), ""},
      {"long comment before the root",
       cadences.substr(0, after_declaration) + "<!--" + kLong + "-->" + cadences.substr(after_declaration), ""},
      {"invalid byte inside a long attribute",
       doc("<Fermate>" + stop("A", kLong.substr(0, 20000) + "<" + kLong) + "</Fermate>"),
       "not well-formed (invalid token) at line 3\n"},
      {"failure after a long attribute", doc("<Fermate>" + stop("A", kLong) + kFailure + "</Fermate>"),
       failure_in(doc("<Fermate>" + stop("A", kLong) + kFailure + "</Fermate>"))},
      {"failure, then a syntax error in the same read", doc("<Fermate>" + kFailure + "<a></b></Fermate>"),
       "mismatched tag at line 3\n"},
      {"failure, then a syntax error in a later read",
       doc("<Fermate>" + kFailure + std::string(1200, ' ') + "<a></b></Fermate>"),
       failure_in(doc("<Fermate>" + kFailure))},
      {"long attribute, failure, syntax error after the held reads",
       doc("<Fermate>" + stop("A", kLong) + kFailure + std::string(70000, ' ') + "<a></b></Fermate>"),
       failure_in(doc("<Fermate>" + stop("A", kLong) + kFailure))},
      {"cut inside the long token", cut_in_token.substr(0, cut_in_token.find(kLong) + 20000),
       "unclosed token at line 3\n"},
      {"cut right after the long token", cut_in_token.substr(0, cut_in_token.find(kLong) + kLong.size() + 23),
       "no element found at line 3\n"},
      {"level-2 example", read_file(source_path("examples/valdora-level2.xml")), ""},
  };
  for (const auto& c : cases) {
    const Outcome judge = load_text(c.xml, kEveryRead);
    EXPECT_EQ(judge.err, c.err) << c.what;
    for (std::size_t long_token : {ingest::kLongToken, std::size_t{600}})
      expect_same(judge, load_text(c.xml, long_token), c.what + std::string(", long token from ") +
                                                           std::to_string(long_token));
  }
  // The cases reach what they are about.
  const Outcome whole = load_text(cases[0].xml, ingest::kLongToken);
  EXPECT_EQ(whole.result, 1) << whole.err;
  EXPECT_EQ(std::count_if(whole.rows.begin(), whole.rows.end(),
                          [](const std::string& row) { return row.rfind("tpl_fermate: A|" + kLong + "|", 0) == 0; }),
            1);
}

TEST(LongTokens, ReadErrorAfterHeldReads) {
  // The read fails while the reads after a long unfinished token are held:
  // they are parsed first, and their own fault, if any, is what is reported.
  for (const std::string& tail : {std::string(""), std::string("\"></Fermate>") + kFailure}) {
    const std::string data = doc("<Fermate><Fmt code=\"A\" name=\"" + kLong + tail);
    Outcome judge, held;
    for (auto [long_token, into] : {std::pair{kEveryRead, &judge}, std::pair{ingest::kLongToken, &held}}) {
      FailingStream stream{data.substr(0, data.find("</OrxXml>"))};
      cookie_io_functions_t io{failing_read, nullptr, nullptr, nullptr};
      *into = load_stream(fopencookie(&stream, "rb", io), long_token);
    }
    expect_same(judge, held, "tail " + tail);
    // With the tail, the Fmt is whole and lacks its ubic.
    EXPECT_EQ(held.err, tail.empty() ? "errore di lettura del file XML: Input/output error\n"
                                     : "invalid XML\nriga 3, colonna 10: Fmt senza l'attributo 'ubic'\n");
  }
}

// The corner the reader gives up: after a long token, a failure and then a
// parser error within the reads parsed together. The parser's message wins
// where the judge stopped at the failure's read.
TEST(LongTokens, FailureAndSyntaxErrorJustAfterALongToken) {
  const std::string xml = doc("<Fermate>" + stop("A", kLong) + kFailure + std::string(1200, ' ') + "<a></b></Fermate>");
  EXPECT_EQ(load_text(xml, kEveryRead).err, failure_in(xml));
  const Outcome held = load_text(xml, ingest::kLongToken);
  EXPECT_EQ(held.err, "mismatched tag at line 3\n");
  EXPECT_EQ(held.result, 0);
  EXPECT_EQ(held.rows, load_text(xml, kEveryRead).rows);
}


// Expat builds differ in whether Expat itself holds back an unfinished token
// (reparse deferral). The reader's parser must not: the same document gives
// the same events in the same calls, and so the same messages, with any
// Expat. The probes: an attribute of 1,000 to 2,000 bytes, an item outside
// its section, then a syntax error 600 to 1,200 bytes later. The expected
// outcomes were recorded with an Expat that has no deferral.
struct Probe {
  std::size_t attribute, gap;
};
std::string probe_xml(const Probe& p) {
  return doc("<Fermate>" + stop("A", std::string(p.attribute, 'n')) + kFailure + std::string(p.gap, ' ') +
             "<a></b></Fermate>");
}

// The events Expat fires while the document is fed as the reader feeds it,
// through the reader's parser; a handler flags a failure at the item outside
// its section, which stops the feed after that call, as in the reader.
std::string trace_events(const std::string& xml, bool deferral) {
  const ingest::Parser parser = ingest::new_parser();
  if (!parser) return "no parser";
#ifdef VETRIX_HAVE_XML_REPARSE_DEFERRAL
  if (deferral) XML_SetReparseDeferralEnabled(parser.get(), XML_TRUE);
#else
  if (deferral) return "no deferral in this Expat";
#endif
  struct Events {
    XML_Parser parser;
    std::string text;
    bool failed = false;
    void add(const char* what, const XML_Char* name) {
      text += what + std::string(name) + "@" + std::to_string(XML_GetCurrentLineNumber(parser)) + ":" +
              std::to_string(XML_GetCurrentColumnNumber(parser)) + " ";
    }
  } events{parser.get(), {}};
  XML_SetUserData(parser.get(), &events);
  XML_SetElementHandler(
      parser.get(),
      [](void* user, const XML_Char* name, const XML_Char**) {
        auto& e = *static_cast<Events*>(user);
        e.add("<", name);
        if (std::strcmp(name, "Cad") == 0) e.failed = true;
      },
      [](void* user, const XML_Char* name) { static_cast<Events*>(user)->add("/", name); });
  std::FILE* in = fmemopen(const_cast<char*>(xml.data()), xml.size(), "rb");
  int read_errno = 0;
  const ingest::FeedEnd end = ingest::feed_document(
      parser.get(), in, [&events] { return !events.failed; }, [](std::size_t) {}, &read_errno);
  std::fclose(in);
  switch (end) {
    case ingest::FeedEnd::complete: return events.text + "complete";
    case ingest::FeedEnd::stopped: return events.text + "stopped";
    case ingest::FeedEnd::read_error: return events.text + "read error";
    case ingest::FeedEnd::parse_error: break;
  }
  return events.text + XML_ErrorString(XML_GetErrorCode(parser.get())) + " at line " +
         std::to_string(XML_GetCurrentLineNumber(parser.get()));
}

// Recorded without deferral: the events up to the item outside its section
// and its end tag, all fired in the call that stops the feed, then
// "invalid XML".
std::string recorded_trace(const Probe& p) {
  const std::string end_of_stop = std::to_string(p.attribute + 52), end_of_item = std::to_string(p.attribute + 76);
  return "<OrxXml@2:0 <Fermate@3:0 <Fmt@3:9 /Fmt@3:" + end_of_stop + " <Cad@3:" + end_of_stop + " /Cad@3:" +
         end_of_item + " stopped";
}
const Probe kProbes[] = {{1000, 600},  {1100, 1200}, {1200, 700}, {1300, 1100}, {1400, 800},
                         {1500, 1000}, {1600, 900},  {1700, 650}, {1800, 1150}, {2000, 750}};

TEST(ExpatDeferral, SameEventsAndMessagesWithAnyExpat) {
  for (const Probe& p : kProbes) {
    const std::string xml = probe_xml(p), what = std::to_string(p.attribute) + "/" + std::to_string(p.gap);
    EXPECT_EQ(trace_events(xml, false), recorded_trace(p)) << what;
    const Outcome o = load_text(xml, ingest::kLongToken);
    // The probe's Cad stands outside its section, on the body's line.
    EXPECT_EQ(o.err.rfind("invalid XML\nriga 3, colonna ", 0), 0u) << what << o.err;
    EXPECT_EQ(o.err.substr(o.err.find(": ") + 2), "Cad fuori da Cadenze\n") << what;
    EXPECT_EQ(o.result, 0) << what;
  }
}

// The probes tell: with deferral on, some of them give other events and the
// syntax error's message. Without this the test above could pass with
// deferral left on.
TEST(ExpatDeferral, ProbesShowDeferral) {
#ifndef VETRIX_HAVE_XML_REPARSE_DEFERRAL
  GTEST_SKIP() << "this Expat has no reparse deferral";
#endif
  int changed = 0;
  for (const Probe& p : kProbes) {
    const std::string trace = trace_events(probe_xml(p), true);
    if (trace == recorded_trace(p)) continue;
    ++changed;
    EXPECT_NE(trace.find("mismatched tag at line 3"), std::string::npos) << trace;
  }
  EXPECT_GT(changed, 0);
}

}  // namespace
}  // namespace vetrix::test
