// The seven fixed-width text files of the OrxTxt directory. One routine runs
// a file's query and writes one record per row; each file adds the writer
// that lays out its record.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "export/exporters.hpp"
#include "report/progress.hpp"

namespace vetrix::exporter {

namespace {

constexpr int kMinutesPerDay = 1440;

// Appends a printf-formatted text to `out`, however long it turns out.
__attribute__((format(printf, 2, 3))) void append_format(std::string& out, const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (size > 0) {
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(size) + 1);
    std::vsnprintf(&out[start], static_cast<std::size_t>(size) + 1, format, again);
    out.resize(start + static_cast<std::size_t>(size));
  }
  va_end(again);
}

// One record being laid out, field by field from the left; ended by CR LF.
class Record {
 public:
  void clear() { bytes_.clear(); }
  // Decimal, zero-padded to `width`; a wider value is written whole.
  void integer(sqlite3_int64 value, int width) {
    append_format(bytes_, "%0*lld", width, static_cast<long long>(value));
  }
  // Rounded to a whole number, zero-padded to `width`; a wider value is written whole.
  void real(double value, int width) { append_format(bytes_, "%0*.0f", width, value); }
  // Cut to `width` bytes without splitting a UTF-8 character, then padded with blanks to `width`.
  void text(std::string_view value, std::size_t width) {
    const std::size_t kept = utf8_cut_length(value.data(), value.size(), width);
    bytes_.append(value.data(), kept);
    bytes_.append(width - kept, ' ');
  }
  void date(std::string_view iso) { bytes_ += iso_date_to_compact(std::string(iso).c_str()); }
  // Minutes after midnight as HHMM, taken modulo one day; C's truncating
  // remainder keeps a negative sum negative.
  void clock(sqlite3_int64 minutes) {
    const sqlite3_int64 m = minutes % kMinutesPerDay;
    integer(m / 60 * 100 + m % 60, 4);
  }
  void flag(sqlite3_int64 value) { bytes_ += value != 0 ? '1' : '0'; }
  // The first character of the text in one byte, blank when empty (or when
  // that character takes more than one byte).
  void direction(std::string_view value) { text(value, 1); }
  void constant(const char* characters) { bytes_ += characters; }
  // The finished record with its line end.
  const std::string& finish() {
    bytes_ += "\r\n";
    return bytes_;
  }

 private:
  std::string bytes_;
};


// An output file opened for binary writing; closed at scope exit when
// close() was not called.
class OutputFile {
 public:
  ~OutputFile() {
    if (file_) std::fclose(file_);
  }
  bool open(const std::string& path) { return (file_ = std::fopen(path.c_str(), "wb")) != nullptr; }
  bool write(const std::string& bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size(); }
  // Closes the file; false when buffered records could not be written out.
  bool close() {
    const int rc = std::fclose(file_);
    file_ = nullptr;
    return rc == 0;
  }

 private:
  std::FILE* file_ = nullptr;
};

using RecordWriter = void (*)(const db::Row& row, Record& record);

// A text file: its name in the directory, its query and its record layout.
struct TextFile {
  const char* name;
  const char* query;
  RecordWriter write;
};

void report_write_failure(const std::string& path) {
  std::fprintf(stderr, "impossibile scrivere '%s'\n", path.c_str());
}

// Writes "<dir>/<name>": one record per row of the query, streamed. Returns 1
// when every record reached the file, 0 after printing why not.
int export_text_file(sqlite3* db, const char* dir, const TextFile& file) {
  const std::string path = std::string(dir) + "/" + file.name;
  OutputFile out;
  if (!out.open(path)) {
    std::fprintf(stderr, "impossibile aprire '%s'\n", path.c_str());
    return 0;
  }
  std::printf("\tgenerazione %s\n", file.name);
  db::Statement query;
  if (!query.prepare(db, file.query)) return 0;
  Record record;
  bool written = true;
  const bool read = query.each_row([&](const db::Row& row) {
    report::progress::record();
    record.clear();
    file.write(row, record);
    return written = out.write(record.finish());
  });
  if (!written) {
    report_write_failure(path);
    return 0;
  }
  if (!read) return 0;
  query.finalize();
  if (!out.close()) {
    report_write_failure(path);
    return 0;
  }
  return 1;
}

// QV_PROTO.TXT, 74 bytes: company, received, protocol, start, end, sender.
constexpr const char* kProtocolQuery =
    "SELECT id_azienda, data_ricezione, nro_protocollo, "
    "data_inizio, data_fine, mittente "
    "FROM tpl_comunicazione";
void write_protocol(const db::Row& row, Record& r) {
  r.integer(row.integer(0), 4);
  r.date(row.text(1));
  r.integer(row.integer(2), 6);
  r.date(row.text(3));
  r.date(row.text(4));
  r.text(row.text(5), 40);
}

// QV_CADEN.TXT, 74 bytes: company, cadence code, cadence name.
constexpr const char* kCadencesQuery =
    "SELECT a.id_azienda, b.cadenza, b.denominazione "
    "FROM tpl_comunicazione AS a, tpl_cadenze AS b";
void write_cadence(const db::Row& row, Record& r) {
  r.integer(row.integer(0), 4);
  r.text(row.text(1), 10);
  r.text(row.text(2), 60);
}

// QV_CALEN.TXT, 42 bytes: company, date, note, cadence (note before cadence).
constexpr const char* kCalendarQuery =
    "SELECT a.id_azienda, b.data, b.cadenza, b.note "
    "FROM tpl_comunicazione AS a, tpl_calendario AS b";
void write_calendar_day(const db::Row& row, Record& r) {
  r.integer(row.integer(0), 4);
  r.date(row.text(1));
  r.text(row.text(3), 20);
  r.text(row.text(2), 10);
}

// QV_HDORA.TXT, 229 bytes per trip; route length and duration appear twice.
constexpr const char* kTripHeadersQuery =
    "SELECT a.id_azienda, b.safe_id, b.codice_corsa_aziendale, "
    "b.id_ente, c.lunghezza_metri, d.durata_minuti, b.codice_linea_aziendale, "
    "b.verso, c.codice_percorso, c.denominazione "
    "FROM tpl_comunicazione AS a, tpl_corse AS b, tpl_percorsi AS c, "
    "tpl_corse_standard AS d "
    "WHERE b.id_corsa_standard = d.id_corsa_standard AND "
    "c.codice_percorso = d.codice_percorso "
    "ORDER BY b.safe_id";
void write_trip_header(const db::Row& row, Record& r) {
  r.integer(row.integer(0), 4);
  r.integer(row.integer(1), 6);
  r.text(row.text(2), 20);
  r.constant("          ");
  r.integer(row.integer(3), 4);
  r.constant("0000");
  r.real(row.real(4), 8);
  r.integer(row.integer(5), 4);
  r.real(row.real(4), 8);
  r.integer(row.integer(5), 4);
  r.text(row.text(6), 10);
  r.direction(row.text(7));
  r.text(row.text(8), 20);
  r.constant("000000");
  r.text(row.text(9), 120);
}

// QV_EXTCOD.TXT, 22 bytes per trip: company, trip, lot, operator, subcontractor.
constexpr const char* kTripCodesQuery =
    "SELECT a.id_azienda, b.safe_id, a.id_lotto, b.id_azienda_gestione, b.id_azienda_subappalto "
    "FROM tpl_comunicazione AS a, tpl_corse AS b "
    "ORDER BY b.safe_id";
void write_trip_codes(const db::Row& row, Record& r) {
  r.integer(row.integer(0), 4);
  r.integer(row.integer(1), 6);
  r.integer(row.integer(2), 4);
  r.integer(row.integer(3), 4);
  r.integer(row.integer(4), 4);
}

// QV_PERIOD.TXT, 37 bytes: company, trip, cadence, start, end, exclusion flag.
constexpr const char* kPeriodsQuery =
    "SELECT a.id_azienda, c.safe_id, b.cadenza, b.data_inizio, b.data_fine, b.periodo_esclusione "
    "FROM tpl_comunicazione AS a, tpl_periodi AS b, tpl_corse AS c "
    "WHERE b.id_corsa = c.id_corsa "
    "ORDER BY c.safe_id, b.data_inizio";
void write_period(const db::Row& row, Record& r) {
  r.integer(row.integer(0), 4);
  r.integer(row.integer(1), 6);
  r.text(row.text(2), 10);
  r.date(row.text(3));
  r.date(row.text(4));
  r.flag(row.integer(5));
}

// QV_DTORA.TXT, 139 bytes per stop of a trip; the standard trip's times are
// offsets from the trip's departure, so the sums are clock times.
constexpr const char* kStopTimesQuery =
    "SELECT a.id_azienda, b.safe_id, c.sub, c.codice_fermata, "
    "d.denominazione, d.ubicazione, c.progressiva_metri, "
    "(c.arrivo_minuti+b.partenza_minuti), "
    "(c.partenza_minuti+b.partenza_minuti), "
    "c.fermata_primaria, c.fermata_facoltativa, c.non_effettua_fermata "
    "FROM tpl_comunicazione AS a, tpl_corse AS b, "
    "tpl_corse_standard_orari AS c, tpl_fermate AS d "
    "WHERE b.id_corsa_standard = c.id_corsa_standard AND "
    "c.codice_fermata = d.codice_fermata "
    "ORDER BY b.safe_id, c.sub";
void write_stop_time(const db::Row& row, Record& r) {
  r.integer(row.integer(0), 4);
  r.integer(row.integer(1), 6);
  r.integer(row.integer(2), 4);
  r.text(row.text(3), 10);
  r.constant("0000000000000000");
  r.text(row.text(4), 40);
  r.text(row.text(5), 40);
  r.real(row.real(6), 8);
  r.clock(row.integer(7));
  r.clock(row.integer(8));
  r.flag(row.integer(9));
  r.flag(row.integer(10));
  r.flag(row.integer(11));
}

}  // namespace

int export_protocol(sqlite3* db, const char* dir) {
  return export_text_file(db, dir, {"QV_PROTO.TXT", kProtocolQuery, write_protocol});
}
int export_cadences(sqlite3* db, const char* dir) {
  return export_text_file(db, dir, {"QV_CADEN.TXT", kCadencesQuery, write_cadence});
}
int export_calendar(sqlite3* db, const char* dir) {
  return export_text_file(db, dir, {"QV_CALEN.TXT", kCalendarQuery, write_calendar_day});
}
int export_trip_headers(sqlite3* db, const char* dir) {
  return export_text_file(db, dir, {"QV_HDORA.TXT", kTripHeadersQuery, write_trip_header});
}
int export_trip_codes(sqlite3* db, const char* dir) {
  return export_text_file(db, dir, {"QV_EXTCOD.TXT", kTripCodesQuery, write_trip_codes});
}
int export_periods(sqlite3* db, const char* dir) {
  return export_text_file(db, dir, {"QV_PERIOD.TXT", kPeriodsQuery, write_period});
}
int export_stop_times(sqlite3* db, const char* dir) {
  return export_text_file(db, dir, {"QV_DTORA.TXT", kStopTimesQuery, write_stop_time});
}

}  // namespace vetrix::exporter
