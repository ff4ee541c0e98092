// A QGIS project of the converted database: the four spatial layers styled,
// every other table and view as a layer that reads the right rows, the
// foreign keys as relations, Monte Mario / Italy zone 1 as the project's
// coordinate system and the datum shift to WGS 84 pinned.
#pragma once

#include <sqlite3.h>

namespace vetrix::exporter {

// Writes the project `path` for the database file `db_path` (opened as
// `db`): a .qgz archive holding the .qgs, or the .qgs itself when the path
// ends in ".qgs". The database is named relative to the project's directory,
// so that both can be moved together. Returns 1 when the project is in
// place, 0 after printing what failed; the file is written under a
// temporary name and renamed onto `path` only when whole.
int export_qgis_project(sqlite3* db, const char* db_path, const char* path);

}  // namespace vetrix::exporter
