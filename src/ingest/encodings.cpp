#include "ingest/encodings.hpp"

#include <strings.h>

namespace vetrix::ingest {

namespace {

// The code points of bytes 0x80-0x9F in windows-1252; -1 where the code page
// has no character (such a byte makes the document malformed).
constexpr int kCp1252High[32] = {
    0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, -1,     0x017D, -1,     -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178,
};

// The eight bytes where ISO-8859-15 differs from ISO-8859-1.
constexpr struct {
  unsigned char byte;
  int code_point;
} kLatin9[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
               {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};

bool named(const XML_Char* name, const char* const* names) {
  for (; *names; ++names)
    if (strcasecmp(name, *names) == 0) return true;
  return false;
}

int XMLCALL single_byte_encoding(void*, const XML_Char* name, XML_Encoding* info) {
  static const char* const kCp1252[] = {"windows-1252", "cp1252", "x-cp1252", nullptr};
  static const char* const kIso885915[] = {"iso-8859-15", "iso8859-15", "iso_8859-15", "latin-9", "latin9",
                                           nullptr};
  const bool cp1252 = named(name, kCp1252);
  if (!cp1252 && !named(name, kIso885915)) return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b) info->map[b] = b;  // ISO-8859-1 is the common ground
  if (cp1252)
    for (int b = 0; b < 32; ++b) info->map[0x80 + b] = kCp1252High[b];
  else
    for (const auto& d : kLatin9) info->map[d.byte] = d.code_point;
  info->data = nullptr;
  info->convert = nullptr;  // every byte is one character
  info->release = nullptr;
  return XML_STATUS_OK;
}

}  // namespace

void accept_single_byte_encodings(XML_Parser parser) {
  XML_SetUnknownEncodingHandler(parser, single_byte_encoding, nullptr);
}

}  // namespace vetrix::ingest
