// The comparison's CSV form: UTF-8, comma separated, RFC 4180 quoting, CR LF
// line ends; the header row, the summary rows, then one row per change.
// Put in place whole at the end (see files/output_file.hpp).
#pragma once

#include <string>

#include "compare/changes.hpp"
#include "context/diagnostics.hpp"
#include "files/output_file.hpp"

namespace vetrix::compare {

// True when `path` is absent, empty, not a regular file, or a comparison's
// report (it begins with the header row): what the report may replace.
bool may_replace_report(const char* path);

class CsvReport {
 public:
  // Begins the report at `path`, before anything is compared: under a hidden
  // temporary name beside it; false when it cannot be created.
  bool open(const char* path);
  // Writes the summary and every change and puts the report in place; false
  // after saying why not (the earlier file at `path`, if any, stays as it was).
  bool write(diag::Channel& diag, const Summary& summary, const Changes& changes);

 private:
  std::string path_;
  files::OutputFile file_;
};

}  // namespace vetrix::compare
