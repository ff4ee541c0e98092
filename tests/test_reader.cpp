// The parse driver, element dispatch and the communication header.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// Malformed XML is reported with the parser's reason and a line, while well-formed XML in the
// wrong structure gives only "invalid XML". A refused header row prints the SQL error first and
// then that message. A document made up only of unknown elements succeeds, even without an OrxXml
// root.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseOutcome,
    testing::Values(
        ParseCase{"empty file", "", 0, "no element found at line 1\n"},
        ParseCase{"unknown encoding", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n<OrxXml/>", 0,
                  "unknown encoding at line 1\n"},
        ParseCase{"mismatched tag", kRoot + "\n<Fermate>\n</OrxXml>", 0, "mismatched tag at line 3\n"},
        ParseCase{"item before its section", kRoot + "<Fmt code=\"a\" name=\"b\" ubic=\"\" x=\"1\" y=\"2\"/></OrxXml>",
                  0, "invalid XML\n"},
        ParseCase{"section before the root", "<Doc><Cadenze><Cad code=\"F\" name=\"x\"/></Cadenze></Doc>", 0,
                  "invalid XML\n"},
        ParseCase{"second root", kRoot + kRoot + "</OrxXml></OrxXml>", 0, "invalid XML\n"},
        ParseCase{"root without nro",
                  "<OrxXml azienda=\"1\" level=\"2.0\" data=\"\" inizio=\"\" fine=\"\" agente=\"\" tipo=\"\"/>", 0,
                  "invalid XML\n"},
        ParseCase{"unknown company", "<OrxXml azienda=\"999\" level=\"2.0\" data=\"\" inizio=\"\" fine=\"\" "
                                     "agente=\"\" tipo=\"\" nro=\"1\"/>",
                  0, "SQL error: FOREIGN KEY constraint failed\ninvalid XML\n"},
        ParseCase{"only unknown elements", "<Doc><Other a=\"1\"><More/></Other></Doc>", 1, ""},
        ParseCase{"prefixed name matches nothing", kRoot + "<x:Fermate xmlns:x=\"u\"><Fmt/></x:Fermate></OrxXml>", 0,
                  "invalid XML\n"},
        ParseCase{"section nested in another is ignored",
                  kRoot + "<Rivendite><Fermate><Fmt code=\"a\" name=\"b\" ubic=\"\" x=\"1\" y=\"2\"/></Fermate>"
                          "</Rivendite></OrxXml>",
                  0, "invalid XML\n"}),
    NameFromWhat());

TEST(Reader, LevelComesFromTheRootAndUnknownLevelsFail) {
  // Levels are matched as text, not as numbers: "2" and "1.00" fail although they equal accepted
  // values.
  const struct {
    const char* level;
    int result;
    int expected_level;
  } cases[] = {{"1.0", 1, 1}, {"2.0", 1, 2}, {"2", 0, 0}, {"1.00", 0, 0}};
  for (const auto& c : cases) {
    Db db;
    ASSERT_TRUE(db.setup());
    std::string out, err;
    // Starting from -1 shows that a failed load really sets the level to 0 and does not just leave
    // it untouched.
    int level = -1;
    EXPECT_EQ(db.load(doc("", c.level), &out, &err, &level), c.result) << c.level;
    EXPECT_EQ(level, c.expected_level) << c.level;
    EXPECT_EQ(err, c.result ? "" : "invalid XML\n") << c.level;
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
  // Only the shape counts: ten characters with slashes in the right places. Digits are not
  // checked, so ab/cd/efgh is reordered like a real date.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"31/12/2009", "2009-12-31"}, {"2009-12-31", "0000-00-00"}, {"1/1/2009", "0000-00-00"},
               {"ab/cd/efgh", "efgh-cd-ab"}, {"31/12/20090", "0000-00-00"}, {"", "0000-00-00"}};
  for (const auto& c : cases) {
    // Ten characters of the ISO date and the terminating null.
    char out[11];
    ingest::xml_date_to_iso(c.in, out);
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
    // Stop B lacks ubic, which fails the load. Stop A is valid but belongs to the same section, so
    // it is lost too, while the header and the cadences were committed before.
    EXPECT_EQ(db.load(doc("<Cadenze><Cad code=\"F\" name=\"Feriale\"/></Cadenze>\n"
                          "<Fermate><Fmt code=\"A\" name=\"a\" ubic=\"\" x=\"1\" y=\"2\"/>\n"
                          "<Fmt code=\"B\" name=\"b\" x=\"1\" y=\"2\"/></Fermate>"),
                      &out, &err),
              0);
    EXPECT_EQ(err, "invalid XML\n");
  }
  // The first connection is closed by now, so the counts show what was really committed to the
  // file.
  Db reopened(path);
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM tpl_comunicazione"), 1);
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM tpl_cadenze"), 1);
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM tpl_fermate"), 0);
}

TEST(Reader, ParseStopsAtTheChunkOfTheFailure) {
  // A structural error in the first chunk: nothing after that chunk is read,
  // so the malformed tail is never reported.
  std::string xml = doc("<Fmt/>") ;
  // The spaces push the malformed tail out of the first chunk; closer to the Fmt, it could be
  // parsed together with it.
  xml = xml.substr(0, xml.find("</OrxXml>")) + std::string(600, ' ') + "<broken";
  Db db;
  ASSERT_TRUE(db.setup());
  std::string out, err;
  EXPECT_EQ(db.load(xml, &out, &err), 0);
  EXPECT_EQ(err, "invalid XML\n");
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
  // Only reading is provided. No close function is needed, since the cookie is a local variable
  // with nothing to free.
  cookie_io_functions_t io{failing_read, nullptr, nullptr, nullptr};
  // The FILE keeps a pointer to stream, so it must be closed before stream goes out of scope.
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
  // The report object is still alive here, so the row must have reached the file without help from
  // its destructor.
  const std::string report = read_file(dir.file("report.csv"));
  // The four commas before the message mean that element, key and table are empty; line and column
  // are not checked.
  EXPECT_NE(report.find(",,,,errore di lettura del file XML: Input/output error,document unreadable\r\n"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace vetrix::test
