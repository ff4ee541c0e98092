// Tratte / Trt: the road sections of a level-2 network, one tpl_tratte row
// each, stored with its line when the road section's Geom ends (lines.cpp).
#include <memory>

#include "geo/blobs.hpp"
#include "ingest/handlers.hpp"
#include "ingest/problems.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
constexpr int kLineParam = db::tables::kRoadSections.param("geometry");
}  // namespace

void load_road_sections_begin(LoaderState& st, const Element&, const Values&) {
  begin_section(st, diag::Line::loading_road_sections, {insert_of(st.stmt_main, Tag::road_section)});
}

void load_road_section(LoaderState& st, const Element& e, const Values& v) {
  auto road_section = std::make_unique<PendingRoadSection>();
  road_section->origin = origin_here(st);
  road_section->values.keep(v.v, e.attribute_count);
  st.cur_road_section = std::move(road_section);
}

void drop_pending_road_section(LoaderState& st) {
  if (!st.cur_road_section) return;
  const Element& e = element_of(Tag::road_section);
  const PendingRoadSection& s = *st.cur_road_section;
  note_not_stored(st, s.origin, item_key(e, values_of(s.values)), e.table_name(), {diag::code_of(diag::Code::without_line), diag::text_of(diag::Id::row_section_without_line)});
  st.cur_road_section.reset();
}

void store_road_section_with_line(LoaderState& st) {
  const PendingRoadSection& s = *st.cur_road_section;
  const Element& e = element_of(Tag::road_section);
  const Values v = values_of(s.values);
  char dates[kMaxAttributes][11];
  db::Statement& stmt = st.stmt_main;
  stmt.rebind();
  bind_values(stmt, e, v, dates);
  geo::Blob line = geo::encode_line_blob(s.line.points.get());
  stmt.blob_owned(kLineParam, line.data, line.size);
  // Stored or refused, the road section is done with: the next Trt is read afresh.
  store_row_of(st, s.origin, stmt, e.table_name(), [&] { return item_key(e, v); });
  st.cur_road_section.reset();
}

void load_road_sections_end(LoaderState& st) { end_section(st, {&st.stmt_main}); }

}  // namespace vetrix::ingest
