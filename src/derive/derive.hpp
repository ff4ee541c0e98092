// Derived data, computed from the loaded rows after the document was read.
// Both stages say their own failures and never stop the run; each returns
// true only when it wrote everything it had to.
#pragma once

#include "context/context.hpp"

namespace vetrix::derive {

// Joins each route's section lines into its line (level-2 documents).
[[nodiscard]] bool rebuild_route_geometries(RunContext& ctx);

// Writes every trip's service dates into tpl_giorni.
[[nodiscard]] bool expand_service_days(RunContext& ctx);

}  // namespace vetrix::derive
