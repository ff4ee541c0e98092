// Rivendite / Riv: the ticket sales points, one tpl_rivendite row each with
// its point; a repeated code replaces the earlier row.
#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"
#include "ingest/point_blob.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
constexpr const char* kInsertSalesPoint =
    "INSERT OR REPLACE INTO tpl_rivendite (codice_rivendita, denominazione, ragione_sociale, ubicazione, "
    "chiusura, geometry) VALUES (?, ?, ?, ?, ?, ?)";
}  // namespace

void load_sales_points_begin(LoaderState& st) {
  begin_section(st, st.in_sales_points, "\talimentazione tavola TPL_RIVENDITE ...\n",
                {{&st.stmt_main, kInsertSalesPoint}});
}

void load_sales_point(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_sales_points, st.stmt_main)) return;
  static const char* const kNames[] = {"code", "name", "ragsoc", "ubic", "chiuso", "x", "y"};
  enum { kCode, kName, kRagsoc, kUbic, kChiuso, kX, kY };
  const char* v[7];
  if (!require_attributes(st, attrs, kNames, v)) return;
  db::Statement& stmt = st.stmt_main;
  stmt.rebind();
  stmt.text(1, v[kCode]);
  stmt.text(2, v[kName]);
  stmt.text_or_null(3, v[kRagsoc]);
  stmt.text_or_null(4, v[kUbic]);
  stmt.text_or_null(5, v[kChiuso]);
  bind_point(stmt, 6, v[kX], v[kY]);
  if (!store_row(st, stmt, "tpl_rivendite", [&] { return key_of({{"code", v[kCode]}}); }) || !st.report) return;
  // A repeated code replaces the earlier sales point, which is then no longer in the database.
  auto [earlier, first] = st.sales_points.try_emplace(v[kCode], origin_here(st));
  if (first) return;
  const std::string why = "replaced by the sales point at line " + std::to_string(here(st).line);
  note_not_stored(st, earlier->second, key_of({{"code", v[kCode]}}), "tpl_rivendite", why.c_str());
  earlier->second = origin_here(st);
}

void load_sales_points_end(LoaderState& st) { end_section(st, st.in_sales_points, {&st.stmt_main}); }

}  // namespace vetrix::ingest
