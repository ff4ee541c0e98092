// OrxTxt export. Not built yet: reports failure.
#include <cstdio>

#include "export/export.hpp"

namespace vetrix::exporter {

int export_txt(sqlite3*, const char*) { return 0; }

}  // namespace vetrix::exporter
