// Calendario / Kal: the dates of each cadence, one tpl_calendario row each,
// the day-first document date stored as YYYY-MM-DD.
#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"
#include "ingest/ingest.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
constexpr const char* kInsertCalendarDay = "INSERT INTO tpl_calendario (data, cadenza, note) VALUES (?, ?, ?)";
}  // namespace

void load_calendar_begin(LoaderState& st) {
  begin_section(st, st.in_calendar, "\talimentazione tavola TPL_CALENDARIO ...\n",
                {{&st.stmt_main, kInsertCalendarDay}});
}

void load_calendar_day(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_calendar, st.stmt_main)) return;
  static const char* const kNames[] = {"data", "code", "note"};
  enum { kData, kCode, kNote };
  const char* v[3];
  if (!require_attributes(st, attrs, kNames, v)) return;
  char date[11];  // bound by reference: store_row clears the binding before it goes
  xml_date_to_iso(v[kData], date);
  db::Statement& stmt = st.stmt_main;
  stmt.rebind();
  stmt.text(1, date);
  stmt.text(2, v[kCode]);
  stmt.text_or_null(3, v[kNote]);
  store_row(st, stmt, "tpl_calendario", [&] { return key_of({{"data", v[kData]}, {"code", v[kCode]}}); });
}

void load_calendar_end(LoaderState& st) { end_section(st, st.in_calendar, {&st.stmt_main}); }

}  // namespace vetrix::ingest
