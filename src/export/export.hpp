// The OrxTxt export: seven fixed-width text files and two shapefiles.
#pragma once

#include <sqlite3.h>

namespace vetrix::exporter {

// Writes the OrxTxt directory `dir` (created when missing, one level).
// Returns 1 when all nine files were written, 0 after the first failure,
// whose message it printed. Every file is whole or absent: a file is put in
// place under its name only once it is complete.
int export_txt(sqlite3* db, const char* dir);

}  // namespace vetrix::exporter
