// The OrxTxt export: seven fixed-width text files and two shapefiles.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace vetrix::exporter {

// Writes the OrxTxt directory `dir` (created when missing, one level).
// Returns 1 when all nine files were written, 0 after the first failure,
// whose message it printed. The directory is replaced as a whole: after a
// failure it holds what it held before; entries it does not write stay.
int export_txt(sqlite3* db, const char* dir);

// The names the OrxTxt export writes in its directory.
std::vector<std::string> txt_file_names();

}  // namespace vetrix::exporter
