// The clock of a service day: the time of a stop counted from "noon minus
// 12 h" of the day its trip is written on, on the Europe/Rome clock, as the
// service plan and every published feed write it.
#pragma once

namespace vetrix::calendar {

// Minutes from "noon minus 12 h" of service day `service_day` to the
// wall-clock time `minutes` after the midnight of `plan_day`. Only when a
// clock change is near (clock_change_near) can it differ from the plan's
// minutes.
long long service_minutes(int service_day, int plan_day, long long minutes);

}  // namespace vetrix::calendar
