// The field conversions of the OrxTxt records (see fields.hpp).
#include "export/orxtxt/fields.hpp"

#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vetrix::exporter {

namespace {

constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationBits = 0x80;
// A UTF-8 character has at most three bytes after its first.
constexpr std::size_t kMaxContinuationBytes = 3;
constexpr int kMinutesPerDay = 1440;
constexpr const char kNoDate[] = "00000000";
// Below this magnitude a double's whole part fits a 64-bit integer exactly.
constexpr double kExactWholeLimit = 9.0e18;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & kContinuationMask) == kContinuationBits; }

// Appends the decimal digits of `magnitude` after a minus sign (when
// `negative`), with zeros in between to fill `width`: laid out right to left
// in a local buffer and appended at once.
void append_padded(std::string& out, bool negative, uint64_t magnitude, int width) {
  constexpr int kDigits = 20;  // the most a 64-bit magnitude takes
  char field[kDigits + 1 + 64];
  char* end = field + sizeof field;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int room = static_cast<int>(p - field) - 1;  // keeps a byte for the sign
  int pad = width - static_cast<int>(end - p) - (negative ? 1 : 0);
  if (pad > room) {  // a width beyond the buffer: the zeros go in first
    if (negative) out += '-';
    out.append(static_cast<std::size_t>(pad), '0');
    out.append(p, static_cast<std::size_t>(end - p));
    return;
  }
  while (pad-- > 0) *--p = '0';
  if (negative) *--p = '-';
  out.append(p, static_cast<std::size_t>(end - p));
}

// The stored date up to its first NUL byte, when it has the YYYY-MM-DD shape.
bool has_iso_shape(std::string_view iso) {
  const void* nul = iso.empty() ? nullptr : std::memchr(iso.data(), '\0', iso.size());
  if (nul) iso = iso.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - iso.data()));
  return iso.size() == 10 && iso[4] == '-' && iso[7] == '-';
}

void append_compact(std::string& out, std::string_view iso) {
  if (!has_iso_shape(iso)) {
    out += kNoDate;
    return;
  }
  const char compact[8] = {iso[0], iso[1], iso[2], iso[3], iso[5], iso[6], iso[8], iso[9]};
  out.append(compact, sizeof compact);
}

}  // namespace

std::string iso_date_to_compact(const char* iso) {
  std::string out;
  append_compact(out, iso ? std::string_view(iso) : std::string_view());
  return out;
}

std::size_t utf8_cut_length(const char* text, std::size_t size, std::size_t width) {
  if (size <= width) return size;
  // The byte just past the cut continues a character: the cut moves back to
  // that character's first byte. Stray continuation bytes (invalid UTF-8)
  // cannot pull the cut back further than one character's length.
  std::size_t cut = width;
  for (std::size_t back = 0; cut > 0 && back < kMaxContinuationBytes && is_continuation_byte(text[cut]); ++back) --cut;
  return is_continuation_byte(text[cut]) ? width : cut;
}

EncodedWidth::EncodedWidth(const char* charset) : iconv_(iconv_open(charset, "UTF-8")) {}

EncodedWidth::~EncodedWidth() {
  if (iconv_ != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(iconv_));
}

std::size_t EncodedWidth::converted_size(const char* text, std::size_t length) {
  if (iconv_ == reinterpret_cast<void*>(-1)) return length;
  char out[32];  // a transliteration writes a few characters at most
  char* in = const_cast<char*>(text);
  std::size_t in_left = length;
  char* out_p = out;
  std::size_t out_left = sizeof out;
  const std::size_t rc = iconv(static_cast<iconv_t>(iconv_), &in, &in_left, &out_p, &out_left);
  iconv(static_cast<iconv_t>(iconv_), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  if (rc == static_cast<std::size_t>(-1) || in_left != 0) return 1;
  return sizeof out - out_left;
}

std::size_t EncodedWidth::cut_length(const char* text, std::size_t size, std::size_t width) {
  std::size_t kept = 0;  // bytes of the text kept
  std::size_t used = 0;  // bytes they take once converted
  while (kept < size) {
    const unsigned char lead = static_cast<unsigned char>(text[kept]);
    std::size_t length = 1;
    if (lead >= 0xC0) {
      const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      while (length < expected && kept + length < size && is_continuation_byte(text[kept + length])) ++length;
      if (length != expected) length = 1;  // an invalid sequence: a byte at a time
    }
    const std::size_t bytes = lead < 0x80 || length == 1 ? 1 : converted_size(text + kept, length);
    if (used + bytes > width) break;
    used += bytes;
    kept += length;
  }
  return kept;
}

void Record::integer(int64_t value, int width) {
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  append_padded(bytes_, negative, magnitude, width);
}

void Record::real(double value, int width) {
  if (std::isfinite(value) && std::fabs(value) < kExactWholeLimit) {
    // nearbyint rounds the binary value in the current mode (to nearest,
    // ties to even), as printf does; the sign of a value that rounds to zero
    // stays, as printf writes "-0".
    const double whole = std::nearbyint(value);
    append_padded(bytes_, std::signbit(value), static_cast<uint64_t>(std::fabs(whole)), width);
    return;
  }
  char buffer[512];
  const int size = std::snprintf(buffer, sizeof buffer, "%0*.0f", width, value);
  if (size > 0 && static_cast<std::size_t>(size) < sizeof buffer) bytes_.append(buffer, static_cast<std::size_t>(size));
}

void Record::text(std::string_view value, std::size_t width) {
  const std::size_t kept = utf8_cut_length(value.data(), value.size(), width);
  bytes_.append(value.data(), kept);
  bytes_.append(width - kept, ' ');
}

void Record::date(std::string_view iso) { append_compact(bytes_, iso); }

void Record::clock(int64_t minutes) {
  const int64_t m = minutes % kMinutesPerDay;
  integer(m / 60 * 100 + m % 60, 4);
}

}  // namespace vetrix::exporter
