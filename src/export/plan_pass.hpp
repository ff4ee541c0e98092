// One pass over the service plan for every plan writer that was asked (the
// GTFS feed, the NeTEx document): the stops are placed once, the trips read
// once, and each trip handed to every writer still going. What the pass
// leaves out (stops without a place in WGS84 and the trips that serve them,
// trips whose departure is no minute of the day, malformed service dates)
// is counted and said once, naming every output it is left out of, and kept
// as plain data for the problem report.
#pragma once

#include <string>
#include <vector>

#include "context/context.hpp"
#include "export/plan_source.hpp"
#include "export/service_plan.hpp"

namespace vetrix::exporter::plan {

// A writer fed by the pass. Each says its own failures on its own context;
// a writer that fails is dropped from the pass, the others go on.
class PlanSink {
 public:
  virtual ~PlanSink() = default;
  // The output's name in the pass's messages ("GTFS", "NeTEx").
  virtual const char* name() const = 0;
  // Before the stops are placed: where the output goes, what the writer
  // needs of the database. False after saying why.
  virtual bool open() = 0;
  // Once the stops are placed, before the first trip. False after saying why.
  virtual bool begin(const Stops& stops) = 0;
  // One trip of the plan, in id order. False after saying why.
  virtual bool trip(const Trip& trip, const std::vector<StopTime>& stops, const TripPlan& planned) = 0;
  // After the last trip: the rest of the output, put in place. False after
  // saying why. Called by whoever ran the pass (on any thread, once the pass
  // is over), for each sink still going.
  virtual bool finish() = 0;
};

// What the pass left out, for the outputs it names.
struct LeftOut {
  // The outputs it was left out of, in the order asked ("GTFS", "NeTEx").
  std::vector<std::string> outputs;
  struct Stop {
    std::string code;
    bool has_point;  // false: no coordinates; true: outside Italy at x, y
    double x, y;
  };
  std::vector<Stop> stops;        // by code
  long long trips_for_stops = 0;  // trips serving one of `stops`
  long long trips_for_departure = 0;
  long long bad_dates = 0;  // malformed dates of tpl_giorni
};

// The names as one prefix of a message: "GTFS", "GTFS e NeTEx", "A, B e C".
std::string joined_names(const std::vector<std::string>& names);

// Runs the pass on `ctx`'s connection for `sinks` (in the order asked),
// saying on `ctx` what it left out. Afterwards `still_going[i]` tells whether
// sink i took every trip: its finish() is then still to be called.
// `left_out`, when given, receives what was left out.
void run_plan_pass(RunContext& ctx, const std::vector<PlanSink*>& sinks, std::vector<bool>& still_going,
                   LeftOut* left_out = nullptr);

// The pass for one sink, and its finish(): true when its output is whole.
[[nodiscard]] bool run_plan_alone(RunContext& ctx, PlanSink& sink);

}  // namespace vetrix::exporter::plan
