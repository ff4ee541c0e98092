// The comparison's CSV form: UTF-8, comma separated, RFC 4180 quoting, CR LF
// line ends; the header row, the summary rows, then one row per change.
// Put in place whole at the end (see export/output_file.hpp).
#pragma once

#include "compare/changes.hpp"

namespace vetrix::compare {

// True when `path` is absent, empty, not a regular file, or a comparison's
// report (it begins with the header row): what the report may replace.
bool may_replace_report(const char* path);

// Writes the report at `path`; false after saying why not (the earlier
// file at `path`, if any, stays as it was).
bool write_csv_report(const char* path, const Summary& summary, const Changes& changes);

}  // namespace vetrix::compare
