// The OrxTxt export: seven fixed-width text files and two shapefiles.
#pragma once

#include "context/context.hpp"

#include <string>
#include <vector>

namespace vetrix::exporter {

// Writes the OrxTxt directory `dir` (created when missing, one level).
// Returns true when all nine files were written, false after the first
// failure, whose message it said. The directory is replaced as a whole: after a
// failure it holds what it held before; entries it does not write stay.
[[nodiscard]] bool export_txt(RunContext& ctx, const char* dir);

// The names the OrxTxt export writes in its directory.
std::vector<std::string> txt_file_names();

}  // namespace vetrix::exporter
