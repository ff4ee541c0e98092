// Geom / Pt: the line of the item being read, for both document levels. At
// level 2 a Geom belongs to the current section of a Tratte, at level 1 to
// the current route; the checks and the point handling are the same, only
// the row stored when the Geom ends differs.
#include "geo/blobs.hpp"
#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"

namespace vetrix::ingest {

namespace {

// What a Geom or Pt extends in the current state of the parse.
struct LineTarget {
  bool in_scope;                 // false: the element is not read (a route's Geom at level 2)
  PendingLine* line;             // null when there is no current item to own a line
  void (*store)(LoaderState&);   // stores the owner's row with its finished line
};

LineTarget line_target(LoaderState& st) {
  if (st.level == 1) return {true, st.cur_route ? &st.cur_route->line : nullptr, store_route_with_line};
  return {st.in_sections, st.cur_section ? &st.cur_section->line : nullptr, store_section_with_line};
}

}  // namespace

void load_geometry_begin(LoaderState& st, Attributes attrs) {
  if (st.failed) return;
  const LineTarget target = line_target(st);
  if (!target.in_scope) return;
  // pts is required but never compared with the points that follow.
  static const char* const kNames[] = {"pts"};
  const char* v[1];
  if (!target.line) {
    st.failed = true;
    return;
  }
  if (!require_attributes(st, attrs, kNames, v)) return;
  target.line->points = geo::new_dynamic_line();
}

void load_geometry_point(LoaderState& st, Attributes attrs) {
  if (st.failed) return;
  const LineTarget target = line_target(st);
  if (!target.in_scope || !target.line) return;
  static const char* const kNames[] = {"x", "y"};
  enum { kX, kY };
  const char* v[2];
  if (!require_attributes(st, attrs, kNames, v)) return;
  // A Pt directly under its item, before the Geom, has no list to join:
  // reported, not dropped quietly.
  if (!target.line->points) {
    st.failed = true;
    return;
  }
  geo::add_offset_point(target.line->points.get(), to_real(v[kX]), to_real(v[kY]));
}

void load_geometry_end(LoaderState& st) {
  if (st.failed || !st.section_open()) return;
  const LineTarget target = line_target(st);
  if (!target.in_scope) return;
  if (!target.line || !target.line->points) {
    st.failed = true;
    return;
  }
  target.store(st);
}

}  // namespace vetrix::ingest
