// Lotto and its elements: standard lines, company lines, trips and their
// validity periods of one service lot, in one transaction per Lotto. The
// enclosing elements leave their codes in the LotContext ladder, from which
// the rows of the elements they enclose take their foreign keys.
#include <cstdio>
#include <cstring>
#include <string>

#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"
#include "ingest/problems.hpp"
#include "ingest/ingest.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
constexpr const char* kUpdateHeaderLot = "UPDATE tpl_comunicazione SET id_lotto = ?";
constexpr const char* kInsertTrip =
    "INSERT INTO tpl_corse (id_corsa, codice_corsa_aziendale, codice_linea_aziendale, verso, id_corsa_standard, "
    "partenza_minuti, id_azienda_gestione, id_azienda_subappalto, id_ente, safe_id) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertPeriod =
    "INSERT INTO tpl_periodi (id_corsa, data_inizio, data_fine, cadenza, periodo_esclusione) VALUES (?, ?, ?, ?, ?)";
constexpr const char* kInsertStdLine =
    "INSERT INTO tpl_linee_standard (sigla_linea, denominazione, descrizione_percorso, id_ente) VALUES (?, ?, ?, ?)";
constexpr const char* kInsertCompanyLine =
    "INSERT INTO tpl_linee_aziendali (codice_linea_aziendale, sigla_linea, id_ente) VALUES (?, ?, ?)";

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

// Guard of the elements inside a lot: outside a Lotto, or after a failure,
// they are ignored.
bool in_open_lot(const LoaderState& st) { return !st.failed && st.lot; }

// A row element outside a Lotto reaches no table: reported as not stored.
void note_outside_lot(LoaderState& st, Attributes attrs, const char* key_attribute, const char* table) {
  if (st.report && !st.failed && !st.lot) note_not_stored(st, attribute_key(attrs, key_attribute), table, "outside a Lotto");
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
void load_coded_rung(LoaderState& st, Attributes attrs, Rung rung, int32_t LotContext::*field) {
  if (!in_open_lot(st)) return;
  static const char* const kNames[] = {"code", "name"};
  enum { kCode, kName };
  const char* v[2];
  if (!require_attributes(st, attrs, kNames, v)) return;
  reset_from(*st.lot, rung);
  (*st.lot).*field = to_int(v[kCode]);
}

// Departure HH:MM in minutes after midnight: the first two bytes are the
// hours, the text from the fourth byte on the minutes. The caller has checked
// the length; the separator is not examined and there is no range test.
int departure_minutes(const char* hhmm) {
  const char hours[3] = {hhmm[0], hhmm[1], '\0'};
  return to_int(hours) * 60 + to_int(hhmm + 3);
}
}  // namespace

void load_lot_begin(LoaderState& st, Attributes attrs) {
  if (st.failed) return;
  if (!st.in_root) {
    st.failed = true;
    return;
  }
  static const char* const kNames[] = {"code", "name"};
  enum { kCode, kName };
  const char* v[2];
  if (!require_attributes(st, attrs, kNames, v)) return;
  std::fputs("\talimentazione tavole TPL_CORSE / TPL_PERIODI ...\n", stdout);

  // The header's lot is set outside the lot's transaction and stays whatever
  // happens to the lot later.
  const int lot_id = to_int(v[kCode]);
  const auto key = [&] { return key_of({{"code", v[kCode]}}); };
  if (!store_single_row(st, kUpdateHeaderLot, "tpl_comunicazione", key,
                        [&](db::Statement& update) { update.integer(1, lot_id); }))
    return;

  st.lot = std::make_unique<LotContext>();
  note_section_opened(st);
  open_transaction(st, {{&st.stmt_main, kInsertTrip},
                        {&st.stmt_periods, kInsertPeriod},
                        {&st.stmt_std_lines, kInsertStdLine},
                        {&st.stmt_company_lines, kInsertCompanyLine}});
}

void load_lot_end(LoaderState& st) {
  if (st.failed || !st.lot) return;
  // The lot record is released only once its rows are committed.
  if (commit_transaction(st, {&st.stmt_main, &st.stmt_periods, &st.stmt_std_lines, &st.stmt_company_lines}))
    st.lot.reset();
}

void load_body_begin(LoaderState& st, Attributes attrs) {
  load_coded_rung(st, attrs, Rung::body, &LotContext::body_id);
}
void load_body_end(LoaderState& st) { end_rung(st, Rung::body); }

void load_line_begin(LoaderState& st, Attributes attrs) {
  if (!in_open_lot(st) || !st.stmt_std_lines) {
    note_outside_lot(st, attrs, "sigla", "tpl_linee_standard");
    return;
  }
  static const char* const kNames[] = {"sigla", "name", "denom"};
  enum { kSigla, kName, kDenom };
  const char* v[3];
  if (!require_attributes(st, attrs, kNames, v)) return;
  LotContext& lot = *st.lot;
  reset_from(lot, Rung::line);
  lot.line_code = v[kSigla];

  db::Statement& stmt = st.stmt_std_lines;
  stmt.rebind();
  stmt.text(1, v[kSigla]);
  stmt.text(2, v[kName]);
  stmt.text(3, v[kDenom]);
  stmt.integer(4, lot.body_id);
  // A refused line is named before the database's reason.
  const std::string preface = std::string("<") + v[kSigla] + "><" + v[kName] + "><" + v[kDenom] + "> " +
                              std::to_string(lot.body_id);
  store_row(st, stmt, "tpl_linee_standard",
            [&] { return key_of({{"sigla", v[kSigla]}, {"ente", std::to_string(lot.body_id)}}); }, preface.c_str());
}
void load_line_end(LoaderState& st) { end_rung(st, Rung::line); }

void load_company_line_begin(LoaderState& st, Attributes attrs) {
  if (!in_open_lot(st) || !st.stmt_company_lines) {
    note_outside_lot(st, attrs, "sigla", "tpl_linee_aziendali");
    return;
  }
  static const char* const kNames[] = {"sigla"};
  enum { kSigla };
  const char* v[1];
  if (!require_attributes(st, attrs, kNames, v)) return;
  LotContext& lot = *st.lot;
  reset_from(lot, Rung::company_line);
  lot.company_line_code = v[kSigla];

  db::Statement& stmt = st.stmt_company_lines;
  stmt.rebind();
  stmt.text(1, v[kSigla]);
  bind_code(stmt, 2, lot.line_code);  // none outside a stored or refused Linea
  stmt.integer(3, lot.body_id);
  store_row(st, stmt, "tpl_linee_aziendali", [&] { return key_of({{"sigla", v[kSigla]}}); });
}
void load_company_line_end(LoaderState& st) { end_rung(st, Rung::company_line); }

void load_operator_begin(LoaderState& st, Attributes attrs) {
  load_coded_rung(st, attrs, Rung::op, &LotContext::operator_id);
}
void load_operator_end(LoaderState& st) { end_rung(st, Rung::op); }

void load_subcontract_begin(LoaderState& st, Attributes attrs) {
  load_coded_rung(st, attrs, Rung::subcontractor, &LotContext::subcontractor_id);
}
void load_subcontract_end(LoaderState& st) { end_rung(st, Rung::subcontractor); }

void load_trip_begin(LoaderState& st, Attributes attrs) {
  if (!in_open_lot(st) || !st.stmt_main) {
    note_outside_lot(st, attrs, "id", "tpl_corse");
    return;
  }
  static const char* const kNames[] = {"id", "v", "code", "idStd", "parte", "enteCode", "enteName"};
  enum { kId, kVerso, kCode, kIdStd, kParte, kEnteCode, kEnteName };
  const char* v[7];
  if (!require_attributes(st, attrs, kNames, v)) return;
  if (std::strlen(v[kParte]) != 5) {
    st.failed = true;
    return;
  }
  LotContext& lot = *st.lot;
  lot.trip_id = to_int(v[kId]);

  db::Statement& stmt = st.stmt_main;
  stmt.rebind();
  stmt.integer(1, lot.trip_id);
  stmt.text_or_null(2, v[kCode]);
  bind_code(stmt, 3, lot.company_line_code);  // none outside a stored or refused AzLinea
  stmt.text(4, v[kVerso]);
  stmt.integer(5, to_int(v[kIdStd]));
  stmt.integer(6, departure_minutes(v[kParte]));
  stmt.integer(7, lot.operator_id);
  stmt.integer(8, lot.subcontractor_id);
  stmt.integer(9, to_int(v[kEnteCode]));  // the trip's own public body, not the enclosing Ente
  stmt.integer(10, lot.next_safe_id++);
  store_row(st, stmt, "tpl_corse", [&] { return key_of({{"id", v[kId]}}); });
}
void load_trip_end(LoaderState& st) { end_rung(st, Rung::trip); }

void load_period(LoaderState& st, Attributes attrs) {
  if (!in_open_lot(st) || !st.stmt_periods) {
    note_outside_lot(st, attrs, "inizio", "tpl_periodi");
    return;
  }
  static const char* const kNames[] = {"inizio", "fine", "code", "excl"};
  enum { kInizio, kFine, kCode, kExcl };
  const char* v[4];
  if (!require_attributes(st, attrs, kNames, v)) return;
  char start[11], end[11];
  xml_date_to_iso(v[kInizio], start);
  xml_date_to_iso(v[kFine], end);

  db::Statement& stmt = st.stmt_periods;
  stmt.rebind();
  stmt.integer(1, st.lot->trip_id);  // -1 outside a Corsa: names no trip
  stmt.text(2, start);
  stmt.text(3, end);
  stmt.text(4, v[kCode]);
  stmt.integer(5, to_flag(v[kExcl]));
  store_row(st, stmt, "tpl_periodi", [&] {
    return key_of({{"id", std::to_string(st.lot->trip_id)}, {"inizio", v[kInizio]}, {"fine", v[kFine]},
                   {"code", v[kCode]}});
  });
}

}  // namespace vetrix::ingest
