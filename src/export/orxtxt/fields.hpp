// The field conversions of the OrxTxt records: compact dates, clock times,
// zero-padded numbers, texts cut without splitting a UTF-8 character and
// padded with blanks. A Record lays out one fixed-width line from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vetrix::exporter {

// The 8-character YYYYMMDD form of a stored YYYY-MM-DD date; "00000000" for
// any text that is not 10 bytes with '-' in places 5 and 8 (null included).
std::string iso_date_to_compact(const char* iso);

// How many of the `size` bytes of a UTF-8 text fit in `width` bytes without
// splitting a character: `size` when it fits, otherwise `width` moved back to
// the first byte of the character it falls in.
std::size_t utf8_cut_length(const char* text, std::size_t size, std::size_t width);

// Cuts UTF-8 texts to a width counted in the bytes of the encoding they are
// to be written in, for files whose fields are sized in that encoding (the
// shapefiles' code page 1252, where "à" takes one byte and not two).
class EncodedWidth {
 public:
  // `charset` as iconv names it, transliteration included ("CP1252//TRANSLIT").
  explicit EncodedWidth(const char* charset);
  ~EncodedWidth();
  EncodedWidth(const EncodedWidth&) = delete;
  EncodedWidth& operator=(const EncodedWidth&) = delete;
  // How many of the `size` bytes of a UTF-8 text are kept so that its
  // conversion takes at most `width` bytes: whole characters only, as many
  // as fit. A character the encoding cannot write counts as one byte, the
  // '?' it becomes; so does each byte of an invalid sequence.
  std::size_t cut_length(const char* text, std::size_t size, std::size_t width);

 private:
  // The bytes the UTF-8 character `text[0..length)` takes once converted.
  std::size_t converted_size(const char* text, std::size_t length);
  void* iconv_;  // iconv_t, (void*)-1 when iconv lacks the charset
};

// One record being laid out, field by field from the left; ended by CR LF.
// Each field is formatted once, straight into the record's bytes; the
// results are those of the C library's "%0*lld", "%0*.0f" and "%-*s".
class Record {
 public:
  void clear() { bytes_.clear(); }
  // Decimal, zero-padded to `width` (a minus sign counts in the width); a
  // wider value is written whole.
  void integer(int64_t value, int width);
  // Rounded to a whole number (ties to even), zero-padded to `width`; a wider
  // value is written whole.
  void real(double value, int width);
  // Cut to `width` bytes without splitting a UTF-8 character, then padded
  // with blanks to `width`.
  void text(std::string_view value, std::size_t width);
  // A stored date as YYYYMMDD (see iso_date_to_compact); the text counts up
  // to its first NUL byte.
  void date(std::string_view iso);
  // Minutes after midnight as HHMM, taken modulo one day; C's truncating
  // remainder keeps a negative sum negative.
  void clock(int64_t minutes);
  void flag(int64_t value) { bytes_ += value != 0 ? '1' : '0'; }
  // The first character of the text in one byte, blank when empty (or when
  // that character takes more than one byte).
  void direction(std::string_view value) { text(value, 1); }
  void constant(std::string_view characters) { bytes_ += characters; }
  // The finished record with its line end.
  const std::string& finish() {
    bytes_ += "\r\n";
    return bytes_;
  }

 private:
  std::string bytes_;
};

}  // namespace vetrix::exporter
