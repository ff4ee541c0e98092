// Tratte / Trt: the sections of road of a level-2 network, one tpl_tratte row
// each, stored with its line when the section's Geom ends (lines.cpp).
#include <memory>

#include "geo/blobs.hpp"
#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"
#include "ingest/problems.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
constexpr const char* kSectionsProgress = "\talimentazione tavole TPL_TRATTE ...\n";
constexpr const char* kInsertSection =
    "INSERT INTO tpl_tratte (id_tratta, codice_fermata_inizio, codice_fermata_fine, lunghezza_metri, geometry) "
    "VALUES (?, ?, ?, ?, ?)";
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
    note_dropped_section(st);
    if (st.report) note_not_stored(st, attribute_key(attrs, "id"), "tpl_tratte", "Trt after a Trt without Geom");
    return;
  }
  static const char* const kNames[] = {"id", "fmIni", "fmFin", "metri"};
  enum { kId, kFmIni, kFmFin, kMetri };
  const char* v[4];
  if (!require_attributes(st, attrs, kNames, v)) return;
  auto section = std::make_unique<PendingSection>();
  section->origin = origin_here(st);
  section->id = to_int(v[kId]);
  section->from_stop = v[kFmIni];
  section->to_stop = v[kFmFin];
  section->length_m = to_real(v[kMetri]);
  st.cur_section = std::move(section);
}

void note_dropped_section(LoaderState& st) {
  if (!st.cur_section) return;
  note_not_stored(st, st.cur_section->origin, key_of({{"id", std::to_string(st.cur_section->id)}}), "tpl_tratte",
                  "Trt without Geom");
  st.cur_section.reset();
}

void store_section_with_line(LoaderState& st) {
  const PendingSection& s = *st.cur_section;
  geo::Blob line = geo::encode_line_blob(s.line.points.get());
  db::Statement& stmt = st.stmt_main;
  stmt.rebind();
  stmt.integer(1, s.id);
  stmt.text(2, s.from_stop);
  stmt.text(3, s.to_stop);
  stmt.real(4, s.length_m);
  stmt.blob_owned(5, line.data, line.size);
  // Stored or refused, the section is done with: the next Trt is read afresh.
  store_row_of(st, s.origin, stmt, "tpl_tratte", [&] { return key_of({{"id", std::to_string(s.id)}}); });
  st.cur_section.reset();
}

void load_sections_end(LoaderState& st) { end_section(st, st.in_sections, {&st.stmt_main}); }

}  // namespace vetrix::ingest
