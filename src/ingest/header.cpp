// The root element OrxXml: the communication header row, stored outside any
// transaction, and the document's level.
#include <cstdio>
#include <cstring>

#include "ingest/handlers.hpp"
#include "context/diagnostics.hpp"
#include "ingest/ingest.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
constexpr int kLotParam = db::tables::kHeader.param("id_lotto");
constexpr int kLevel = 1;  // the attribute that gives the document's level
}  // namespace

namespace {
// The number of the `width` digits at `text`, or -1 when one is not a digit.
int digits(const char* text, int width) {
  int n = 0;
  for (int i = 0; i < width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

// Whether the day exists in the (proleptic Gregorian) calendar.
bool calendar_day_exists(int year, int month, int day) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}
}  // namespace

bool xml_date_to_iso(const char* text, char out[11]) {
  if (std::strlen(text) == 10 && text[2] == '/' && text[5] == '/' &&
      calendar_day_exists(digits(text + 6, 4), digits(text + 3, 2), digits(text, 2))) {
    const char iso[11] = {text[6], text[7], text[8], text[9], '-', text[3], text[4], '-', text[0], text[1], '\0'};
    std::memcpy(out, iso, sizeof iso);
    return true;
  }
  std::memcpy(out, kMalformedDate, 11);
  return false;
}

void load_header(LoaderState& st, const Element& e, const Values& v) {
  diag::print<diag::Line::loading_header>();
  char dates[kMaxAttributes][11];
  const bool stored = store_single_row(st, db::insert_sql(*e.table).c_str(), e.table_name(),
                                       [&] { return item_key(e, v); },
                                       [&](db::Statement& insert) {
                                         bind_values(insert, e, v, dates);
                                         insert.integer(kLotParam, 0);  // no lot yet: the Lotto element sets it
                                       });
  if (!stored) return;
  st.in_root = true;
  if (std::strcmp(v[kLevel], "1.0") == 0)
    st.level = 1;
  else if (std::strcmp(v[kLevel], "2.0") == 0)
    st.level = 2;
}

}  // namespace vetrix::ingest
