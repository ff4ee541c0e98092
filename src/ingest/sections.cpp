// Tratte / Trt: the sections of a level-2 network, one tpl_tratte row each,
// stored with its line when the section's Geom ends. Also the Geom / Pt
// handlers, which at level 1 hand over to the route branch in routes.cpp.
#include <memory>

#include "ingest/attributes.hpp"
#include "geo/blobs.hpp"
#include "ingest/handlers.hpp"
#include "ingest/section.hpp"

namespace vetrix::ingest {

namespace {
constexpr const char* kSectionsProgress = "\talimentazione tavole TPL_TRATTE ...\n";
constexpr const char* kInsertSection =
    "INSERT INTO tpl_tratte (id_tratta, codice_fermata_inizio, codice_fermata_fine, lunghezza_metri, geometry) "
    "VALUES (?, ?, ?, ?, ?)";

// Binds and steps the pending section's row; the section is released once stored.
void store_section(LoaderState& st) {
  const PendingSection& s = *st.cur_section;
  geo::Blob line = geo::encode_line_blob(s.points.get());
  st.stmt_main.rebind();
  st.stmt_main.integer(1, s.id);
  st.stmt_main.text(2, s.from_stop.c_str(), static_cast<int>(s.from_stop.size()));
  st.stmt_main.text(3, s.to_stop.c_str(), static_cast<int>(s.to_stop.size()));
  st.stmt_main.real(4, s.length_m);
  st.stmt_main.blob_owned(5, line.data, line.size);
  if (store_row(st, st.stmt_main)) st.cur_section.reset();
}
}  // namespace

void load_sections_begin(LoaderState& st) {
  begin_section(st, st.in_sections, kSectionsProgress, {{&st.stmt_main, kInsertSection}});
}

void load_section(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_sections, st.stmt_main)) return;
  if (st.level != 2) {
    st.failed = true;
    return;
  }
  // The previous Trt never had a Geom: it is dropped, and this Trt is not read.
  if (st.cur_section) {
    st.cur_section.reset();
    return;
  }
  static const char* const kNames[] = {"id", "fmIni", "fmFin", "metri"};
  const char* v[4];
  if (!collect_attributes(attrs, kNames, v)) {
    fail_and_drop(st, st.stmt_main);
    return;
  }
  auto section = std::make_unique<PendingSection>();
  section->id = to_int(v[0]);
  section->from_stop = v[1];
  section->to_stop = v[2];
  section->length_m = to_real(v[3]);
  st.cur_section = std::move(section);
}

void load_sections_end(LoaderState& st) {
  end_section(st, st.in_sections, {&st.stmt_main});
}

void load_geometry_begin(LoaderState& st, Attributes attrs) {
  if (st.failed) return;
  if (st.level == 1) {
    load_route_geometry_begin(st, attrs);
    return;
  }
  if (!st.in_sections) return;  // a route's Geom in a level-2 document
  static const char* const kNames[] = {"pts"};
  const char* v[1];
  if (!st.cur_section || !collect_attributes(attrs, kNames, v)) {
    st.failed = true;
    return;
  }
  st.cur_section->declared_points = to_int(v[0]);
  st.cur_section->points = geo::new_dynamic_line();
}

void load_geometry_point(LoaderState& st, Attributes attrs) {
  if (st.failed) return;
  if (st.level == 1) {
    load_route_geometry_point(st, attrs);
    return;
  }
  if (!st.in_sections || !st.cur_section) return;
  static const char* const kNames[] = {"x", "y"};
  const char* v[2];
  // A Pt directly under its Trt, before the Geom, has no list to join: reported, not dropped quietly.
  if (!collect_attributes(attrs, kNames, v) || !st.cur_section->points) {
    st.failed = true;
    return;
  }
  geo::add_offset_point(st.cur_section->points.get(), to_real(v[0]), to_real(v[1]));
}

void load_geometry_end(LoaderState& st) {
  if (st.level == 1) {
    load_route_geometry_end(st);
    return;
  }
  if (st.failed || !st.stmt_main || !st.in_sections) return;
  if (!st.cur_section || !st.cur_section->points) {
    fail_and_drop(st, st.stmt_main);
    return;
  }
  store_section(st);
}

}  // namespace vetrix::ingest
