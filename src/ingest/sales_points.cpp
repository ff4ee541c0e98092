// Rivendite / Riv: the ticket sales points, one tpl_rivendite row each with
// its point; a repeated code replaces the earlier row.
#include "ingest/handlers.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
constexpr int kCode = 0;  // the attribute that identifies a sales point
}  // namespace

void load_sales_points_begin(LoaderState& st, const Element&, const Values&) {
  begin_section(st, diag::Line::loading_sales_points,
                {insert_of(st.stmt_main, Tag::sales_point, db::OnConflict::replace)});
}

void load_sales_point(LoaderState& st, const Element& e, const Values& v) {
  if (!store_item(st, e, st.stmt_main, v)) return;
  // A repeated code replaces the earlier sales point, which is then no longer in the database.
  auto [earlier, first] = st.sales_points.try_emplace(v[kCode], origin_here(st));
  if (first) return;
  note_not_stored(st, earlier->second, item_key(e, v), e.table_name(),
                  {diag::code_of(diag::Code::sales_point_replaced), diag::format<diag::Id::row_sales_point_replaced>(here(st).line)});
  earlier->second = origin_here(st);
}

void load_sales_points_end(LoaderState& st) { end_section(st, {&st.stmt_main}); }

}  // namespace vetrix::ingest
