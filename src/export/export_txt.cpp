// The export driver: makes the directory, then writes every listed text
// file and every listed shapefile in order, stopping at the first failure.
#include <sys/stat.h>
#include <sys/types.h>

#include "export/export.hpp"
#include "export/exporters.hpp"

namespace vetrix::exporter {

int export_txt(sqlite3* db, const char* dir) {
  // One level only; an existing directory is fine, and one that cannot be
  // made shows up as the first file's open failure.
  ::mkdir(dir, 0777);
  for (const TextFile& file : text_files())
    if (!export_text_file(db, dir, file)) return 0;
  for (const Shapefile& shapefile : shapefiles())
    if (!export_shapefile(db, dir, shapefile)) return 0;
  return 1;
}

}  // namespace vetrix::exporter
