// The NeTEx document of the service plan, in the EPIP frame layout: a
// CompositeFrame holding a ResourceFrame (operators, public bodies), a
// SiteFrame (stop places with one quay each), a ServiceFrame (network,
// routes, lines, scheduled stop points, service links, stop assignments,
// journey patterns), a TimetableFrame (service journeys) and a
// ServiceCalendarFrame (day types, their dates as UIC operating periods,
// assignments).
//
// The journeys are written as the plan pass (plan_pass.hpp) hands over the
// planned trips, the same pass that feeds the GTFS feed: every trip's
// regular run on one day type per distinct set of dates, and its own copy on
// each clock-change date. The passing times go to a scratch file while the
// pass collects what the frames before them need (stops, lines, patterns,
// links: the size of the network, not of the timetable), and so do the
// operating periods; the document is then written in order, the scratch
// files copied into it.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "context/diagnostics.hpp"
#include "calendar/calendar.hpp"
#include "export/netex/netex.hpp"
#include "export/plan_pass.hpp"
#include "export/plan_source.hpp"
#include "export/service_plan.hpp"
#include "export/xml.hpp"
#include "context/progress.hpp"

namespace vetrix::exporter::netex {

void append_id_code(std::string& out, std::string_view code) {
  const auto kept = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  };
  if (std::all_of(code.begin(), code.end(), [&](char c) { return kept(static_cast<unsigned char>(c)); })) {
    out.append(code.data(), code.size());
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : code) {
    const auto c = static_cast<unsigned char>(ch);
    if (kept(c)) {
      out += ch;
    } else {
      out += '_';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

namespace {

using plan::RouteKey;
using plan::StopTime;

constexpr const char* kTimezone = "Europe/Rome";
constexpr const char* kLanguage = "it";

constexpr const char* kHeader =
    "SELECT c.id_azienda, a.denominazione, c.mittente, c.data_inizio, c.data_fine, c.nro_protocollo, "
    "c.data_ricezione, c.id_lotto, l.denominazione FROM tpl_comunicazione AS c "
    "LEFT JOIN tpl_aziende AS a ON a.id_azienda = c.id_azienda LEFT JOIN tpl_lotti AS l ON l.id_lotto = c.id_lotto";
constexpr const char* kCompany = "SELECT denominazione, nome_breve FROM tpl_aziende WHERE id_azienda = ?";
constexpr const char* kBody = "SELECT denominazione FROM tpl_enti WHERE id_ente = ?";
constexpr const char* kLine =
    "SELECT denominazione, descrizione_percorso FROM tpl_linee_standard WHERE sigla_linea = ? AND id_ente = ?";
constexpr const char* kRoute = "SELECT denominazione, geometry FROM tpl_percorsi WHERE codice_percorso = ?";

// True when `s` is UTF-8 whose every character XML 1.0 can carry: no
// control character but tab and line ends, no surrogate, no U+FFFE/U+FFFF.
bool xml_text_ok(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++p;
      continue;
    }
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
    if (extra < 0 || c > 0xF4 || end - p <= extra) return false;
    unsigned long cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static constexpr unsigned long kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
      return false;
    p += extra + 1;
  }
  return true;
}

// Buffered XML text: markup as given, values escaped. A value XML cannot
// carry is noted: the document would not be well-formed.
class Xml {
 public:
  explicit Xml(Sink& sink, std::string* unfit = nullptr) : sink_(sink), unfit_(unfit) {
    buffer_.reserve(kBufferSize + 4096);
  }
  Xml& raw(std::string_view s) {
    buffer_.append(s.data(), s.size());
    if (buffer_.size() >= kBufferSize) drain();
    return *this;
  }
  // Text or attribute value: the five XML specials escaped.
  Xml& esc(std::string_view s) {
    if (unfit_ && unfit_->empty() && !xml_text_ok(s)) *unfit_ = std::string(s);
    xml_escape_into(buffer_, s);
    return raw({});
  }
  Xml& num(long long v) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return raw(std::string_view(text, static_cast<std::size_t>(end - text)));
  }
  // The shortest decimal that reads back as the same double.
  Xml& real(double v) {
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed).ptr;
    return raw(std::string_view(text, static_cast<std::size_t>(end - text)));
  }
  // <tag>value</tag>
  Xml& element(const char* tag, std::string_view value) {
    return raw("<").raw(tag).raw(">").esc(value).raw("</").raw(tag).raw(">\n");
  }
  // ` id="CS:Type:local" version="1"`, the local code mapped to the id alphabet.
  Xml& id(std::string_view codespace, const char* type, std::string_view local) {
    raw(" id=\"").raw(codespace).raw(":").raw(type).raw(":");
    append_id_code(buffer_, local);
    return raw("\" version=\"1\"");
  }
  // The same with a code part already in the id alphabet.
  Xml& mapped_id(std::string_view codespace, const char* type, std::string_view local) {
    return raw(" id=\"").raw(codespace).raw(":").raw(type).raw(":").raw(local).raw("\" version=\"1\"");
  }
  Xml& mapped_ref(const char* element, std::string_view codespace, const char* type, std::string_view local) {
    return raw("<").raw(element).raw(" ref=\"").raw(codespace).raw(":").raw(type).raw(":").raw(local).raw(
        "\" version=\"1\"/>\n");
  }
  // <TypeRef ref="CS:Type:local" version="1"/>
  Xml& ref(const char* element, std::string_view codespace, const char* type, std::string_view local) {
    raw("<").raw(element).raw(" ref=\"").raw(codespace).raw(":").raw(type).raw(":");
    append_id_code(buffer_, local);
    return raw("\" version=\"1\"/>\n");
  }
  // Hands what is buffered to the sink; false once the sink refused anything.
  bool drain() {
    if (ok_ && !buffer_.empty()) ok_ = sink_.write(buffer_);
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;
  Sink& sink_;
  std::string* unfit_;  // the first value XML cannot carry
  std::string buffer_;
  bool ok_ = true;
};

// HH:MM:SS of a minute count within a day.
void append_clock(std::string& out, long long minutes) {
  const long long h = minutes / 60, m = minutes % 60;
  char text[9] = {static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10), ':',
                  static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), ':', '0', '0'};
  out.append(text, 8);
}

// YYYY-MM-DD of a day number.
std::string iso_date(int day) {
  const std::string c = calendar::compact_date(day);
  return c.substr(0, 4) + "-" + c.substr(4, 2) + "-" + c.substr(6, 2);
}

bool parse_date(std::string_view text, int& day) {
  return calendar::parse_iso_date(text.data(), static_cast<int>(text.size()), day);
}

// A service link: the way from one stop to the next on a route, between the
// stops' distances along the route's line.
struct Link {
  std::string from, to;
  double from_metres, to_metres;
};

// One Route: a distinct ordered stop sequence of a route code, for one line
// and direction, as its standard trips serve it.
struct RouteVariant {
  std::vector<std::string> points;
  RouteKey line;
  std::string direction;
};

// What the document needs of a route code: its Routes in the order first
// seen, and its service links.
struct RouteInfo {
  std::vector<RouteVariant> variants;
  std::map<std::tuple<RouteKey, std::string, std::vector<std::string>>, std::size_t> variant_numbers;
  std::map<std::tuple<std::string, std::string>, int> link_numbers;
  std::vector<Link> links;
};

// The code part of the id of variant `n` (1, 2, ...) of route `code`: the
// route code mapped to the id alphabet, the later variants followed by `_V`
// and their number (a `_` followed by a letter past F, which no mapped code
// holds).
std::string route_local(const std::string& code, std::size_t n) {
  std::string local;
  append_id_code(local, code);
  if (n > 1) local += "_V" + std::to_string(n);
  return local;
}

// A value XML cannot carry as standard error shows it: every byte but
// printable ASCII as `?`.
std::string printable(std::string_view s) {
  std::string out;
  for (char c : s) out += c >= 0x20 && c < 0x7F ? c : '?';
  return out;
}

class DocumentWriter : public plan::PlanSink {
 public:
  DocumentWriter(RunContext& ctx, Sink& out, const char* beside, std::vector<LeftOut>* left_out)
      : ctx_(ctx), db_(ctx.connection), out_(out), beside_(beside), left_out_(left_out) {}

  const char* name() const override { return diag::text_of(diag::OutputName::netex); }
  bool open() override { return read_header(); }

  bool begin(const plan::Stops& stops) override {
    stops_.emplace(stops);
    if (!stops_->ready()) {
      ctx_.diag.say<diag::Id::no_wgs84_transformation>(diag::text_of(diag::OutputName::netex));
      return false;
    }
    if (!journeys_file_.open(beside_) || !periods_file_.open(beside_) || !patterns_file_.open(beside_))
      return write_failed();
    return true;
  }

  bool trip(const plan::Trip& trip, const std::vector<StopTime>& stops, const plan::TripPlan& planned) override {
    return write_trip(trip, stops, planned);
  }

  bool finish() override {
    if (!flush_rows(journeys_file_, journeys_) || !flush_rows(periods_file_, periods_) || !patterns_xml_.drain() ||
        !journeys_file_.finish() || !periods_file_.finish() || !patterns_file_.finish())
      return write_failed();
    // Every container is written only when it holds something: the schema
    // wants at least one child in each.
    Xml x(out_, &unfit_text_);
    write_head(x);
    if (!write_resource_frame(x) || !write_site_frame(x) || !write_service_frame(x)) return false;
    open_frame(x, "TimetableFrame", "EU_PI_TIMETABLE");
    if (journeys_written_ > 0) {
      x.raw("<vehicleJourneys>\n");
      if (!x.drain() || !journeys_file_.copy_to(out_)) return write_failed();
      x.raw("</vehicleJourneys>\n");
    }
    x.raw("</TimetableFrame>\n");
    write_calendar_head(x);
    if (!x.drain() || !periods_file_.copy_to(out_)) return write_failed();
    write_calendar_tail(x);
    x.raw("</frames>\n</CompositeFrame>\n</dataObjects>\n"
          "</PublicationDelivery>\n");
    if (!x.drain()) return write_failed();
    return valid();
  }

 private:
  // False, after saying why, when the document holds what the schema
  // refuses: it is then not put in place.
  bool valid() {
    if (!unfit_text_.empty()) {
      const std::string why = diag::format<diag::Id::netex_text_unfit>(printable(unfit_text_).c_str());
      ctx_.diag.say<diag::Id::netex_not_valid>(why.c_str());
      return false;
    }
    if (!duplicate_line_.empty()) {
      const std::string why = diag::filled<diag::Id::netex_duplicate_line>(duplicate_line_);
      ctx_.diag.say<diag::Id::netex_not_valid>(why.c_str());
      return false;
    }
    return true;
  }

  // Named as the user gave the path (a document staged for an archive by the archive's path).
  bool write_failed() {
    ctx_.diag.say<diag::Id::cannot_write>(files::shown(beside_).c_str());
    return false;
  }

  // The communication header: the codespace comes from the sending company.
  bool read_header() {
    db::Statement header;
    if (!db_.prepare(header, kHeader)) return false;
    return header.each_row([&](const db::Row& row) {
      cs_ = "AZ" + std::to_string(row.integer(0));
      const std::string_view company = row.text(1);
      publisher_ = company.empty() ? row.text(2) : company;
      int day;
      if (parse_date(row.text(3), day)) valid_from_ = iso_date(day);
      if (parse_date(row.text(4), day)) valid_to_ = iso_date(day);
      frame_version_ = std::to_string(row.integer(5));
      if (parse_date(row.text(6), day)) {
        received_ = iso_date(day);
        frame_version_ += "-" + calendar::compact_date(day);
      }
      lot_ = std::to_string(row.integer(7));
      lot_name_ = row.text(8);
      return false;  // one header
    });
  }

  // A trip's journeys run on the days tpl_giorni gives it, their times
  // counted from that day's midnight. The plan moves a trip that starts
  // before its day's midnight to the day before, as GTFS wants; here it
  // stays on its own day, its first times with a negative day offset. The
  // clock-change copies are the feed's, each on its own date.
  bool write_trip(const plan::Trip& trip, const std::vector<StopTime>& stops, const plan::TripPlan& planned) {
    const std::string* pattern = note_pattern(trip, stops);
    if (!pattern) return true;
    const RouteKey line = trip.route();
    lines_.insert(line);
    operators_.insert(trip.operator_id);
    bodies_.insert(trip.body);
    const std::string& standard = *pattern;
    const int moved = static_cast<int>((planned.departure - trip.departure) / calendar::kMinutesPerDay);
    if (!planned.regular.empty()) {
      int service;
      if (moved == 0) {
        service = service_for(planned.regular);
      } else {
        std::vector<int> days = planned.regular;
        for (int& d : days) d += moved;
        service = service_for(days);
      }
      write_journey(trip, line, standard, std::to_string(trip.id), service, stops,
                    [&](long long m) { return trip.departure + m; });
    }
    for (const plan::Copy& copy : planned.copies) {
      const int day = copy.plan_day + moved;
      const int service = service_for({day});
      // The plan's instant on the wall clock, from the midnight of the trip's
      // own day (a time the spring change skips shows as the moment of the change).
      const long long midnight = static_cast<long long>(copy.plan_day) * calendar::kMinutesPerDay + planned.departure;
      write_journey(trip, line, standard, plan::copy_id(trip.id, copy.plan_day), service, stops, [&](long long m) {
        return calendar::utc_to_rome(calendar::rome_to_utc(midnight + m)) - static_cast<long long>(day) * calendar::kMinutesPerDay;
      });
    }
    return (journeys_.size() < kRowsBuffer || flush_rows(journeys_file_, journeys_)) &&
           (periods_.size() < kRowsBuffer || flush_rows(periods_file_, periods_));
  }

  // One ServiceJourney; `at` gives the wall-clock minutes from its service
  // day's midnight of a stop's minutes after the departure.
  template <typename At>
  void write_journey(const plan::Trip& trip, const RouteKey& line, const std::string& standard, const std::string& id,
                     int service, const std::vector<StopTime>& stops, At at) {
    std::string& o = journeys_;
    // The id is the trip's number, or its copy's NUMBER_YYYYMMDD: the id
    // alphabet as it is.
    o += "<ServiceJourney id=\"";
    o += cs_;
    o += ":ServiceJourney:";
    o += id;
    o += "\" version=\"1\">\n";
    if (!trip.code.empty()) {
      if (unfit_text_.empty() && !xml_text_ok(trip.code)) unfit_text_ = trip.code;
      o += "<PrivateCode>";
      xml_escape_into(o, trip.code);
      o += "</PrivateCode>\n";
    }
    o += "<dayTypes><DayTypeRef ref=\"";
    o += cs_;
    o += ":DayType:S";
    o += std::to_string(service);
    o += "\" version=\"1\"/></dayTypes>\n<ServiceJourneyPatternRef ref=\"";
    o += cs_;
    o += ":ServiceJourneyPattern:";
    o += standard;
    o += "\" version=\"1\"/>\n<OperatorRef ref=\"";
    o += cs_;
    o += ":Operator:";
    o += std::to_string(trip.operator_id);
    o += "\" version=\"1\"/>\n<LineRef ref=\"";
    o += cs_;
    o += ":Line:";
    append_id_code(o, line.id());
    o += "\" version=\"1\"/>\n";
    if (trip.direction == "A")
      o += "<DirectionType>outbound</DirectionType>\n";
    else if (trip.direction == "R")
      o += "<DirectionType>inbound</DirectionType>\n";
    o += "<passingTimes>\n";
    const std::vector<std::size_t>& ends = passing_refs_for(standard, stops.size());
    // Each passing time's id is the journey's and the stop's order.
    passing_open_.assign("<TimetabledPassingTime id=\"");
    passing_open_ += cs_;
    passing_open_ += ":TimetabledPassingTime:";
    passing_open_ += id;
    passing_open_ += '-';
    for (std::size_t i = 0; i < stops.size(); ++i) {
      const std::size_t begin = i > 0 ? ends[i - 1] : 0;
      o += passing_open_;
      o.append(passing_refs_, begin, ends[i] - begin);
      append_time(o, kArrival, at(stops[i].arrive));
      append_time(o, kDeparture, at(stops[i].depart));
      o += "</TimetabledPassingTime>\n";
    }
    o += "</passingTimes>\n</ServiceJourney>\n";
    ++journeys_written_;
    if (ctx_.records) ctx_.records->record();
  }

  // Each passing time of a journey of the pattern `local` after its id's
  // journey part, up to its times: the stop's order, the version and the
  // reference to the pattern's stop point. The same for every journey of
  // the pattern, so made once while its journeys come one after the other.
  // Returns where each ends in passing_refs_.
  const std::vector<std::size_t>& passing_refs_for(const std::string& local, std::size_t stops) {
    if (passing_refs_pattern_ == local && passing_ref_ends_.size() == stops) return passing_ref_ends_;
    passing_refs_pattern_ = local;
    passing_refs_.clear();
    passing_ref_ends_.clear();
    for (std::size_t i = 0; i < stops; ++i) {
      append_count(passing_refs_, i + 1);
      passing_refs_ += "\" version=\"1\"><StopPointInJourneyPatternRef ref=\"";
      passing_refs_ += cs_;
      passing_refs_ += ":StopPointInJourneyPattern:";
      passing_refs_ += local;
      passing_refs_ += '-';
      passing_refs_ += std::to_string(i + 1);
      passing_refs_ += "\" version=\"1\"/>";
      passing_ref_ends_.push_back(passing_refs_.size());
    }
    return passing_ref_ends_;
  }

  static void append_count(std::string& o, std::size_t n) {
    char text[24];
    o.append(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, n).ptr - text));
  }

  // The element names of one kind of passing time.
  struct TimeTags {
    std::string_view open, close, open_offset, close_offset;
  };
  static constexpr TimeTags kArrival{"<ArrivalTime>", "</ArrivalTime>", "<ArrivalDayOffset>", "</ArrivalDayOffset>"};
  static constexpr TimeTags kDeparture{"<DepartureTime>", "</DepartureTime>", "<DepartureDayOffset>",
                                       "</DepartureDayOffset>"};

  // <ArrivalTime>HH:MM:SS</ArrivalTime> and, past midnight, its day offset.
  static void append_time(std::string& o, const TimeTags& tags, long long minutes) {
    const long long days = minutes >= 0 ? minutes / calendar::kMinutesPerDay : -((-minutes + 1439) / 1440);
    o.append(tags.open.data(), tags.open.size());
    append_clock(o, minutes - days * calendar::kMinutesPerDay);
    o.append(tags.close.data(), tags.close.size());
    if (days != 0) {
      o.append(tags.open_offset.data(), tags.open_offset.size());
      o += std::to_string(days);
      o.append(tags.close_offset.data(), tags.close_offset.size());
    }
  }

  static bool flush_rows(ScratchFile& file, std::string& rows) {
    const bool ok = file.write(rows);
    rows.clear();
    return ok;
  }

  // The day type of a set of dates: found, or made (and its operating
  // period written) when the set is new. The period holds the dates as UIC
  // day bits from the first date to the last: one element per day type,
  // where one assignment per date would make the calendar the document's
  // largest part.
  int service_for(const std::vector<int>& days) {
    const plan::Services::Found found = services_.find_or_add(days);
    if (!found.is_new) return found.number;
    std::string& o = periods_;
    o += "<UicOperatingPeriod id=\"";
    o += cs_;
    o += ":UicOperatingPeriod:S" + std::to_string(found.number) + "\" version=\"1\"><FromDate>";
    o += iso_date(days.front());
    o += "T00:00:00</FromDate><ToDate>";
    o += iso_date(days.back());
    o += "T00:00:00</ToDate><ValidDayBits>";
    std::string bits(static_cast<std::size_t>(days.back() - days.front() + 1), '0');
    for (int d : days) bits[static_cast<std::size_t>(d - days.front())] = '1';
    o += bits;
    o += "</ValidDayBits></UicOperatingPeriod>\n";
    return found.number;
  }

  // The code part of the id of the trip's journey pattern: one pattern per
  // standard trip, line and direction, as a pattern lies on one Route of one
  // line. Made with its Route and service links the first time it is seen:
  // the standard trip's number, the later ones of the same standard trip
  // followed by `_V` and their number. Null for a standard trip of one stop,
  // whose journeys the document leaves out (a pattern and its route need two
  // points at least): it is said once, and handed on for the report.
  const std::string* note_pattern(const plan::Trip& trip, const std::vector<StopTime>& stops) {
    if (lone_standards_.count(trip.standard)) return nullptr;
    auto key = std::make_tuple(trip.standard, trip.route(), trip.direction);
    const auto seen = patterns_.find(key);
    if (seen != patterns_.end()) return &seen->second;
    if (stops.size() < 2) {
      lone_standards_.insert(trip.standard);
      std::string said = ctx_.diag.say<diag::Id::netex_lone_stop>(trip.standard);
      if (left_out_) left_out_->push_back({trip.standard, std::move(said)});
      return nullptr;
    }
    const int number = ++pattern_counts_[trip.standard];
    std::string local = std::to_string(trip.standard);
    if (number > 1) local += "_V" + std::to_string(number);
    const std::string& pattern = patterns_.emplace(std::move(key), std::move(local)).first->second;
    std::vector<int> links;
    RouteInfo& route = routes_[trip.route_code];
    std::vector<std::string> points;
    points.reserve(stops.size());
    for (const StopTime& s : stops) points.push_back(s.stop);
    auto variant = route.variant_numbers.find(std::make_tuple(trip.route(), trip.direction, points));
    if (variant == route.variant_numbers.end()) {
      variant = route.variant_numbers
                    .emplace(std::make_tuple(trip.route(), trip.direction, points), route.variants.size() + 1)
                    .first;
      route.variants.push_back({std::move(points), trip.route(), trip.direction});
    }
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
      const auto key = std::make_tuple(stops[i].stop, stops[i + 1].stop);
      auto found = route.link_numbers.find(key);
      if (found == route.link_numbers.end()) {
        found = route.link_numbers.emplace(key, static_cast<int>(route.links.size()) + 1).first;
        route.links.push_back({stops[i].stop, stops[i + 1].stop, stops[i].metres, stops[i + 1].metres});
      }
      links.push_back(found->second);
    }
    for (const StopTime& s : stops) used_stops_.insert(s.stop);
    write_pattern(patterns_xml_, pattern, trip.route_code, route_local(trip.route_code, variant->second), stops,
                  links);
    ++patterns_written_;
    return &pattern;
  }

  void write_head(Xml& x) {
    x.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<PublicationDelivery xmlns=\"http://www.netex.org.uk/netex\" xmlns:gml=\"http://www.opengis.net/gml/3.2\" "
          "version=\"1.1\">\n");
    // The date the plan was received: the same document for the same plan.
    x.element("PublicationTimestamp", (received_.empty() ? std::string("1970-01-01") : received_) + "T00:00:00");
    x.element("ParticipantRef", cs_);
    x.element("Description", diag::filled<diag::Written::netex_plan_description>(frame_version_, publisher_));
    x.raw("<dataObjects>\n<CompositeFrame").id(cs_, "CompositeFrame", frame_version_).raw(">\n");
    if (!valid_from_.empty() && !valid_to_.empty())
      x.raw("<ValidBetween><FromDate>")
          .raw(valid_from_)
          .raw("T00:00:00</FromDate><ToDate>")
          .raw(valid_to_)
          .raw("T23:59:59</ToDate></ValidBetween>\n");
    // The offer of one line, or of a network of several.
    type_of_frame(x, lines_.size() > 1 ? "EU_PI_NETWORK_OFFER" : "EU_PI_LINE_OFFER");
    x.raw("<codespaces><Codespace id=\"").esc(cs_).raw("\"><Xmlns>").esc(cs_).raw("</Xmlns>");
    x.element("Description", publisher_).raw("</Codespace></codespaces>\n");
    x.raw("<FrameDefaults><DefaultCodespaceRef ref=\"").esc(cs_).raw("\"/>");
    x.raw("<DefaultLocale><TimeZone>").raw(kTimezone).raw("</TimeZone><DefaultLanguage>").raw(kLanguage);
    x.raw("</DefaultLanguage></DefaultLocale><DefaultLocationSystem>EPSG:4326</DefaultLocationSystem>");
    x.raw("</FrameDefaults>\n<frames>\n");
  }

  bool write_resource_frame(Xml& x) {
    open_frame(x, "ResourceFrame", "EU_PI_COMMON");
    const bool any = !operators_.empty() || !bodies_.empty();
    if (any) x.raw("<organisations>\n");
    db::Statement company, body;
    if (!db_.prepare(company, kCompany) || !db_.prepare(body, kBody)) return false;
    for (long long id : operators_) {
      company.rebind();
      company.integer64(1, id);
      std::string name, short_name;
      if (!company.each_row([&](const db::Row& row) {
            name = row.text(0);
            short_name = row.text(1);
            return false;
          }))
        return false;
      x.raw("<Operator").id(cs_, "Operator", std::to_string(id)).raw(">\n");
      x.element("PublicCode", std::to_string(id));
      x.element("Name", name);
      if (!short_name.empty()) x.element("ShortName", short_name);
      x.raw("</Operator>\n");
    }
    for (long long id : bodies_) {
      body.rebind();
      body.integer64(1, id);
      std::string name;
      if (!body.each_row([&](const db::Row& row) {
            name = row.text(0);
            return false;
          }))
        return false;
      x.raw("<Authority").id(cs_, "Authority", std::to_string(id)).raw(">\n");
      x.element("PublicCode", std::to_string(id));
      x.element("Name", name);
      x.raw("</Authority>\n");
    }
    if (any) x.raw("</organisations>\n");
    x.raw("</ResourceFrame>\n");
    return x.drain() || write_failed();
  }

  // The EPIP frame type, by the profile's own id. It is not in this
  // document, so its version is named by versionRef: a reference with
  // version="..." is one the schema resolves inside the document.
  static void type_of_frame(Xml& x, const char* type) {
    x.raw("<TypeOfFrameRef ref=\"epip:").raw(type).raw("\" versionRef=\"epip:1.0\"/>\n");
  }

  // <NameFrame id=... version="1"> with its EPIP frame type.
  void open_frame(Xml& x, const char* frame, const char* type) {
    x.raw("<").raw(frame).id(cs_, frame, "1").raw(">\n");
    type_of_frame(x, type);
  }

  void location(Xml& x, double lat, double lon) {
    x.raw("<Centroid><Location><Longitude>").real(lon).raw("</Longitude><Latitude>").real(lat);
    x.raw("</Latitude></Location></Centroid>\n");
  }

  bool write_site_frame(Xml& x) {
    open_frame(x, "SiteFrame", "EU_PI_STOP");
    bool any = false;
    db::Statement stops;
    if (!db_.prepare(stops, plan::kStopsQuery)) return false;
    const bool read = stops.each_row([&](const db::Row& row) {
      const std::string code(row.text(0));
      double lat, lon;
      if (!used_stops_.count(code) || !stops_->degrees(row, lat, lon)) return true;
      stop_names_.emplace(code, row.text(1));
      if (!any) x.raw("<stopPlaces>\n");
      any = true;
      x.raw("<StopPlace").id(cs_, "StopPlace", code).raw(">\n");
      x.element("Name", row.text(1));
      if (!row.text(2).empty()) x.element("Description", row.text(2));
      location(x, lat, lon);
      x.element("PublicCode", code);
      x.raw("<TransportMode>bus</TransportMode>\n<StopPlaceType>onstreetBus</StopPlaceType>\n<quays>\n");
      x.raw("<Quay").id(cs_, "Quay", code).raw(">\n");
      x.element("Name", row.text(1));
      location(x, lat, lon);
      x.element("PublicCode", code);
      x.raw("</Quay>\n</quays>\n</StopPlace>\n");
      return x.drain();
    });
    if (!read) return false;
    if (any) x.raw("</stopPlaces>\n");
    x.raw("</SiteFrame>\n");
    return x.drain() || write_failed();
  }

  bool write_service_frame(Xml& x) {
    open_frame(x, "ServiceFrame", "EU_PI_NETWORK");
    x.raw("<Network").id(cs_, "Network", lot_).raw(">\n");
    x.element("Name", lot_name_);
    x.raw("</Network>\n");
    // Route points: every stop a route passes, projected onto its scheduled
    // stop point. Every route holds its patterns' stops, so these are the
    // stops used.
    if (!used_stops_.empty()) {
      x.raw("<routePoints>\n");
      for (const std::string& stop : used_stops_) {
        x.raw("<RoutePoint").id(cs_, "RoutePoint", stop).raw(">\n<projections>\n");
        x.raw("<PointProjection").id(cs_, "PointProjection", stop).raw(">\n");
        x.ref("ProjectToPointRef", cs_, "ScheduledStopPoint", stop);
        x.raw("</PointProjection>\n</projections>\n</RoutePoint>\n");
      }
      x.raw("</routePoints>\n");
    }
    db::Statement route_row;
    if (!db_.prepare(route_row, kRoute)) return false;
    if (!routes_.empty() && !write_routes(x, route_row)) return false;
    if (!write_lines(x)) return false;
    if (!used_stops_.empty()) {
      x.raw("<scheduledStopPoints>\n");
      for (const std::string& stop : used_stops_) {
        x.raw("<ScheduledStopPoint").id(cs_, "ScheduledStopPoint", stop).raw(">\n");
        x.element("Name", stop_names_[stop]);
        x.raw("</ScheduledStopPoint>\n");
      }
      x.raw("</scheduledStopPoints>\n");
    }
    if (!routes_.empty() && !write_links(x, route_row)) return false;
    if (!used_stops_.empty()) {
      x.raw("<stopAssignments>\n");
      for (const std::string& stop : used_stops_) {
        x.raw("<PassengerStopAssignment").id(cs_, "PassengerStopAssignment", stop).raw(" order=\"1\">\n");
        x.ref("ScheduledStopPointRef", cs_, "ScheduledStopPoint", stop);
        x.ref("StopPlaceRef", cs_, "StopPlace", stop);
        x.ref("QuayRef", cs_, "Quay", stop);
        x.raw("</PassengerStopAssignment>\n");
      }
      x.raw("</stopAssignments>\n");
    }
    if (patterns_written_ > 0) {
      x.raw("<journeyPatterns>\n");
      if (!x.drain() || !patterns_file_.copy_to(out_)) return write_failed();
      x.raw("</journeyPatterns>\n");
    }
    x.raw("</ServiceFrame>\n");
    return x.drain() || write_failed();
  }

  // A Route per distinct ordered stop sequence of a route code, for one line
  // and direction: each journey pattern's stops are its route's points, in
  // order. The route code is its PrivateCode; a code with several Routes
  // names each as its variant, with its first and last stop.
  bool write_routes(Xml& x, db::Statement& route_row) {
    x.raw("<routes>\n");
    for (const auto& [code, route] : routes_) {
      std::string name;
      if (!route_query(route_row, code, name, nullptr)) return false;
      if (name.empty()) name = code;
      const std::size_t count = route.variants.size();
      for (std::size_t n = 1; n <= count; ++n) {
        const RouteVariant& variant = route.variants[n - 1];
        const std::string local = route_local(code, n);
        x.raw("<Route").mapped_id(cs_, "Route", local).raw(">\n");
        if (count == 1) {
          x.element("Name", name);
        } else {
          x.element("Name",
                    diag::filled<diag::Written::netex_variant_name>(name, std::to_string(n), std::to_string(count)));
          x.element("Description", diag::filled<diag::Written::netex_variant_description>(
                                       stop_names_[variant.points.front()], stop_names_[variant.points.back()],
                                       std::to_string(variant.points.size())));
        }
        x.element("PrivateCode", code);
        x.ref("LineRef", cs_, "Line", variant.line.id());
        if (variant.direction == "A")
          x.raw("<DirectionType>outbound</DirectionType>\n");
        else if (variant.direction == "R")
          x.raw("<DirectionType>inbound</DirectionType>\n");
        x.raw("<pointsInSequence>\n");
        for (std::size_t i = 0; i < variant.points.size(); ++i) {
          x.raw("<PointOnRoute").mapped_id(cs_, "PointOnRoute", local + "-" + std::to_string(i + 1));
          x.raw(" order=\"").num(static_cast<long long>(i) + 1).raw("\">");
          x.ref("RoutePointRef", cs_, "RoutePoint", variant.points[i]);
          x.raw("</PointOnRoute>\n");
        }
        x.raw("</pointsInSequence>\n</Route>\n");
      }
      if (!x.drain()) return write_failed();
    }
    x.raw("</routes>\n");
    return true;
  }

  bool write_lines(Xml& x) {
    db::Statement line;
    if (!db_.prepare(line, kLine)) return false;
    if (lines_.empty()) return true;
    x.raw("<lines>\n");
    std::set<std::string> locals;
    for (const RouteKey& key : lines_) {
      line.rebind();
      line.text(1, std::string_view(key.line));
      line.integer64(2, key.body);
      std::string name, description;
      if (!line.each_row([&](const db::Row& row) {
            name = row.text(0);
            description = row.text(1);
            return false;
          }))
        return false;
      // Line ids are SIGLA-BODY-OPERATOR: a code ending in `-` and a negative
      // number can meet another's; such a document would hold one id twice.
      std::string local;
      append_id_code(local, key.id());
      if (!locals.insert(local).second && duplicate_line_.empty()) duplicate_line_ = local;
      x.raw("<Line").mapped_id(cs_, "Line", local).raw(">\n");
      x.element("Name", description.empty() ? key.line : description);
      if (!name.empty()) x.element("ShortName", name);
      x.raw("<TransportMode>bus</TransportMode>\n");
      x.element("PublicCode", key.line);
      x.ref("AuthorityRef", cs_, "Authority", std::to_string(key.body));
      x.ref("OperatorRef", cs_, "Operator", std::to_string(key.operator_id));
      x.ref("RepresentedByGroupRef", cs_, "Network", lot_);
      x.raw("</Line>\n");
    }
    x.raw("</lines>\n");
    return true;
  }

  // The route's name and, when `vertices` is given, its line's vertices.
  bool route_query(db::Statement& q, const std::string& code, std::string& name,
                   std::vector<std::pair<double, double>>* vertices) {
    q.rebind();
    q.text(1, std::string_view(code));
    return q.each_row([&](const db::Row& row) {
      name = row.text(0);
      if (vertices) *vertices = plan::line_vertices(row, 1);
      return false;
    });
  }

  // Each service link carries the stretch of its route's line between its
  // stops' distances along it, in WGS84 (latitude, longitude).
  bool write_links(Xml& x, db::Statement& route_row) {
    x.raw("<serviceLinks>\n");
    for (const auto& [code, route] : routes_) {
      std::string name;
      std::vector<std::pair<double, double>> vertices;
      if (!route_query(route_row, code, name, &vertices)) return false;
      const std::vector<double> along = plan::distances_along(vertices);
      for (std::size_t n = 0; n < route.links.size(); ++n) {
        const Link& link = route.links[n];
        const std::string local = code + "-" + std::to_string(n + 1);
        x.raw("<ServiceLink").id(cs_, "ServiceLink", local).raw(">\n");
        x.raw("<Distance>").real(std::max(0.0, link.to_metres - link.from_metres)).raw("</Distance>\n");
        std::vector<std::pair<double, double>> stretch;
        if (cut(vertices, along, link.from_metres, link.to_metres, stretch)) {
          // A GML id is an XML name, which a route code need not be: the
          // lines are numbered in document order instead.
          x.raw("<gml:LineString gml:id=\"").raw(cs_).raw("_LineString_").num(++line_strings_);
          x.raw("\" srsName=\"EPSG:4326\"><gml:posList>");
          for (std::size_t v = 0; v < stretch.size(); ++v) {
            if (v) x.raw(" ");
            x.real(stretch[v].first).raw(" ").real(stretch[v].second);
          }
          x.raw("</gml:posList></gml:LineString>\n");
        }
        x.ref("FromPointRef", cs_, "ScheduledStopPoint", link.from);
        x.ref("ToPointRef", cs_, "ScheduledStopPoint", link.to);
        x.raw("</ServiceLink>\n");
      }
      if (!x.drain()) return write_failed();
    }
    x.raw("</serviceLinks>\n");
    return true;
  }

  // The stretch of the line between two distances along it (clamped to the
  // line), in WGS84; false when the line is missing, the stretch has no
  // length or PROJ cannot place one of its vertices.
  bool cut(const std::vector<std::pair<double, double>>& vertices, const std::vector<double>& along, double from,
           double to, std::vector<std::pair<double, double>>& out) const {
    if (vertices.size() < 2) return false;
    const double length = along.back();
    from = std::clamp(from, 0.0, length);
    to = std::clamp(to, 0.0, length);
    if (!(to > from)) return false;
    const auto point_at = [&](double d) {
      std::size_t i = static_cast<std::size_t>(std::upper_bound(along.begin(), along.end(), d) - along.begin());
      if (i >= vertices.size()) return vertices.back();
      if (i == 0) return vertices.front();
      const double span = along[i] - along[i - 1], t = span > 0 ? (d - along[i - 1]) / span : 0.0;
      return std::make_pair(vertices[i - 1].first + t * (vertices[i].first - vertices[i - 1].first),
                            vertices[i - 1].second + t * (vertices[i].second - vertices[i - 1].second));
    };
    std::vector<std::pair<double, double>> plane{point_at(from)};
    for (std::size_t i = 0; i < vertices.size(); ++i)
      if (along[i] > from && along[i] < to) plane.push_back(vertices[i]);
    plane.push_back(point_at(to));
    out.clear();
    for (const auto& [px, py] : plane) {
      double lat, lon;
      if (!stops_->wgs84().degrees(px, py, lat, lon)) return false;
      out.emplace_back(lat, lon);
    }
    return true;
  }

  // One journey pattern, written to its scratch file when it is first seen:
  // the patterns are as many as the standard trips, too many to keep. Half
  // the document for a large plan, so made with plain appends: its own ids
  // are its code part (`local`) and the stop or link's order, which need no
  // mapping, and the route code is mapped once.
  void write_pattern(Xml& x, const std::string& local, const std::string& route, const std::string& route_id,
                     const std::vector<StopTime>& stops, const std::vector<int>& links) {
    std::string& o = pattern_;
    o.clear();
    char number[24];
    const auto append_number = [&](long long v) {
      o.append(number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, v).ptr - number));
    };
    // ` id="CS:Type:PATTERN-N" version="1" order="N">`
    const auto own_id = [&](const char* type, std::size_t n) {
      o += " id=\"";
      o += cs_;
      o += type;
      o += local;
      o += '-';
      append_number(static_cast<long long>(n));
      o += "\" version=\"1\" order=\"";
      append_number(static_cast<long long>(n));
      o += "\">\n";
    };
    std::string route_code;
    append_id_code(route_code, route);
    o += "<ServiceJourneyPattern id=\"";
    o += cs_;
    o += ":ServiceJourneyPattern:";
    o += local;
    o += "\" version=\"1\">\n<RouteRef ref=\"";
    o += cs_;
    o += ":Route:";
    o += route_id;
    o += "\" version=\"1\"/>\n<pointsInSequence>\n";
    for (std::size_t i = 0; i < stops.size(); ++i) {
      const StopTime& s = stops[i];
      o += "<StopPointInJourneyPattern";
      own_id(":StopPointInJourneyPattern:", i + 1);
      o += "<ScheduledStopPointRef ref=\"";
      o += cs_;
      o += ":ScheduledStopPoint:";
      append_id_code(o, s.stop);
      o += "\" version=\"1\"/>\n";
      // A stop where the bus does not stop takes no one on or off; an
      // on-request stop is a request stop.
      if (s.no_stop) o += "<ForAlighting>false</ForAlighting>\n<ForBoarding>false</ForBoarding>\n";
      if (s.optional && !s.no_stop) o += "<RequestStop>true</RequestStop>\n";
      o += "</StopPointInJourneyPattern>\n";
    }
    o += "</pointsInSequence>\n<linksInSequence>\n";
    for (std::size_t i = 0; i < links.size(); ++i) {
      o += "<ServiceLinkInJourneyPattern";
      own_id(":ServiceLinkInJourneyPattern:", i + 1);
      o += "<ServiceLinkRef ref=\"";
      o += cs_;
      o += ":ServiceLink:";
      o += route_code;
      o += '-';
      append_number(links[i]);
      o += "\" version=\"1\"/>\n</ServiceLinkInJourneyPattern>\n";
    }
    o += "</linksInSequence>\n</ServiceJourneyPattern>\n";
    x.raw(o);
  }

  void write_calendar_head(Xml& x) {
    open_frame(x, "ServiceCalendarFrame", "EU_PI_CALENDAR");
    if (services_.size() == 0) return;
    x.raw("<dayTypes>\n");
    for (std::size_t n = 1; n <= services_.size(); ++n)
      x.raw("<DayType").id(cs_, "DayType", "S" + std::to_string(n)).raw("/>\n");
    x.raw("</dayTypes>\n<operatingPeriods>\n");
  }

  void write_calendar_tail(Xml& x) {
    if (services_.size() == 0) {
      x.raw("</ServiceCalendarFrame>\n");
      return;
    }
    x.raw("</operatingPeriods>\n<dayTypeAssignments>\n");
    for (std::size_t n = 1; n <= services_.size(); ++n) {
      const std::string service = "S" + std::to_string(n);
      x.raw("<DayTypeAssignment").id(cs_, "DayTypeAssignment", service).raw(" order=\"1\">");
      x.ref("OperatingPeriodRef", cs_, "UicOperatingPeriod", service);
      x.ref("DayTypeRef", cs_, "DayType", service);
      x.raw("</DayTypeAssignment>\n");
    }
    x.raw("</dayTypeAssignments>\n</ServiceCalendarFrame>\n");
  }

  static constexpr std::size_t kRowsBuffer = 256 * 1024;

  RunContext& ctx_;
  const db::Connection& db_;
  Sink& out_;
  std::string beside_;
  std::optional<plan::Stops> stops_;  // the pass's, with a transformation of its own
  ScratchFile journeys_file_, periods_file_, patterns_file_;
  Xml patterns_xml_{patterns_file_};
  std::string journeys_, periods_;
  std::string pattern_;  // the journey pattern being written
  std::string passing_refs_pattern_, passing_open_;
  std::string passing_refs_;
  std::vector<std::size_t> passing_ref_ends_;

  // The codespace: "AZ" and the sending company's number, so never escaped.
  std::string cs_ = "AZ0", publisher_, valid_from_, valid_to_, received_, frame_version_ = "1", lot_ = "0", lot_name_;
  plan::Services services_;
  std::set<std::string> used_stops_;
  std::set<RouteKey> lines_;
  std::set<long long> operators_, bodies_;
  // Journey patterns by standard trip, line and direction: their ids' code
  // parts; and how many each standard trip has.
  std::map<std::tuple<long long, RouteKey, std::string>, std::string> patterns_;
  std::map<long long, int> pattern_counts_;
  std::set<long long> lone_standards_;
  std::vector<LeftOut>* left_out_;
  long long patterns_written_ = 0, journeys_written_ = 0;
  std::string unfit_text_;     // the first value XML cannot carry
  std::string duplicate_line_;  // a Line id met twice
  std::map<std::string, RouteInfo> routes_;
  std::map<std::string, std::string> stop_names_;  // of the stop places written
  long long line_strings_ = 0;
};

}  // namespace

std::unique_ptr<plan::PlanSink> document_writer(RunContext& ctx, Sink& out, const char* scratch_beside,
                                                std::vector<LeftOut>* left_out) {
  return std::make_unique<DocumentWriter>(ctx, out, scratch_beside, left_out);
}

}  // namespace vetrix::exporter::netex
