// Hostile and broken documents: each ends with a clear message and a
// result, never a crash, a hang or an external fetch.
#include <gtest/gtest.h>

#include "support/support.hpp"

namespace vetrix::test {
namespace {

// Left open: callers append the content and the closing tag. It has no line break, and the line
// numbers in the expected messages depend on that.
const std::string kRoot =
    "<OrxXml azienda=\"1\" level=\"2.0\" data=\"14/12/2009\" inizio=\"01/01/2010\" fine=\"31/12/2010\" "
    "agente=\"A\" tipo=\"T\" nro=\"1\">";

// `name` goes in unescaped, so that entity references and broken bytes reach the parser as they
// are; a double quote in it would end the attribute.
std::string stop(const std::string& name) {
  return "<Fermate><Fmt code=\"A\" name=\"" + name + "\" ubic=\"\" x=\"1\" y=\"2\"/></Fermate>";
}

struct Hostile {
  const char* what;
  // A std::string and not a char pointer, because some documents contain NUL bytes.
  std::string xml;
  // The whole error text, compared exactly, final line break included.
  std::string err;
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.what; }

class HostileDocument : public testing::TestWithParam<Hostile> {};

TEST_P(HostileDocument, FailsWithTheParsersMessage) {
  const Hostile& c = GetParam();
  Db db;
  ASSERT_TRUE(db.setup());
  std::string out, err;
  EXPECT_EQ(db.load(c.xml, &out, &err), 0) << c.what;
  EXPECT_EQ(err, c.err) << c.what;
  // A failed load must leave no stop behind, even when the error comes late in the document.
  EXPECT_EQ(db.integer("SELECT count(*) FROM tpl_fermate"), 0) << c.what;
}

std::string billion_laughs() {
  std::string dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE OrxXml [\n<!ENTITY l0 \"ha\">\n";
  for (int i = 1; i <= 12; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">\n";
  }
  return dtd + "]>\n" + kRoot + stop("&l12;") + "</OrxXml>";
}

// Literals with a NUL inside need their explicit length, or they would be cut at it. In the UTF-8
// case 0xC3 announces a second byte, but 0x28 is not a continuation byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileDocument,
    testing::Values(
        Hostile{"NUL byte", kRoot + stop(std::string("a\0b", 3)) + "</OrxXml>", "not well-formed (invalid token) at line 1\n"},
        Hostile{"invalid UTF-8", kRoot + stop("Libert\xc3\x28") + "</OrxXml>",
                "not well-formed (invalid token) at line 1\nriga 1: il byte 0xC3 non è UTF-8: se il documento è in "
                "un'altra codifica, dichiarala (<?xml version=\"1.0\" encoding=\"windows-1252\"?>)\n"},
        Hostile{"binary garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not well-formed (invalid token) at line 1\n"},
        Hostile{"truncated in a tag", kRoot + "<Fermate><Fmt code=\"A\" na", "unclosed token at line 1\n"},
        Hostile{"entity expansion", billion_laughs(),
                "limit on input amplification factor (from DTD and entities) breached at line 17\n"},
        Hostile{"external entity in an attribute",
                "<!DOCTYPE OrxXml [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>\n" + kRoot + stop("&ext;") + "</OrxXml>",
                "reference to external entity in attribute at line 2\n"}),
    NameFromWhat());

// In content, unlike in an attribute, the external reference does not fail the load, and the
// internal entity &n; is still expanded.
TEST(HostileInput, ExternalEntitiesInContentAreNeverFetched) {
  Db db;
  ASSERT_TRUE(db.setup());
  std::string out, err;
  const std::string xml = "<!DOCTYPE OrxXml SYSTEM \"http://192.0.2.1/orx.dtd\" [<!ENTITY ext SYSTEM "
                          "\"file:///etc/passwd\"><!ENTITY n \"Libertà\">]>\n" +
                          kRoot + "&ext;" + stop("Piazza &n;") + "</OrxXml>";
  EXPECT_EQ(db.load(xml, &out, &err), 1) << err;
  EXPECT_EQ(db.text("SELECT denominazione FROM tpl_fermate"), "Piazza Libertà");
}

TEST(HostileInput, HugeAttributeAndDeepNesting) {
  Db db;
  ASSERT_TRUE(db.setup());
  std::string out, err;
  const std::string big(5 * 1024 * 1024, 'x');
  const int depth = 1000000;
  std::string xml = kRoot;
  // Each level takes 7 bytes, "<a>" and "</a>", so 8 per level plus 1024 for the root and the stop
  // avoids regrowing the string.
  xml.reserve(big.size() + depth * 8 + 1024);
  for (int i = 0; i < depth; ++i) xml += "<a>";
  for (int i = 0; i < depth; ++i) xml += "</a>";
  xml += stop(big) + "</OrxXml>";
  EXPECT_EQ(db.load(xml, &out, &err), 1) << err;
  // The name is plain ASCII, so SQLite's length in characters equals the size in bytes, 5242880.
  EXPECT_EQ(db.integer("SELECT length(denominazione) FROM tpl_fermate"), static_cast<long long>(big.size()));
}

// Encodes a UTF-8 text of the BMP as UTF-16LE with a byte-order mark.
std::string utf16le(const std::string& utf8) {
  std::string out = "\xff\xfe";
  for (std::size_t i = 0; i < utf8.size();) {
    // The cast keeps bytes from 0x80 up positive where char is signed. The input must be valid
    // UTF-8, since the following bytes are read unchecked.
    unsigned c = static_cast<unsigned char>(utf8[i]);
    unsigned cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if ((c >> 5) == 6) {
      // For "à", bytes C3 A0: 3 << 6 is 0xC0, and adding 0x20 gives 0xE0.
      cp = ((c & 0x1f) << 6) | (utf8[i + 1] & 0x3f);
      i += 2;
    } else {
      cp = ((c & 0x0f) << 12) | ((utf8[i + 1] & 0x3f) << 6) | (utf8[i + 2] & 0x3f);
      i += 3;
    }
    // Low byte first, to match the mark: 0xE0 becomes E0 00.
    out += static_cast<char>(cp & 0xff);
    out += static_cast<char>(cp >> 8);
  }
  return out;
}

TEST(HostileInput, BuiltInEncodingsLoadWithTheRightText) {
  const std::string name = "Piazza della Libertà";
  const struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"UTF-16LE", utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + kRoot + stop(name) + "</OrxXml>")},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + kRoot + stop("Piazza della Libert\xe0") +
                         "</OrxXml>"},
      {"US-ASCII with a character reference", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n" + kRoot +
                                                  stop("Piazza della Libert&#224;") + "</OrxXml>"},
  };
  for (const auto& c : cases) {
    // A new database for each case, so the query can only see that case's stop.
    Db db;
    ASSERT_TRUE(db.setup());
    std::string out, err;
    EXPECT_EQ(db.load(c.xml, &out, &err), 1) << c.what << ": " << err;
    EXPECT_EQ(db.text("SELECT denominazione FROM tpl_fermate"), name) << c.what;
  }
}

}  // namespace
}  // namespace vetrix::test
