// Why a file could not be opened or written, in Italian: from the system's
// error number, or from the database engine's result code.
#pragma once

#include <string>

namespace vetrix::diag {

// The reason for error number `err` (ENOENT: "il file non esiste", ...);
// the system's own text for a number without an Italian one.
std::string reason(int err);

// The reason for SQLite result code `code` (its primary code is looked at)
// on a database that could not be opened or read; `err` is the system's
// error number of the failed open, when there is one.
std::string database_reason(int code, int err = 0);

}  // namespace vetrix::diag
