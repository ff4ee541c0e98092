// Service-day expansion. Not built yet.
#include "derive/derive.hpp"

namespace vetrix::derive {

void expand_service_days(sqlite3*) {}

}  // namespace vetrix::derive
