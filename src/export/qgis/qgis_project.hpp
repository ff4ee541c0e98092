// A QGIS project of the converted database: the four spatial layers styled,
// every other table and view as a layer that reads the right rows, the
// foreign keys as relations, Monte Mario / Italy zone 1 as the project's
// coordinate system and the datum shift to WGS 84 pinned.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "context/context.hpp"

#include <string>

namespace vetrix::exporter {

// Layers of another file shown above the database's (the problem report's
// map layers): the GeoPackage, its layers (points, then lines), and the
// attribute that colours them with its values and colours ("#rrggbb").
struct Overlay {
  std::string path;
  std::vector<std::string> layers;
  std::string attribute;
  std::vector<std::pair<std::string, std::string>> categories;
};

// Writes the project `path` for the database file `db_path` (opened as
// the run context's connection): a .qgz archive holding the .qgs, or the .qgs itself when the path
// ends in ".qgs". The database is named relative to the project's directory,
// so that both can be moved together. Returns true when the project is in
// place, false after saying what failed; the file is written under a
// temporary name and renamed onto `path` only when whole.
// True when `path` ends in ".qgs" (any letter case): the project document
// itself, not its .qgz archive.
bool ends_with_qgs(const std::string& path);

// The path of the two (`db_path` or `path`) whose name the project would
// have to hold but XML cannot (bytes that are not UTF-8, control
// characters), or null when both can be written.
const char* qgis_name_not_text(const char* db_path, const char* path);

// With `overlay`, its layers are on top of the others, named relative to
// the project like the database.
[[nodiscard]] bool export_qgis_project(RunContext& ctx, const char* db_path, const char* path,
                                       const Overlay* overlay = nullptr);

}  // namespace vetrix::exporter
