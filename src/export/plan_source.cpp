#include "export/plan_source.hpp"
#include "context/diagnostics.hpp"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "export/gtfs_time.hpp"
#include "geo/blobs.hpp"

namespace vetrix::exporter::plan {

const char* const kStopsQuery =
    "SELECT codice_fermata, denominazione, ubicazione, X(geometry), Y(geometry) "
    "FROM tpl_fermate ORDER BY codice_fermata";

namespace {

// A generous box around Italy, islands included: a stop outside it has bad
// or missing coordinates in the document.
constexpr double kMinLatitude = 35.0, kMaxLatitude = 48.0;
constexpr double kMinLongitude = 6.0, kMaxLongitude = 19.0;

constexpr const char* kTrips =
    "SELECT c.id_corsa, c.codice_corsa_aziendale, c.verso, c.id_corsa_standard, c.partenza_minuti, "
    "c.id_azienda_gestione, l.sigla_linea, l.id_ente, s.codice_percorso, p.geometry IS NOT NULL "
    "FROM tpl_corse AS c, tpl_linee_aziendali AS l, tpl_corse_standard AS s, tpl_percorsi AS p "
    "WHERE c.codice_linea_aziendale = l.codice_linea_aziendale AND c.id_corsa_standard = s.id_corsa_standard "
    "AND s.codice_percorso = p.codice_percorso ORDER BY c.id_corsa";
constexpr const char* kDays = "SELECT id_corsa, data FROM tpl_giorni ORDER BY id_corsa, data";
constexpr const char* kStandardStops =
    "SELECT sub, codice_fermata, arrivo_minuti, partenza_minuti, progressiva_metri, fermata_primaria, "
    "fermata_facoltativa, non_effettua_fermata FROM tpl_corse_standard_orari "
    "WHERE id_corsa_standard = ? ORDER BY sub";

Trip read_trip(const db::Row& row) {
  Trip t;
  t.id = row.integer(0);
  t.code = row.text(1);
  t.direction = row.text(2);
  t.standard = row.integer(3);
  t.departure = row.integer(4);
  t.operator_id = row.integer(5);
  t.line = row.text(6);
  t.body = row.integer(7);
  t.route_code = row.text(8);
  t.has_line = row.integer(9) != 0;
  return t;
}

// True when a stepped query ended well; otherwise prints the engine's message.
bool finished(sqlite3* db, int rc) {
  if (rc == SQLITE_DONE) return true;
  db::print_error(db);
  return false;
}

}  // namespace

std::vector<std::pair<double, double>> line_vertices(const db::Row& row, int col) {
  const db::BlobView blob = row.blob(col);
  return geo::line_vertices(blob.data, blob.size);
}

std::vector<double> distances_along(const std::vector<std::pair<double, double>>& vertices) {
  std::vector<double> along;
  double total = 0.0;
  for (std::size_t v = 0; v < vertices.size(); ++v) {
    if (v > 0)
      total += std::hypot(vertices[v].first - vertices[v - 1].first, vertices[v].second - vertices[v - 1].second);
    along.push_back(total);
  }
  return along;
}

bool Stops::find_excluded(const db::Connection& db, const char* prefix) {
  db::Statement stops;
  if (!db.prepare(stops, kStopsQuery)) return false;
  return stops.each_row([&](const db::Row& row) {
    double lat, lon;
    if (degrees(row, lat, lon)) return;
    std::string code(row.text(0));
    if (row.is_null(3))
      diag::say<diag::Id::stop_without_point>(prefix, code.c_str());
    else
      diag::say<diag::Id::stop_outside_italy>(prefix, code.c_str(), row.real(3), row.real(4));
    excluded_.insert(std::move(code));
  });
}

bool Stops::degrees(const db::Row& row, double& lat, double& lon) const {
  if (row.is_null(3) || row.is_null(4) || !wgs84_.degrees(row.real(3), row.real(4), lat, lon)) return false;
  return lat >= kMinLatitude && lat <= kMaxLatitude && lon >= kMinLongitude && lon <= kMaxLongitude;
}

bool TripPass::run(const Visit& visit) {
  db::Statement trips, days;
  if (!db_.prepare(trips, kTrips) || !db_.prepare(days, kDays) || !db_.prepare(standard_stops_, kStandardStops))
    return false;
  int day_rc = days.step();
  std::vector<int> service_days;
  int rc;
  while ((rc = trips.step()) == SQLITE_ROW) {
    const Trip trip = read_trip(trips.row());
    // The trip's dates: rows of earlier ids belong to trips not exported.
    service_days.clear();
    while (day_rc == SQLITE_ROW && days.row().integer(0) < trip.id) day_rc = days.step();
    while (day_rc == SQLITE_ROW && days.row().integer(0) == trip.id) {
      const std::string_view date = days.row().text(1);
      int day;
      if (gtfs::parse_iso_date(date.data(), static_cast<int>(date.size()), day))
        service_days.push_back(day);
      else
        ++bad_dates_;
      day_rc = days.step();
    }
    if (service_days.empty()) continue;
    if (trip.departure < 0 || trip.departure >= gtfs::kMinutesPerDay) {
      ++skipped_for_departure_;
      continue;
    }
    if (!load_standard(trip.standard)) return false;
    if (standard_.empty()) continue;
    if (standard_uses_excluded_stop_) {
      ++skipped_for_stops_;
      continue;
    }
    if (!visit(trip, standard_, plan_trip(trip.departure, standard_, service_days))) return false;
  }
  return finished(db_, rc) && (day_rc == SQLITE_ROW || finished(db_, day_rc));
}

// Reads the standard trip's stops into standard_ unless they are already there.
bool TripPass::load_standard(long long standard) {
  if (loaded_standard_ && *loaded_standard_ == standard) return true;
  standard_.clear();
  standard_uses_excluded_stop_ = false;
  standard_stops_.rebind();
  standard_stops_.integer64(1, standard);
  const bool read = standard_stops_.each_row([&](const db::Row& row) {
    StopTime s{row.integer(0), std::string(row.text(1)), row.integer(2),      row.integer(3),
               row.real(4),    row.integer(5) != 0,      row.integer(6) != 0, row.integer(7) != 0};
    if (stops_.excluded(s.stop)) standard_uses_excluded_stop_ = true;
    standard_.push_back(std::move(s));
  });
  if (!read) return false;
  renumber_negative_sequences(standard_);
  loaded_standard_ = standard;
  return true;
}

}  // namespace vetrix::exporter::plan
