// Lotto and its elements: standard lines, company lines, trips and their
// validity periods of one service lot, in one transaction per Lotto. The
// enclosing elements leave their codes in the LotContext ladder, from which
// the rows of the elements they enclose take their foreign keys.
#include <cstdio>
#include <cstring>
#include <string>

#include "ingest/attributes.hpp"
#include "context/diagnostics.hpp"
#include "ingest/elements.hpp"
#include "ingest/handlers.hpp"
#include "ingest/problems.hpp"
#include "ingest/ingest.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
namespace t = db::tables;
// The column the Lotto's code sets in the header row.
constexpr int kHeaderLotColumn = t::kHeader.param("id_lotto");

// The rungs of the LotContext ladder, from the outermost element down.
enum class Rung { body, line, company_line, op, subcontractor, trip };

// Resets the field of `from` and every field below it on the ladder.
void reset_from(LotContext& lot, Rung from) {
  switch (from) {
    case Rung::body:
      lot.body_id = -1;
      [[fallthrough]];
    case Rung::line:
      lot.line_code.reset();
      [[fallthrough]];
    case Rung::company_line:
      lot.company_line_code.reset();
      [[fallthrough]];
    case Rung::op:
      lot.operator_id = -1;
      [[fallthrough]];
    case Rung::subcontractor:
      lot.subcontractor_id = -1;
      [[fallthrough]];
    case Rung::trip:
      lot.trip_id = -1;
  }
}

// End tags of the lot's elements: reset their rung whenever a lot is open,
// even after a failure.
void end_rung(LoaderState& st, Rung rung) {
  if (st.lot) reset_from(*st.lot, rung);
}

// Binds the code of an enclosing element, or NULL when there is none: the
// NOT NULL constraint then refuses the row and reports the missing parent.
void bind_code(db::Statement& stmt, int index, const std::optional<std::string>& code) {
  if (code)
    stmt.text(index, code->c_str(), static_cast<int>(code->size()));
  else
    stmt.null(index);
}

// Ente, Gestore, Subappalto: keep the integer of `code` on the element's rung.
constexpr int kCode = 0;
void load_coded_rung(LoaderState& st, const Values& v, Rung rung, int32_t LotContext::*field) {
  reset_from(*st.lot, rung);
  (*st.lot).*field = to_int(v[kCode]);
}

// The values the handlers bind, by the columns they go to.
constexpr int kBodyParam = t::kStdLines.param("id_ente");  // Linea
constexpr int kLineName = 1, kLineDenom = 2;                 // Linea attributes
constexpr int kCompanyLineLineParam = t::kCompanyLines.param("sigla_linea");  // AzLinea
constexpr int kCompanyLineBodyParam = t::kCompanyLines.param("id_ente");
constexpr int kTripId = 0;  // Corsa attributes
constexpr int kTripCompanyLineParam = t::kTrips.param("codice_linea_aziendale");
constexpr int kTripOperatorParam = t::kTrips.param("id_azienda_gestione");
constexpr int kTripSubcontractorParam = t::kTrips.param("id_azienda_subappalto");
constexpr int kTripSafeIdParam = t::kTrips.param("safe_id");
constexpr int kPeriodTripParam = t::kPeriods.param("id_corsa");  // Periodo
}  // namespace

void load_lot_begin(LoaderState& st, const Element& e, const Values& v) {
  diag::print<diag::Line::loading_lot>();

  // The header's lot is set outside the lot's transaction and stays whatever
  // happens to the lot later.
  if (!store_single_row(st, db::update_sql(*e.table, kHeaderLotColumn).c_str(), e.table_name(),
                        [&] { return item_key(e, v); },
                        [&](db::Statement& update) { update.integer(1, to_int(v[kCode])); }))
    return;

  st.lot = std::make_unique<LotContext>();
  note_section_opened(st);
  open_transaction(st, {insert_of(st.stmt_main, Tag::trip), insert_of(st.stmt_periods, Tag::period),
                        insert_of(st.stmt_std_lines, Tag::line), insert_of(st.stmt_company_lines, Tag::company_line)});
}

void load_lot_end(LoaderState& st) {
  if (st.failed || !st.lot) return;
  // The lot record is released only once its rows are committed.
  if (commit_transaction(st, {&st.stmt_main, &st.stmt_periods, &st.stmt_std_lines, &st.stmt_company_lines}))
    st.lot.reset();
}

void load_body_begin(LoaderState& st, const Element&, const Values& v) {
  load_coded_rung(st, v, Rung::body, &LotContext::body_id);
}
void load_body_end(LoaderState& st) { end_rung(st, Rung::body); }

void load_line_begin(LoaderState& st, const Element& e, const Values& v) {
  LotContext& lot = *st.lot;
  reset_from(lot, Rung::line);
  lot.line_code = v[0];

  char dates[kMaxAttributes][11];
  db::Statement& stmt = st.stmt_std_lines;
  stmt.rebind();
  bind_values(stmt, e, v, dates);
  stmt.integer(kBodyParam, lot.body_id);
  // A refused line is named before the database's reason.
  const std::string preface = diag::format<diag::Id::refused_standard_line>(
      v[0], v[kLineName], v[kLineDenom], std::to_string(lot.body_id).c_str());
  store_row(st, stmt, e.table_name(), [&] { return item_key(e, v, {std::to_string(lot.body_id)}); }, preface.c_str());
}
void load_line_end(LoaderState& st) { end_rung(st, Rung::line); }

void load_company_line_begin(LoaderState& st, const Element& e, const Values& v) {
  LotContext& lot = *st.lot;
  reset_from(lot, Rung::company_line);
  lot.company_line_code = v[0];

  char dates[kMaxAttributes][11];
  db::Statement& stmt = st.stmt_company_lines;
  stmt.rebind();
  bind_values(stmt, e, v, dates);
  bind_code(stmt, kCompanyLineLineParam, lot.line_code);  // none outside a stored or refused Linea
  stmt.integer(kCompanyLineBodyParam, lot.body_id);
  store_row(st, stmt, e.table_name(), [&] { return item_key(e, v); });
}
void load_company_line_end(LoaderState& st) { end_rung(st, Rung::company_line); }

void load_operator_begin(LoaderState& st, const Element&, const Values& v) {
  load_coded_rung(st, v, Rung::op, &LotContext::operator_id);
}
void load_operator_end(LoaderState& st) { end_rung(st, Rung::op); }

void load_subcontract_begin(LoaderState& st, const Element&, const Values& v) {
  load_coded_rung(st, v, Rung::subcontractor, &LotContext::subcontractor_id);
}
void load_subcontract_end(LoaderState& st) { end_rung(st, Rung::subcontractor); }

void load_trip_begin(LoaderState& st, const Element& e, const Values& v) {
  LotContext& lot = *st.lot;
  lot.trip_id = to_int(v[kTripId]);

  char dates[kMaxAttributes][11];
  db::Statement& stmt = st.stmt_main;
  stmt.rebind();
  bind_values(stmt, e, v, dates);  // the trip's own public body, not the enclosing Ente
  bind_code(stmt, kTripCompanyLineParam, lot.company_line_code);  // none outside a stored or refused AzLinea
  stmt.integer(kTripOperatorParam, lot.operator_id);
  stmt.integer(kTripSubcontractorParam, lot.subcontractor_id);
  stmt.integer(kTripSafeIdParam, lot.next_safe_id++);
  store_row(st, stmt, e.table_name(), [&] { return item_key(e, v); });
}
void load_trip_end(LoaderState& st) { end_rung(st, Rung::trip); }

void load_period(LoaderState& st, const Element& e, const Values& v) {
  char dates[kMaxAttributes][11];
  db::Statement& stmt = st.stmt_periods;
  stmt.rebind();
  bind_values(stmt, e, v, dates);
  stmt.integer(kPeriodTripParam, st.lot->trip_id);  // -1 outside a Corsa: names no trip
  store_row(st, stmt, e.table_name(), [&] { return item_key(e, v, {std::to_string(st.lot->trip_id)}); });
}

}  // namespace vetrix::ingest
