// Tratte / Trt: the road sections of a level-2 network, one tpl_tratte row
// each, stored with its line when the road section's Geom ends (lines.cpp).
#include <memory>

#include "geo/blobs.hpp"
#include "ingest/handlers.hpp"
#include "ingest/problems.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
constexpr const char* kInsertRoadSection =
    "INSERT INTO tpl_tratte (id_tratta, codice_fermata_inizio, codice_fermata_fine, lunghezza_metri, geometry) "
    "VALUES (?, ?, ?, ?, ?)";
constexpr int kLineParam = 5;

// The kept values of the pending road section, as the element table reads them.
Values values_of(const PendingRoadSection& s) {
  Values v;
  for (int k = 0; k < 4; ++k) v.v[k] = s.values.text[k].c_str();
  return v;
}
}  // namespace

void load_road_sections_begin(LoaderState& st, const Element&, const Values&) {
  begin_section(st, diag::Line::loading_road_sections, {{&st.stmt_main, kInsertRoadSection}});
}

void load_road_section(LoaderState& st, const Element&, const Values& v) {
  auto road_section = std::make_unique<PendingRoadSection>();
  road_section->origin = origin_here(st);
  road_section->values.keep(v.v);
  st.cur_road_section = std::move(road_section);
}

void drop_pending_road_section(LoaderState& st) {
  if (!st.cur_road_section) return;
  const Element& e = element_of(Tag::road_section);
  note_not_stored(st, st.cur_road_section->origin, item_key(e, values_of(*st.cur_road_section)), e.table,
                  {"senza_geom", "Trt senza Geom"});
  st.cur_road_section.reset();
}

void store_road_section_with_line(LoaderState& st) {
  const PendingRoadSection& s = *st.cur_road_section;
  const Element& e = element_of(Tag::road_section);
  const Values v = values_of(s);
  char dates[kMaxAttributes][11];
  db::Statement& stmt = st.stmt_main;
  stmt.rebind();
  bind_values(stmt, e, v, dates);
  geo::Blob line = geo::encode_line_blob(s.line.points.get());
  stmt.blob_owned(kLineParam, line.data, line.size);
  // Stored or refused, the road section is done with: the next Trt is read afresh.
  store_row_of(st, s.origin, stmt, e.table, [&] { return item_key(e, v); });
  st.cur_road_section.reset();
}

void load_road_sections_end(LoaderState& st) { end_section(st, {&st.stmt_main}); }

}  // namespace vetrix::ingest
