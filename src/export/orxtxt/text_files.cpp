// The seven fixed-width text files of the OrxTxt directory: one descriptor
// per file (name, query, record layout), and the routine that writes any of
// them. The field conversions are in fields.cpp.
#include <cstdio>
#include <iterator>
#include <string>

#include "db/connection.hpp"
#include "db/db.hpp"
#include "context/diagnostics.hpp"
#include "export/orxtxt/exporters.hpp"
#include "files/output_file.hpp"
#include "context/progress.hpp"

namespace vetrix::exporter {

namespace {

// A text field on one line: a record is one line of the file, so a control
// character (a line break, a tab, C1's NEL) in a stored text is written as
// a space. Texts without one, nearly all, are passed through as they are;
// the view of a changed one lasts until the next call.
std::string_view one_line(std::string_view text) {
  static std::string scratch;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The length of the control character at `i`: 1 (C0, DEL), 2 (C1 as
  // UTF-8), 0 for anything else.
  const auto control_at = [&](std::size_t i) -> std::size_t {
    if (byte(i) < 0x20 || byte(i) == 0x7f) return 1;
    return byte(i) == 0xc2 && i + 1 < text.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9f ? 2 : 0;
  };
  std::size_t i = 0;
  while (i < text.size() && control_at(i) == 0) ++i;
  if (i == text.size()) return text;
  scratch.assign(text.data(), i);
  while (i < text.size()) {
    const std::size_t n = control_at(i);
    scratch += n ? ' ' : text[i];
    i += n ? n : 1;
  }
  return scratch;
}

// Run order and layouts. Positions run from the left; every record ends in
// CR LF.
const TextFile kTextFiles[] = {
    // Communication header, 74 bytes: company, received, protocol, start,
    // end, sender.
    {"QV_PROTO.TXT",
     "SELECT id_azienda, data_ricezione, nro_protocollo, "
     "data_inizio, data_fine, mittente "
     "FROM tpl_comunicazione",
     [](const db::Row& row, Record& r) {
       r.integer(row.integer(0), 4);
       r.date(row.text(1));
       r.integer(row.integer(2), 6);
       r.date(row.text(3));
       r.date(row.text(4));
       r.text(one_line(row.text(5)), 40);
     }},
    // Cadences, 74 bytes: company, cadence code, cadence name.
    {"QV_CADEN.TXT",
     "SELECT a.id_azienda, b.cadenza, b.denominazione "
     "FROM tpl_comunicazione AS a, tpl_cadenze AS b",
     [](const db::Row& row, Record& r) {
       r.integer(row.integer(0), 4);
       r.text(one_line(row.text(1)), 10);
       r.text(one_line(row.text(2)), 60);
     }},
    // Calendar dates, 42 bytes: company, date, note, cadence (the note comes
    // before the cadence).
    {"QV_CALEN.TXT",
     "SELECT a.id_azienda, b.data, b.cadenza, b.note "
     "FROM tpl_comunicazione AS a, tpl_calendario AS b",
     [](const db::Row& row, Record& r) {
       r.integer(row.integer(0), 4);
       r.date(row.text(1));
       r.text(one_line(row.text(3)), 20);
       r.text(one_line(row.text(2)), 10);
     }},
    // One record per trip, 229 bytes; route length and duration appear twice.
    {"QV_HDORA.TXT",
     "SELECT a.id_azienda, b.safe_id, b.codice_corsa_aziendale, "
     "b.id_ente, c.lunghezza_metri, d.durata_minuti, b.codice_linea_aziendale, "
     "b.verso, c.codice_percorso, c.denominazione "
     "FROM tpl_comunicazione AS a, tpl_corse AS b, tpl_percorsi AS c, "
     "tpl_corse_standard AS d "
     "WHERE b.id_corsa_standard = d.id_corsa_standard AND "
     "c.codice_percorso = d.codice_percorso "
     "ORDER BY b.safe_id",
     [](const db::Row& row, Record& r) {
       r.integer(row.integer(0), 4);
       r.integer(row.integer(1), 6);
       r.text(one_line(row.text(2)), 20);
       r.constant("          ");
       r.integer(row.integer(3), 4);
       r.constant("0000");
       r.real(row.real(4), 8);
       r.integer(row.integer(5), 4);
       r.real(row.real(4), 8);
       r.integer(row.integer(5), 4);
       r.text(one_line(row.text(6)), 10);
       r.direction(row.text(7));
       r.text(one_line(row.text(8)), 20);
       r.constant("000000");
       r.text(one_line(row.text(9)), 120);
     }},
    // Ids per trip, 22 bytes: company, trip, lot, operator, subcontractor.
    {"QV_EXTCOD.TXT",
     "SELECT a.id_azienda, b.safe_id, a.id_lotto, b.id_azienda_gestione, b.id_azienda_subappalto "
     "FROM tpl_comunicazione AS a, tpl_corse AS b "
     "ORDER BY b.safe_id",
     [](const db::Row& row, Record& r) {
       r.integer(row.integer(0), 4);
       r.integer(row.integer(1), 6);
       r.integer(row.integer(2), 4);
       r.integer(row.integer(3), 4);
       r.integer(row.integer(4), 4);
     }},
    // Validity periods, 37 bytes: company, trip, cadence, start, end,
    // exclusion flag.
    {"QV_PERIOD.TXT",
     "SELECT a.id_azienda, c.safe_id, b.cadenza, b.data_inizio, b.data_fine, b.periodo_esclusione "
     "FROM tpl_comunicazione AS a, tpl_periodi AS b, tpl_corse AS c "
     "WHERE b.id_corsa = c.id_corsa "
     "ORDER BY c.safe_id, b.data_inizio",
     [](const db::Row& row, Record& r) {
       r.integer(row.integer(0), 4);
       r.integer(row.integer(1), 6);
       r.text(one_line(row.text(2)), 10);
       r.date(row.text(3));
       r.date(row.text(4));
       r.flag(row.integer(5));
     }},
    // Stop-by-stop times, 139 bytes per stop of a trip; the standard trip's
    // times are offsets from the trip's departure, so the sums are clock
    // times.
    {"QV_DTORA.TXT",
     "SELECT a.id_azienda, b.safe_id, c.sub, c.codice_fermata, "
     "d.denominazione, d.ubicazione, c.progressiva_metri, "
     "(c.arrivo_minuti+b.partenza_minuti), "
     "(c.partenza_minuti+b.partenza_minuti), "
     "c.fermata_primaria, c.fermata_facoltativa, c.non_effettua_fermata "
     "FROM tpl_comunicazione AS a, tpl_corse AS b, "
     "tpl_corse_standard_orari AS c, tpl_fermate AS d "
     "WHERE b.id_corsa_standard = c.id_corsa_standard AND "
     "c.codice_fermata = d.codice_fermata "
     "ORDER BY b.safe_id, c.sub",
     [](const db::Row& row, Record& r) {
       r.integer(row.integer(0), 4);
       r.integer(row.integer(1), 6);
       r.integer(row.integer(2), 4);
       r.text(one_line(row.text(3)), 10);
       r.constant("0000000000000000");
       r.text(one_line(row.text(4)), 40);
       r.text(one_line(row.text(5)), 40);
       r.real(row.real(6), 8);
       r.clock(row.integer(7));
       r.clock(row.integer(8));
       r.flag(row.integer(9));
       r.flag(row.integer(10));
       r.flag(row.integer(11));
     }},
};

void report_write_failure(diag::Channel& diag, const std::string& path) {
  diag.say<diag::Id::cannot_write>(files::shown(path).c_str());
}

}  // namespace

List<TextFile> text_files() { return {kTextFiles, std::size(kTextFiles)}; }

bool export_text_file(RunContext& ctx, const char* dir, const TextFile& file) {
  files::OutputFile out;
  if (!out.open(std::string(dir) + "/" + file.name)) {
    ctx.diag.say<diag::Id::cannot_open>(files::shown(out.path()).c_str());
    return false;
  }
  diag::print<diag::Line::writing_file>(file.name);
  db::Statement query;
  if (!ctx.connection.prepare(query, file.query)) return false;
  Record record;
  bool written = true;
  const bool read = query.each_row([&](const db::Row& row) {
    if (ctx.records) ctx.records->record();
    record.clear();
    file.layout(row, record);
    return written = out.write(record.finish());
  });
  if (!written) {
    report_write_failure(ctx.diag, out.path());
    return false;
  }
  if (!read) return false;
  query.finalize();
  if (!out.commit()) {
    report_write_failure(ctx.diag, out.path());
    return false;
  }
  return true;
}

}  // namespace vetrix::exporter
