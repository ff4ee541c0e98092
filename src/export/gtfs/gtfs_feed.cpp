// The nine files of the GTFS feed. Trips, their stop times and the services
// are written in one pass over the planned trips (plan_source.hpp): each
// trip's regular run and clock-change copies; the small tables (stops,
// routes, agencies, shapes) follow, restricted to what the written trips use.
#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "context/diagnostics.hpp"
#include "export/gtfs/gtfs.hpp"
#include "export/gtfs/gtfs_csv.hpp"
#include "calendar/calendar.hpp"
#include "export/plan_pass.hpp"
#include "export/plan_source.hpp"
#include "export/service_plan.hpp"

namespace vetrix::exporter::gtfs {

namespace {

using calendar::compact_date;
using calendar::parse_iso_date;

constexpr const char* kTimezone = "Europe/Rome";
constexpr const char* kLanguage = "it";
constexpr int kCoordinateDecimals = 6;
constexpr int kDistanceDecimals = 2;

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

using plan::StopTime;

using plan::distances_along;
using plan::line_vertices;
using plan::RouteKey;

// A route's line as the feed's shape of it.
struct RouteShape {
  double length = 0.0;
  bool placeable = true;
};

class FeedWriter : public plan::PlanSink {
 public:
  FeedWriter(RunContext& ctx, const char* dir, const GtfsOptions& options)
      : ctx_(ctx), db_(ctx.connection), dir_(dir), options_(options) {}

  const char* name() const override { return diag::text_of(diag::OutputName::gtfs); }
  bool open() override { return true; }

  bool begin(const plan::Stops& stops) override {
    stops_.emplace(stops);
    if (!stops_->ready()) {
      ctx_.diag.say<diag::Id::no_wgs84_transformation>(diag::text_of(diag::OutputName::gtfs));
      return false;
    }
    return open_file(trips_file_, "trips.txt", "route_id,service_id,trip_id,trip_short_name,direction_id,shape_id") &&
           open_file(stop_times_file_, "stop_times.txt",
                "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,"
                "drop_off_type,shape_dist_traveled,timepoint") &&
           open_file(calendar_file_, "calendar_dates.txt", "service_id,date,exception_type") &&
           open_file(weekly_file_, "calendar.txt",
                "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date") &&
           db_.prepare(route_line_, kRouteLine);
  }

  bool trip(const plan::Trip& trip, const std::vector<StopTime>& stops, const plan::TripPlan& planned) override {
    return write_trip(trip, stops, planned);
  }

  bool finish() override {
    return trips_file_.close() && stop_times_file_.close() && calendar_file_.close() && weekly_file_.close() &&
           write_stops() && write_routes() && write_agencies() && write_shapes() && write_feed_info();
  }

 private:
  // Opens one file of the feed, its rows counted on the export's status line.
  bool open_file(CsvFile& file, const char* name, const char* header) {
    return file.open(ctx_.diag, dir_, name, header, ctx_.records);
  }

  // Writes the trip's regular run and its clock-change copies.
  bool write_trip(const plan::Trip& trip, const std::vector<StopTime>& stops, const plan::TripPlan& planned) {
    bool has_shape = trip.has_line;
    double shape_length = 0.0;
    if (has_shape) {
      RouteShape shape;
      if (!route_shape(trip.route_code, shape)) return false;
      shape_length = shape.length;
      if (!shape.placeable) has_shape = false;
    }
    const RouteKey route = trip.route();
    if (!planned.regular.empty()) {
      const std::string service = service_for(planned.regular);
      const std::string id = std::to_string(trip.id);
      if (service.empty() || !write_trip_row(trip, route, id, service, has_shape) ||
          !write_stop_rows(id, stops, [&](long long m) { return planned.regular_time(m); }, has_shape, shape_length))
        return false;
    }
    for (const plan::Copy& copy : planned.copies) {
      const std::string id = plan::copy_id(trip.id, copy.plan_day);
      const std::string service = service_for({copy.service_day});
      if (service.empty() || !write_trip_row(trip, route, id, service, has_shape) ||
          !write_stop_rows(id, stops, [&](long long m) { return planned.copy_time(copy, m); }, has_shape,
                           shape_length))
        return false;
    }
    used_routes_.insert(route);
    for (const StopTime& s : stops) used_stops_.insert(s.stop);
    if (has_shape) used_shapes_.insert(trip.route_code);
    return true;
  }

  bool write_trip_row(const plan::Trip& trip, const RouteKey& route, const std::string& id,
                      const std::string& service, bool has_shape) {
    CsvFile& f = trips_file_;
    f.text(route.id());
    f.text(service);
    f.text(id);
    f.text(trip.code);
    if (trip.direction == "A")
      f.integer(0);
    else if (trip.direction == "R")
      f.integer(1);
    else
      f.empty();
    if (has_shape)
      f.text(trip.route_code);
    else
      f.empty();
    return f.end_row();
  }

  // The stop times of one written run; `at` gives the time counted from its
  // service day of a stop's minutes after the departure.
  template <typename At>
  bool write_stop_rows(const std::string& id, const std::vector<StopTime>& stops, At at, bool has_shape,
                       double shape_length) {
    for (const StopTime& s : stops) {
      CsvFile& f = stop_times_file_;
      f.text(id);
      f.time(at(s.arrive));
      f.time(at(s.depart));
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
          if (!stops_->wgs84().degrees(x, y, lat, lon)) value.placeable = false;
        return false;  // the first row is the route's
      });
      if (!read) return false;
      if (!value.placeable)
        ctx_.diag.say<diag::Id::route_not_placeable>(code.c_str());
      found = route_shapes_.emplace(code, value).first;
    }
    shape = found->second;
    return true;
  }

  // The service of a set of dates: found, or made (and written) when the
  // set is new. Empty after a write failure.
  std::string service_for(const std::vector<int>& days) {
    const plan::Services::Found found = services_.find_or_add(days);
    const std::string id = "S" + std::to_string(found.number);
    if (!found.is_new) return id;
    return write_service(id, days) ? id : std::string();
  }

  // A service's dates in calendar.txt as a weekly pattern with its
  // exceptions in calendar_dates.txt, when that takes fewer rows than the
  // dates themselves; otherwise the dates alone, in calendar_dates.txt.
  // Either way the service runs on exactly `days`.
  bool write_service(const std::string& id, const std::vector<int>& days) {
    const plan::WeeklyPattern pattern = plan::weekly_pattern(days);
    std::vector<plan::WeeklyPattern::Exception> dates;
    if (1 + pattern.exceptions.size() < days.size()) {
      weekly_file_.text(id);
      for (bool runs : pattern.weekdays) weekly_file_.integer(runs ? 1 : 0);
      weekly_file_.text(compact_date(pattern.start));
      weekly_file_.text(compact_date(pattern.end));
      if (!weekly_file_.end_row()) return false;
      dates = pattern.exceptions;
    } else {
      for (int d : days) dates.push_back({d, true});
    }
    for (const plan::WeeklyPattern::Exception& date : dates) {
      calendar_file_.text(id);
      calendar_file_.text(compact_date(date.day));
      calendar_file_.integer(date.added ? 1 : 2);
      if (!calendar_file_.end_row()) return false;
    }
    return true;
  }

  bool write_stops() {
    CsvFile f;
    if (!open_file(f, "stops.txt", "stop_id,stop_code,stop_name,stop_desc,stop_lat,stop_lon")) return false;
    db::Statement stops;
    if (!db_.prepare(stops, plan::kStopsQuery)) return false;
    bool written = true;
    const bool read = stops.each_row([&](const db::Row& row) {
      const std::string code(row.text(0));
      double lat, lon;
      if (!used_stops_.count(code) || !stops_->degrees(row, lat, lon)) return true;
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
    if (!open_file(f, "routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type")) return false;
    db::Statement line;
    if (!db_.prepare(line, kLine)) return false;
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
    if (!open_file(f, "agency.txt", "agency_id,agency_name,agency_url,agency_timezone,agency_lang")) return false;
    db::Statement company;
    if (!db_.prepare(company, kCompany)) return false;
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
    if (!open_file(f, "shapes.txt", "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence,shape_dist_traveled"))
      return false;
    db::Statement shapes;
    if (!db_.prepare(shapes, kShapes)) return false;
    bool written = true;
    const bool read = shapes.each_row([&](const db::Row& row) {
      const std::string code(row.text(0));
      if (!used_shapes_.count(code)) return true;
      const std::vector<std::pair<double, double>> metres = line_vertices(row, 1);
      const std::vector<double> along = distances_along(metres);
      std::vector<std::pair<double, double>> degrees(metres.size());
      for (std::size_t v = 0; v < metres.size(); ++v)
        if (!stops_->wgs84().degrees(metres[v].first, metres[v].second, degrees[v].first, degrees[v].second))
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
    if (!open_file(f, "feed_info.txt",
                "feed_publisher_name,feed_publisher_url,feed_lang,feed_start_date,feed_end_date,feed_version"))
      return false;
    db::Statement header;
    if (!db_.prepare(header, kHeader)) return false;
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

  RunContext& ctx_;
  const db::Connection& db_;
  std::string dir_;
  const GtfsOptions& options_;
  std::optional<plan::Stops> stops_;  // the pass's, with a transformation of its own

  CsvFile trips_file_, stop_times_file_, calendar_file_, weekly_file_;
  db::Statement route_line_;
  plan::Services services_;

  std::unordered_set<std::string> used_stops_;
  std::set<RouteKey> used_routes_;
  std::set<long long> used_agencies_;
  std::unordered_set<std::string> used_shapes_;
  std::unordered_map<std::string, RouteShape> route_shapes_;
};

}  // namespace

std::unique_ptr<plan::PlanSink> feed_writer(RunContext& ctx, const char* dir, const GtfsOptions& options) {
  return std::make_unique<FeedWriter>(ctx, dir, options);
}

}  // namespace vetrix::exporter::gtfs
