// A QGIS project of the converted database: the four spatial layers styled,
// every other table and view as a layer that reads the right rows, the
// foreign keys as relations, Monte Mario / Italy zone 1 as the project's
// coordinate system and the datum shift to WGS 84 pinned.
#pragma once

#include "context/context.hpp"

namespace vetrix::exporter {

// Writes the project `path` for the database file `db_path` (opened as
// the run context's connection): a .qgz archive holding the .qgs, or the .qgs itself when the path
// ends in ".qgs". The database is named relative to the project's directory,
// so that both can be moved together. Returns true when the project is in
// place, false after saying what failed; the file is written under a
// temporary name and renamed onto `path` only when whole.
[[nodiscard]] bool export_qgis_project(RunContext& ctx, const char* db_path, const char* path);

}  // namespace vetrix::exporter
