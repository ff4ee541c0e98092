// The field conversions of the OrxTxt records: compact dates, UTF-8-safe
// cuts, and the numbers and clock times of a Record, checked against the C
// library's own conversions of the record layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "export/orxtxt/fields.hpp"

namespace vetrix::test {
namespace {

std::string printed(const char* format, int width, long long value) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, width, value);
  return buf;
}

std::string printed(const char* format, int width, double value) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, width, value);
  return buf;
}

template <typename Fn>
std::string laid_out(Fn fn) {
  exporter::Record r;
  fn(r);
  std::string bytes = r.finish();
  return bytes.substr(0, bytes.size() - 2);
}

TEST(IsoDateToCompact, KeepsTheDigitsOfTenByteHyphenatedDates) {
  const struct {
    const char* iso;
    const char* compact;
  } kCases[] = {
      {"2009-12-14", "20091214"}, {"0000-00-00", "00000000"}, {"2010-13-45", "20101345"},
      {"abcd-ef-gh", "abcdefgh"}, {"2010/12/14", "00000000"}, {"2010-12-1", "00000000"},
      {"2010-12-145", "00000000"}, {"20101214", "00000000"}, {"", "00000000"},
      {nullptr, "00000000"},
  };
  for (const auto& c : kCases) EXPECT_EQ(exporter::iso_date_to_compact(c.iso), c.compact) << (c.iso ? c.iso : "null");
}

TEST(Utf8CutLength, NeverSplitsACharacter) {
  const struct {
    std::string text;
    std::size_t width;
    std::size_t kept;
  } kCases[] = {
      {"Roma", 10, 4},
      {"Roma", 4, 4},
      {"Roma Termini", 4, 4},
      {"Citt\xc3\xa0", 5, 4},           // width falls on the second byte of "à"
      {"Citt\xc3\xa0", 6, 6},           // "à" fits whole
      {"Citt\xc3\xa0 alta", 6, 6},      // cut just after "à"
      {"ab\xe2\x82\xac", 3, 2},         // inside the three bytes of "€", first continuation
      {"ab\xe2\x82\xac", 4, 2},         // second continuation
      {"a\xf0\x9f\x98\x80z", 4, 1},     // inside a four-byte emoji
      {"a\xf0\x9f\x98\x80z", 5, 5},
      {"\xc3\xa0", 1, 0},               // a width of one inside a two-byte letter
      {"abc", 0, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(exporter::utf8_cut_length(c.text.data(), c.text.size(), c.width), c.kept)
        << c.text << " width " << c.width;
}

// Shapefile texts are cut to their field's width in code page 1252 bytes,
// where accented letters, the euro sign and the en dash take one byte each:
// whole characters only, as many as fit.
TEST(EncodedWidth, CutsToTheCodePageWidthWithoutSplittingACharacter) {
  const std::string kStation = "Localit\xc3\xa0 della Repubblica \xe2\x80\x93 Stazione FS";  // 39 characters, 42 bytes
  const struct {
    std::string text;
    std::size_t width;
    std::size_t kept;
  } kCases[] = {
      {kStation, 40, kStation.size()},      // fits in code page 1252, though not in 40 UTF-8 bytes
      {kStation, 39, kStation.size()},
      {kStation, 38, kStation.size() - 1},  // one letter less
      {kStation, 26, 27},                   // up to the blank before the dash
      {kStation, 27, 30},                   // the dash whole: one byte in the code page
      {"Citt\xc3\xa0", 5, 6},
      {"Citt\xc3\xa0", 4, 4},
      {"abc\xe2\x82\xac" "d", 4, 6},       // the euro sign, one byte
      {"a\xf0\x9f\x98\x80" "b", 2, 5},     // an emoji becomes one '?'
      {"Roma", 0, 0},
      {"Roma", 10, 4},
      {"ab\xc3", 3, 3},                    // a lead byte without its continuation counts as one byte
  };
  exporter::EncodedWidth width("CP1252//TRANSLIT");
  for (const auto& c : kCases)
    EXPECT_EQ(width.cut_length(c.text.data(), c.text.size(), c.width), c.kept) << c.text << " width " << c.width;
}

// Integers as "%0*lld": signs inside the width, wider values whole, the
// 64-bit extremes.
TEST(RecordFields, IntegersAsPrintfWritesThem) {
  const long long kValues[] = {0, 1, 42, -1, -42, 9999, 10000, -999, -1000, 1234567,
                               std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()};
  for (long long v : kValues)
    for (int width : {1, 4, 6, 8, 100})
      EXPECT_EQ(laid_out([&](exporter::Record& r) { r.integer(v, width); }), printed("%0*lld", width, v))
          << v << " width " << width;
}

// Reals as "%0*.0f": ties to even, negative values that round to zero keep
// their sign, huge values, and what is not a number.
TEST(RecordFields, RealsAsPrintfWritesThem) {
  const double kValues[] = {0.0,     -0.0,   0.5,       1.5,      2.5,      -0.5,         -0.3,   -2.5,
                            12345.4, 12345.5, 12346.5,  5200.7,   123456789.2, 0.49999999999999994,
                            4503599627370497.0, 1e17, -1e17, 9.5e18, 1e300, -1e300,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::nan("")};
  for (double v : kValues)
    for (int width : {1, 8, 100})
      EXPECT_EQ(laid_out([&](exporter::Record& r) { r.real(v, width); }), printed("%0*.0f", width, v))
          << v << " width " << width;
}

// Clock times are the minutes modulo a day as HHMM, negative sums staying
// negative; dates count up to a NUL byte inside the text.
TEST(RecordFields, ClockTimesAndDates) {
  const struct {
    long long minutes;
    const char* clock;
  } kClocks[] = {{0, "0000"}, {59, "0059"}, {60, "0100"}, {1439, "2359"}, {1440, "0000"},
                 {1465, "0025"}, {-1, "-001"}, {-61, "-101"}, {2 * 1440 + 5, "0005"}};
  for (const auto& c : kClocks)
    EXPECT_EQ(laid_out([&](exporter::Record& r) { r.clock(c.minutes); }), c.clock) << c.minutes;
  EXPECT_EQ(laid_out([](exporter::Record& r) { r.date(std::string("2010-01-04\0zz", 13)); }), "20100104");
  EXPECT_EQ(laid_out([](exporter::Record& r) { r.date(std::string("2010-01-0\0", 10)); }), "00000000");
  EXPECT_EQ(laid_out([](exporter::Record& r) { r.date(""); }), "00000000");
}

// Texts: cut without splitting a character, then blank-padded; a direction
// is the first one-byte character or a blank.
TEST(RecordFields, TextsAreCutAndPadded) {
  EXPECT_EQ(laid_out([](exporter::Record& r) { r.text("Roma", 6); }), "Roma  ");
  EXPECT_EQ(laid_out([](exporter::Record& r) { r.text("Citt\xc3\xa0", 5); }), "Citt ");
  EXPECT_EQ(laid_out([](exporter::Record& r) { r.text("", 3); }), "   ");
  EXPECT_EQ(laid_out([](exporter::Record& r) { r.direction("RI"); }), "R");
  EXPECT_EQ(laid_out([](exporter::Record& r) { r.direction("\xc3\xa0"); }), " ");
  EXPECT_EQ(laid_out([](exporter::Record& r) { r.flag(2); r.flag(0); r.flag(-1); }), "101");
}

}  // namespace
}  // namespace vetrix::test
