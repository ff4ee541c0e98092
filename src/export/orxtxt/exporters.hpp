// The export registry: every file of the OrxTxt directory is a descriptor
// (its name, its query, its record layout) in the file that holds its kind,
// text_files.cpp or shapefiles.cpp; export_txt (export.hpp) runs the text
// files, then the shapefiles, in the order they are listed there. Adding a
// file is one descriptor in one of those lists.
#pragma once

#include "context/context.hpp"

#include <cstddef>

#include "db/db.hpp"
#include "export/orxtxt/fields.hpp"

namespace vetrix::exporter {

// A registry list: a constant array seen as a range.
template <typename T>
struct List {
  const T* first;
  std::size_t size;
  const T* begin() const { return first; }
  const T* end() const { return first + size; }
};

// A fixed-width text file: its name in the directory, its query, and the
// layout that turns one row of the query into one record.
struct TextFile {
  const char* name;
  const char* query;
  void (*layout)(const db::Row& row, Record& record);
};

// The seven text files, in run order (text_files.cpp).
List<TextFile> text_files();

// Writes "<dir>/<name>": one record per row of the query, streamed, under a
// temporary name renamed into place when whole. Returns true on success,
// false after saying why not.
[[nodiscard]] bool export_text_file(RunContext& ctx, const char* dir, const TextFile& file);

// One DBF attribute field of a shapefile.
struct DbfField {
  const char* name;
  unsigned char type;
  unsigned char length;
};

// A shapefile: its base name in the directory, its query (company id, code,
// name, geometry), its SpatiaLite geometry kind and its three attribute
// fields (the company id, then the code and the name, both texts).
struct ShapefileLayout {
  const char* base_name;
  const char* query;
  int shape;
  DbfField fields[3];
};

// The two shapefiles, in run order (shapefiles.cpp).
List<ShapefileLayout> shapefiles();

// Writes "<dir>/<base>.shp/.shx/.dbf/.prj/.cpg"; each file is renamed into
// place only when all five are whole. Returns true on success, false after
// saying why not.
[[nodiscard]] bool export_shapefile(RunContext& ctx, const char* dir, const ShapefileLayout& shapefile);

// Runs the listed shapefile of that base name (QV_NODI, QV_ITIN); false for a
// name that is not listed.
[[nodiscard]] bool export_shapefile(RunContext& ctx, const char* dir, const char* base_name);

}  // namespace vetrix::exporter
