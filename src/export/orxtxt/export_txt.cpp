// The export driver: writes every listed text file and every listed
// shapefile in order into a staging directory beside the OrxTxt directory,
// stopping at the first failure, and replaces the directory with it as a
// whole once all nine are written.
#include <string>
#include <vector>

#include "context/context.hpp"
#include "export/orxtxt/export.hpp"
#include "export/orxtxt/exporters.hpp"
#include "files/output_file.hpp"

namespace vetrix::exporter {

namespace {
// Every name the export writes in the directory.
std::vector<std::string> own_names() {
  std::vector<std::string> names;
  for (const TextFile& file : text_files()) names.push_back(file.name);
  for (const ShapefileLayout& shapefile : shapefiles())
    for (const char* extension : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
      names.push_back(std::string(shapefile.base_name) + extension);
  return names;
}
}  // namespace

std::vector<std::string> txt_file_names() { return own_names(); }

bool export_txt(RunContext& ctx, const char* dir) {
  files::StagedDirectory staged(ctx.diag, dir, own_names());
  if (!staged.open()) return false;
  const char* into = staged.path().c_str();
  for (const TextFile& file : text_files())
    if (!export_text_file(ctx, into, file)) return false;
  for (const ShapefileLayout& shapefile : shapefiles())
    if (!export_shapefile(ctx, into, shapefile)) return false;
  return staged.commit();
}

}  // namespace vetrix::exporter
