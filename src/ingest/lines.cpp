// Geom / Pt: the line of the item being read, for both document levels. At
// level 2 a Geom belongs to the current road section of a Tratte, at level 1
// to the current route; the point handling is the same, only the row stored
// when the Geom ends differs. Where a Geom or Pt may stand is decided by the
// reader (reader.cpp).
#include "geo/blobs.hpp"
#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"

namespace vetrix::ingest {

namespace {
constexpr int kX = 0, kY = 1;  // the attributes of a Pt
}  // namespace

PendingLine* current_line(LoaderState& st, bool* in_scope) {
  if (st.level == 1) {
    *in_scope = true;
    return st.cur_route ? &st.cur_route->line : nullptr;
  }
  *in_scope = st.open_section == &element_of(Tag::road_sections);
  return st.cur_road_section ? &st.cur_road_section->line : nullptr;
}

void load_geometry_begin(LoaderState& st, const Element&, const Values&) {
  bool in_scope;
  current_line(st, &in_scope)->points = geo::new_dynamic_line();
}

void load_geometry_point(LoaderState& st, const Element&, const Values& v) {
  bool in_scope;
  geo::add_offset_point(current_line(st, &in_scope)->points.get(), to_real(v[kX]), to_real(v[kY]));
}

void load_geometry_end(LoaderState& st) {
  if (st.level == 1)
    store_route_with_line(st);
  else
    store_road_section_with_line(st);
}

}  // namespace vetrix::ingest
