// The eight files of the GTFS feed. Trips, their stop times and the services
// are written in one pass over the trips in id order, merged with one read of
// tpl_giorni in primary-key order; the small tables (stops, routes, agencies,
// shapes) follow, restricted to what the written trips use.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "export/gtfs.hpp"
#include "export/gtfs_csv.hpp"
#include "export/gtfs_time.hpp"
#include "geo/blobs.hpp"
#include "geo/wgs84.hpp"

namespace vetrix::exporter::gtfs {

namespace {

constexpr const char* kTimezone = "Europe/Rome";
constexpr const char* kLanguage = "it";
constexpr int kCoordinateDecimals = 6;
constexpr int kDistanceDecimals = 2;

// A generous box around Italy, islands included: a stop outside it has bad
// or missing coordinates in the document.
constexpr double kMinLatitude = 35.0, kMaxLatitude = 48.0;
constexpr double kMinLongitude = 6.0, kMaxLongitude = 19.0;

constexpr const char* kStops =
    "SELECT codice_fermata, denominazione, ubicazione, X(geometry), Y(geometry) "
    "FROM tpl_fermate ORDER BY codice_fermata";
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
constexpr const char* kRouteLine = "SELECT geometry FROM tpl_percorsi WHERE codice_percorso = ?";
constexpr const char* kShapes =
    "SELECT codice_percorso, geometry FROM tpl_percorsi "
    "WHERE geometry IS NOT NULL ORDER BY codice_percorso";
constexpr const char* kLine =
    "SELECT descrizione_percorso FROM tpl_linee_standard WHERE sigla_linea = ? AND id_ente = ?";
constexpr const char* kCompany = "SELECT denominazione FROM tpl_aziende WHERE id_azienda = ?";
constexpr const char* kHeader =
    "SELECT a.denominazione, c.mittente, c.data_inizio, c.data_fine, c.nro_protocollo, c.data_ricezione "
    "FROM tpl_comunicazione AS c LEFT JOIN tpl_aziende AS a ON a.id_azienda = c.id_azienda";

// The vertices of the LINESTRING in a geometry BLOB column; empty when the
// value is not one.
std::vector<std::pair<double, double>> line_vertices(const db::Row& row, int col) {
  const db::BlobView blob = row.blob(col);
  return geo::line_vertices(blob.data, blob.size);
}

// Distance from the first vertex along the line, in the metres of its plane
// coordinates, at each vertex.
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

// A coordinate as the feed writes it (see CsvFile::real).
std::string written_coordinate(double value) {
  char text[400];
  const std::to_chars_result out =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, kCoordinateDecimals);
  if (out.ec == std::errc()) return std::string(text, out.ptr);
  std::snprintf(text, sizeof text, "%.*f", kCoordinateDecimals, value);
  return text;
}

// True when two positions are one point once written.
bool same_as_written(const std::pair<double, double>& a, const std::pair<double, double>& b) {
  return written_coordinate(a.first) == written_coordinate(b.first) &&
         written_coordinate(a.second) == written_coordinate(b.second);
}

// A service's dates as a weekly pattern between its first and last date,
// with the dates it adds and removes: each weekday is in the pattern when
// that takes fewer exceptions than leaving it out.
struct WeeklyPattern {
  int start = 0, end = 0;
  std::array<bool, 7> weekdays{};  // Monday first
  std::vector<std::pair<int, int>> exceptions;  // (date, 1 added or 2 removed), in date order
};

// Monday 0 ... Sunday 6 of a day number (1970-01-01 was a Thursday).
int weekday_of(int day) { return ((day % 7) + 7 + 3) % 7; }

// The pattern of `days` (ascending, not empty).
WeeklyPattern weekly_pattern(const std::vector<int>& days) {
  WeeklyPattern p;
  p.start = days.front();
  p.end = days.back();
  std::array<int, 7> in_range{}, in_set{};
  for (int d = p.start; d <= p.end; ++d) ++in_range[weekday_of(d)];
  for (int d : days) ++in_set[weekday_of(d)];
  for (int w = 0; w < 7; ++w) p.weekdays[w] = in_range[w] - in_set[w] < in_set[w];
  auto next = days.begin();
  for (int d = p.start; d <= p.end; ++d) {
    const bool runs = next != days.end() && *next == d;
    if (runs) ++next;
    if (runs != p.weekdays[weekday_of(d)]) p.exceptions.emplace_back(d, runs ? 1 : 2);
  }
  return p;
}

struct StopTime {
  long long sequence;
  std::string stop;
  long long arrive, depart;  // minutes from the trip's departure
  double metres;
  bool primary, optional, no_stop;
};

// The line as riders see it, run by one operating company.
struct RouteKey {
  std::string line;
  long long body;
  long long operator_id;
  bool operator<(const RouteKey& o) const {
    return std::tie(line, body, operator_id) < std::tie(o.line, o.body, o.operator_id);
  }
  std::string id() const { return line + "-" + std::to_string(body) + "-" + std::to_string(operator_id); }
};

// A route's line as the feed's shape of it.
struct RouteShape {
  double length = 0.0;
  bool placeable = true;
};

// One trip of the pass, as read from tpl_corse and its joins.
struct Trip {
  long long id;
  std::string code, direction, route_code;
  long long standard, departure, operator_id;
  RouteKey route;
  bool has_line;
};

class FeedWriter {
 public:
  FeedWriter(sqlite3* db, const char* dir, const GtfsOptions& options) : db_(db), dir_(dir), options_(options) {}

  bool write() {
    if (!wgs84_.ready()) {
      std::fprintf(stderr, "GTFS: trasformazione EPSG:3003 -> EPSG:4326 non disponibile\n");
      return false;
    }
    return find_bad_stops() && write_trips() && write_stops() && write_routes() && write_agencies() && write_shapes() &&
           write_feed_info();
  }

 private:
  // Stops outside the box, or with no point: left out with their trips.
  bool find_bad_stops() {
    db::Statement stops;
    if (!stops.prepare(db_, kStops)) return false;
    return stops.each_row([&](const db::Row& row) {
      double lat, lon;
      if (stop_degrees(row, lat, lon)) return;
      std::string code(row.text(0));
      if (row.is_null(3))
        std::fprintf(stderr, "GTFS: fermata '%s' senza coordinate: esclusa con le sue corse\n", code.c_str());
      else
        std::fprintf(stderr, "GTFS: fermata '%s' fuori dall'Italia (x=%.2f y=%.2f): esclusa con le sue corse\n",
                     code.c_str(), row.real(3), row.real(4));
      bad_stops_.insert(std::move(code));
    });
  }

  // The WGS84 position of a stops row; false when it has none inside the box.
  bool stop_degrees(const db::Row& row, double& lat, double& lon) const {
    if (row.is_null(3) || row.is_null(4) || !wgs84_.degrees(row.real(3), row.real(4), lat, lon)) return false;
    return lat >= kMinLatitude && lat <= kMaxLatitude && lon >= kMinLongitude && lon <= kMaxLongitude;
  }

  bool write_trips() {
    if (!trips_file_.open(dir_, "trips.txt", "route_id,service_id,trip_id,trip_short_name,direction_id,shape_id") ||
        !stop_times_file_.open(dir_, "stop_times.txt",
                               "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,"
                               "drop_off_type,shape_dist_traveled,timepoint") ||
        !calendar_file_.open(dir_, "calendar_dates.txt", "service_id,date,exception_type") ||
        !weekly_file_.open(dir_, "calendar.txt",
                           "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date"))
      return false;
    db::Statement trips, days;
    if (!trips.prepare(db_, kTrips) || !days.prepare(db_, kDays) || !standard_stops_.prepare(db_, kStandardStops) ||
        !route_line_.prepare(db_, kRouteLine))
      return false;
    int day_rc = days.step();
    std::vector<int> service_days;
    long long bad_dates = 0, skipped_for_stops = 0;
    int rc;
    while ((rc = trips.step()) == SQLITE_ROW) {
      Trip trip = read_trip(trips.row());
      // The trip's dates: rows of earlier ids belong to trips not exported.
      service_days.clear();
      while (day_rc == SQLITE_ROW && days.row().integer(0) < trip.id) day_rc = days.step();
      while (day_rc == SQLITE_ROW && days.row().integer(0) == trip.id) {
        const std::string_view date = days.row().text(1);
        int day;
        if (parse_iso_date(date.data(), static_cast<int>(date.size()), day))
          service_days.push_back(day);
        else
          ++bad_dates;
        day_rc = days.step();
      }
      if (service_days.empty()) continue;
      if (!load_standard(trip.standard)) return false;
      if (stops_.empty()) continue;
      if (standard_uses_bad_stop_) {
        ++skipped_for_stops;
        continue;
      }
      if (!write_trip(std::move(trip), service_days)) return false;
    }
    if (!finished(rc) || (day_rc != SQLITE_ROW && !finished(day_rc))) return false;
    if (bad_dates > 0) std::fprintf(stderr, "GTFS: %lld date non valide di TPL_GIORNI escluse\n", bad_dates);
    if (skipped_for_stops > 0)
      std::fprintf(stderr, "GTFS: %lld corse escluse perché servono fermate escluse\n", skipped_for_stops);
    return trips_file_.close() && stop_times_file_.close() && calendar_file_.close() && weekly_file_.close();
  }

  static Trip read_trip(const db::Row& row) {
    Trip t;
    t.id = row.integer(0);
    t.code = row.text(1);
    t.direction = row.text(2);
    t.standard = row.integer(3);
    t.departure = row.integer(4);
    t.operator_id = row.integer(5);
    t.route = RouteKey{std::string(row.text(6)), row.integer(7), t.operator_id};
    t.route_code = row.text(8);
    t.has_line = row.integer(9) != 0;
    return t;
  }

  // Reads the standard trip's stops into stops_ unless they are already there.
  bool load_standard(long long standard) {
    if (loaded_standard_ && *loaded_standard_ == standard) return true;
    stops_.clear();
    standard_uses_bad_stop_ = false;
    standard_stops_.rebind();
    standard_stops_.integer64(1, standard);
    const bool read = standard_stops_.each_row([&](const db::Row& row) {
      StopTime s{row.integer(0), std::string(row.text(1)), row.integer(2),      row.integer(3),
                 row.real(4),    row.integer(5) != 0,      row.integer(6) != 0, row.integer(7) != 0};
      if (bad_stops_.count(s.stop)) standard_uses_bad_stop_ = true;
      stops_.push_back(std::move(s));
    });
    if (!read) return false;
    // GTFS wants non-negative sequences: an odd numbering becomes 1, 2, ...
    if (!stops_.empty() && stops_.front().sequence < 0)
      for (std::size_t i = 0; i < stops_.size(); ++i) stops_[i].sequence = static_cast<long long>(i) + 1;
    loaded_standard_ = standard;
    return true;
  }

  // Writes the trip on its dates. A date near a clock change whose GTFS times
  // differ from the plan's minutes gets its own copy of the trip, with the
  // times that make every stop happen at the plan's wall-clock time.
  bool write_trip(Trip trip, std::vector<int>& days) {
    long long first = trip.departure + std::min(stops_.front().arrive, stops_.front().depart);
    long long last = first;
    for (const StopTime& s : stops_) {
      first = std::min({first, trip.departure + s.arrive, trip.departure + s.depart});
      last = std::max({last, trip.departure + s.arrive, trip.departure + s.depart});
    }
    // A trip that starts before its day's midnight runs on the day before.
    long long departure = trip.departure;
    int day_shift = 0;
    while (first < 0) {
      first += kMinutesPerDay;
      last += kMinutesPerDay;
      departure += kMinutesPerDay;
      ++day_shift;
    }
    for (int& d : days) d -= day_shift;

    std::vector<int> regular, special;
    const int first_offset = static_cast<int>(first / kMinutesPerDay),
              last_offset = static_cast<int>(last / kMinutesPerDay);
    for (int d : days) {
      if (clock_change_near(d + first_offset, d + last_offset) && !plain_times(d, departure))
        special.push_back(d);
      else
        regular.push_back(d);
    }
    double shape_length = 0.0;
    if (trip.has_line) {
      RouteShape shape;
      if (!route_shape(trip.route_code, shape)) return false;
      shape_length = shape.length;
      if (!shape.placeable) trip.has_line = false;
    }
    if (!regular.empty()) {
      const std::string service = service_for(regular);
      const std::string id = std::to_string(trip.id);
      if (service.empty() || !write_trip_row(trip, id, service) ||
          !write_stop_rows(id, std::nullopt, departure, trip.has_line, shape_length))
        return false;
    }
    for (int d : special) {
      int service_day = d;
      while (gtfs_minutes(service_day, d, first) < 0) --service_day;
      const std::string id = std::to_string(trip.id) + "_" + compact_date(d);
      const std::string service = service_for({service_day});
      if (service.empty() || !write_trip_row(trip, id, service) ||
          !write_stop_rows(id, std::make_pair(service_day, d), departure, trip.has_line, shape_length))
        return false;
    }
    used_routes_.insert(trip.route);
    for (const StopTime& s : stops_) used_stops_.insert(s.stop);
    if (trip.has_line) used_shapes_.insert(trip.route_code);
    return true;
  }

  // True when on plan day `d` every GTFS time equals the plan's minutes.
  bool plain_times(int d, long long departure) const {
    for (const StopTime& s : stops_)
      if (gtfs_minutes(d, d, departure + s.arrive) != departure + s.arrive ||
          gtfs_minutes(d, d, departure + s.depart) != departure + s.depart)
        return false;
    return true;
  }

  bool write_trip_row(const Trip& trip, const std::string& id, const std::string& service) {
    CsvFile& f = trips_file_;
    f.text(trip.route.id());
    f.text(service);
    f.text(id);
    f.text(trip.code);
    if (trip.direction == "A")
      f.integer(0);
    else if (trip.direction == "R")
      f.integer(1);
    else
      f.empty();
    if (trip.has_line)
      f.text(trip.route_code);
    else
      f.empty();
    return f.end_row();
  }

  // The stop times of one written trip. `days` holds, for a copy on a clock
  // change date, the day its GTFS times count from and the day its plan
  // minutes count from; without it the GTFS times are the plan's minutes
  // (the trip's regular dates are those where the two agree).
  bool write_stop_rows(const std::string& id, std::optional<std::pair<int, int>> days, long long departure,
                       bool has_shape, double shape_length) {
    const auto at = [&](long long minutes) {
      return days ? gtfs_minutes(days->first, days->second, minutes) : minutes;
    };
    for (const StopTime& s : stops_) {
      CsvFile& f = stop_times_file_;
      f.text(id);
      f.time(at(departure + s.arrive));
      f.time(at(departure + s.depart));
      f.text(s.stop);
      f.integer(s.sequence);
      const int boarding = s.no_stop ? 1 : s.optional ? 3 : 0;
      f.integer(boarding);
      f.integer(boarding);
      if (has_shape)
        f.real(std::clamp(s.metres, 0.0, shape_length), kDistanceDecimals);
      else
        f.empty();
      f.integer(s.primary ? 1 : 0);
      if (!f.end_row()) return false;
    }
    return true;
  }

  // The route's line as a shape: its length (the shape's last distance) and
  // whether PROJ can place every vertex, cached. A line it cannot place
  // (coordinates far outside any map) gets no shape, so its trips are
  // written without one rather than naming a shape that is not there.
  bool route_shape(const std::string& code, RouteShape& shape) {
    auto found = route_shapes_.find(code);
    if (found == route_shapes_.end()) {
      route_line_.rebind();
      route_line_.text(1, std::string_view(code));
      RouteShape value;
      const bool read = route_line_.each_row([&](const db::Row& row) {
        const std::vector<std::pair<double, double>> vertices = line_vertices(row, 0);
        const std::vector<double> along = distances_along(vertices);
        if (!along.empty()) value.length = along.back();
        double lat, lon;
        for (const auto& [x, y] : vertices)
          if (!wgs84_.degrees(x, y, lat, lon)) value.placeable = false;
        return false;  // the first row is the route's
      });
      if (!read) return false;
      if (!value.placeable)
        std::fprintf(stderr, "GTFS: percorso '%s' con coordinate non trasformabili: le sue corse senza shape\n",
                     code.c_str());
      found = route_shapes_.emplace(code, value).first;
    }
    shape = found->second;
    return true;
  }

  // The service of a set of dates: found, or made (and written) when the
  // set is new. Empty after a write failure.
  std::string service_for(const std::vector<int>& days) {
    // The key is the day numbers' bytes: cheap to build for every trip.
    std::string key(reinterpret_cast<const char*>(days.data()), days.size() * sizeof(int));
    auto found = services_.find(key);
    if (found != services_.end()) return "S" + std::to_string(found->second);
    const int number = static_cast<int>(services_.size()) + 1;
    services_.emplace(std::move(key), number);
    const std::string id = "S" + std::to_string(number);
    return write_service(id, days) ? id : std::string();
  }

  // A service's dates in calendar.txt as a weekly pattern with its
  // exceptions in calendar_dates.txt, when that takes fewer rows than the
  // dates themselves; otherwise the dates alone, in calendar_dates.txt.
  // Either way the service runs on exactly `days`.
  bool write_service(const std::string& id, const std::vector<int>& days) {
    const WeeklyPattern pattern = weekly_pattern(days);
    std::vector<std::pair<int, int>> dates;
    if (1 + pattern.exceptions.size() < days.size()) {
      weekly_file_.text(id);
      for (bool runs : pattern.weekdays) weekly_file_.integer(runs ? 1 : 0);
      weekly_file_.text(compact_date(pattern.start));
      weekly_file_.text(compact_date(pattern.end));
      if (!weekly_file_.end_row()) return false;
      dates = pattern.exceptions;
    } else {
      for (int d : days) dates.emplace_back(d, 1);
    }
    for (const auto& [day, type] : dates) {
      calendar_file_.text(id);
      calendar_file_.text(compact_date(day));
      calendar_file_.integer(type);
      if (!calendar_file_.end_row()) return false;
    }
    return true;
  }

  bool write_stops() {
    CsvFile f;
    if (!f.open(dir_, "stops.txt", "stop_id,stop_code,stop_name,stop_desc,stop_lat,stop_lon")) return false;
    db::Statement stops;
    if (!stops.prepare(db_, kStops)) return false;
    bool written = true;
    const bool read = stops.each_row([&](const db::Row& row) {
      const std::string code(row.text(0));
      double lat, lon;
      if (!used_stops_.count(code) || !stop_degrees(row, lat, lon)) return true;
      f.text(code);
      f.text(code);
      f.text(row.text(1));
      f.text(row.text(2));
      f.real(lat, kCoordinateDecimals);
      f.real(lon, kCoordinateDecimals);
      return written = f.end_row();
    });
    return read && written && f.close();
  }

  bool write_routes() {
    CsvFile f;
    if (!f.open(dir_, "routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type")) return false;
    db::Statement line;
    if (!line.prepare(db_, kLine)) return false;
    for (const RouteKey& route : used_routes_) {
      line.rebind();
      line.text(1, std::string_view(route.line));
      line.integer64(2, route.body);
      std::string description;
      if (!first_text(line, description)) return false;
      f.text(route.id());
      f.integer(route.operator_id);
      f.text(route.line);
      f.text(description);
      f.integer(options_.route_type);
      if (!f.end_row()) return false;
      used_agencies_.insert(route.operator_id);
    }
    return f.close();
  }

  bool write_agencies() {
    CsvFile f;
    if (!f.open(dir_, "agency.txt", "agency_id,agency_name,agency_url,agency_timezone,agency_lang")) return false;
    db::Statement company;
    if (!company.prepare(db_, kCompany)) return false;
    for (long long id : used_agencies_) {
      company.rebind();
      company.integer64(1, id);
      std::string name;
      if (!first_text(company, name)) return false;
      f.integer(id);
      f.text(name);
      f.text(options_.url);
      f.text(kTimezone);
      f.text(kLanguage);
      if (!f.end_row()) return false;
    }
    return f.close();
  }

  bool write_shapes() {
    CsvFile f;
    if (!f.open(dir_, "shapes.txt", "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence,shape_dist_traveled"))
      return false;
    db::Statement shapes;
    if (!shapes.prepare(db_, kShapes)) return false;
    bool written = true;
    const bool read = shapes.each_row([&](const db::Row& row) {
      const std::string code(row.text(0));
      if (!used_shapes_.count(code)) return true;
      const std::vector<std::pair<double, double>> metres = line_vertices(row, 1);
      const std::vector<double> along = distances_along(metres);
      std::vector<std::pair<double, double>> degrees(metres.size());
      for (std::size_t v = 0; v < metres.size(); ++v)
        if (!wgs84_.degrees(metres[v].first, metres[v].second, degrees[v].first, degrees[v].second))
          return true;  // not placeable: no trip names it (see route_shape)
      // Of consecutive vertices that are one point once written (6
      // decimals), the last one stands for them: the shape keeps its end
      // and its length, and no point repeats the one before.
      long long sequence = 0;
      for (std::size_t v = 0; v < degrees.size() && written; ++v) {
        if (v + 1 < degrees.size() && same_as_written(degrees[v], degrees[v + 1])) continue;
        f.text(code);
        f.real(degrees[v].first, kCoordinateDecimals);
        f.real(degrees[v].second, kCoordinateDecimals);
        f.integer(++sequence);
        f.real(along[v], kDistanceDecimals);
        written = f.end_row();
      }
      return written;
    });
    return read && written && f.close();
  }

  bool write_feed_info() {
    CsvFile f;
    if (!f.open(dir_, "feed_info.txt",
                "feed_publisher_name,feed_publisher_url,feed_lang,feed_start_date,feed_end_date,feed_version"))
      return false;
    db::Statement header;
    if (!header.prepare(db_, kHeader)) return false;
    bool written = true;
    const bool read = header.each_row([&](const db::Row& row) {
      const std::string_view company = row.text(0);
      f.text(company.empty() ? row.text(1) : company);
      f.text(options_.url);
      f.text(kLanguage);
      for (int col : {2, 3}) {
        const std::string_view date = row.text(col);
        int day;
        if (parse_iso_date(date.data(), static_cast<int>(date.size()), day))
          f.text(compact_date(day));
        else
          f.empty();
      }
      std::string version = std::to_string(row.integer(4));
      const std::string_view received = row.text(5);
      int day;
      if (parse_iso_date(received.data(), static_cast<int>(received.size()), day)) version += "-" + compact_date(day);
      f.text(version);
      written = f.end_row();
      return false;  // one header
    });
    return read && written && f.close();
  }

  // The first column of the statement's first row as text (empty when there
  // is no row); false after printing a failed step.
  static bool first_text(db::Statement& query, std::string& value) {
    value.clear();
    return query.each_row([&](const db::Row& row) {
      value = row.text(0);
      return false;
    });
  }

  // True when a stepped query ended well; otherwise prints the engine's message.
  bool finished(int rc) const {
    if (rc == SQLITE_DONE) return true;
    db::print_error(db_);
    return false;
  }

  sqlite3* db_;
  std::string dir_;
  const GtfsOptions& options_;
  const geo::ToWgs84 wgs84_;

  CsvFile trips_file_, stop_times_file_, calendar_file_, weekly_file_;
  db::Statement standard_stops_, route_line_;
  std::vector<StopTime> stops_;
  std::optional<long long> loaded_standard_;
  bool standard_uses_bad_stop_ = false;

  std::unordered_set<std::string> bad_stops_, used_stops_;
  std::set<RouteKey> used_routes_;
  std::set<long long> used_agencies_;
  std::unordered_set<std::string> used_shapes_;
  std::unordered_map<std::string, RouteShape> route_shapes_;
  std::unordered_map<std::string, int> services_;
};

}  // namespace

bool write_feed(sqlite3* db, const char* dir, const GtfsOptions& options) {
  return FeedWriter(db, dir, options).write();
}

}  // namespace vetrix::exporter::gtfs
