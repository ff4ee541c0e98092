/*
 * Feeds a group of plan outputs from one shared read of the stops and trips, taking each sink
 * through open, begin and trip in that order. A sink that returns false gets no further call while
 * the others carry on, but a failure of the shared reading drops them all. The caller's flag
 * vector both steers the pass and carries its result. Finishing the surviving sinks is left to the
 * caller, except when a sink runs alone.
 */
#include "export/plan_pass.hpp"

#include <cstddef>

#include "context/messages.hpp"

namespace vetrix::exporter::plan {

// The last joiner goes only before the final name: of three names the second follows a comma and
// the third the joiner, two names get the joiner alone, and an empty list gives an empty string.
std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? diag::text_of(diag::OutputName::last_joined_by) : ", ";
    out += names[i];
  }
  return out;
}

namespace {

// The sinks still going, by index.
class Going {
 public:
  Going(const std::vector<PlanSink*>& sinks, std::vector<bool>& alive) : sinks_(sinks), alive_(alive) {}
  bool any() const {
    for (bool a : alive_)
      if (a) return true;
    return false;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < sinks_.size(); ++i)
      if (alive_[i]) out.emplace_back(sinks_[i]->name());
    return out;
  }
  // Calls `step` on every sink still going; one that fails is dropped.
  template <typename Step>
  void each(Step step) {
    for (std::size_t i = 0; i < sinks_.size(); ++i)
      if (alive_[i] && !step(*sinks_[i])) alive_[i] = false;
  }

 private:
  const std::vector<PlanSink*>& sinks_;
  // The caller's own vector, so a dropped sink shows in its result at once.
  std::vector<bool>& alive_;
};

}  // namespace

void run_plan_pass(RunContext& ctx, const std::vector<PlanSink*>& sinks, std::vector<bool>& still_going,
                   LeftOut* left_out) {
  still_going.assign(sinks.size(), true);
  Going going(sinks, still_going);
  going.each([](PlanSink& s) { return s.open(); });
  if (!going.any()) return;
  Stops stops;
  if (!stops.ready()) {
    ctx.diag.say<diag::Id::no_wgs84_transformation>(joined_names(going.names()).c_str());
    still_going.assign(sinks.size(), false);
    return;
  }
  if (!stops.find_excluded(ctx.connection)) {
    still_going.assign(sinks.size(), false);
    return;
  }
  LeftOut found;
  found.outputs = going.names();
  // Taken before begin, so these messages also name a sink that fails later in the pass.
  const std::string prefix = joined_names(found.outputs);
  for (const Stops::Excluded& s : stops.excluded_stops()) {
    if (s.has_point)
      ctx.diag.say<diag::Id::stop_outside_italy>(prefix.c_str(), s.code.c_str(), s.x, s.y);
    else
      ctx.diag.say<diag::Id::stop_without_point>(prefix.c_str(), s.code.c_str());
    found.stops.push_back({s.code, s.has_point, s.x, s.y});
  }
  going.each([&](PlanSink& s) { return s.begin(stops); });
  if (!going.any()) return;
  TripPass pass(ctx.connection, ctx.diag, stops);
  // Returning false tells the pass that no sink is left to take trips.
  const bool read = pass.run([&](const Trip& trip, const std::vector<StopTime>& standard, const TripPlan& planned) {
    going.each([&](PlanSink& s) { return s.trip(trip, standard, planned); });
    return going.any();
  });
  if (!read) {
    still_going.assign(sinks.size(), false);
    return;
  }
  // Said for the outputs that took every trip: one that failed on the way
  // has said why, and what it left out no longer matters.
  found.outputs = going.names();
  const std::string names = joined_names(found.outputs);
  found.bad_dates = pass.bad_dates();
  found.trips_for_departure = pass.skipped_for_departure();
  found.trips_for_stops = pass.skipped_for_stops();
  if (found.bad_dates > 0) ctx.diag.say<diag::Id::bad_dates_skipped>(names.c_str(), found.bad_dates);
  if (found.trips_for_departure > 0)
    ctx.diag.say<diag::Id::trips_skipped_for_departure>(names.c_str(), found.trips_for_departure);
  if (found.trips_for_stops > 0) ctx.diag.say<diag::Id::trips_skipped_for_stops>(names.c_str(), found.trips_for_stops);
  // Reached only after a complete read; every earlier return leaves the caller's object untouched.
  if (left_out) *left_out = std::move(found);
}

bool run_plan_alone(RunContext& ctx, PlanSink& sink) {
  std::vector<bool> going;
  run_plan_pass(ctx, {&sink}, going);
  // The flag is tested first, so a sink dropped during the pass is never finished.
  return going[0] && sink.finish();
}

}  // namespace vetrix::exporter::plan
