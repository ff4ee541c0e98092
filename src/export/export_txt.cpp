// The export driver and the field conversions shared by the text files and
// the shapefiles.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>

#include "export/export.hpp"
#include "export/exporters.hpp"

namespace vetrix::exporter {

namespace {
using Exporter = int (*)(sqlite3*, const char*);

// Run order: the seven text files, then the two shapefiles.
constexpr Exporter kExporters[] = {
    export_protocol, export_cadences,   export_calendar,        export_trip_headers,     export_trip_codes,
    export_periods,  export_stop_times, export_stops_shapefile, export_routes_shapefile,
};

constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationBits = 0x80;
// A UTF-8 character has at most three bytes after its first.
constexpr std::size_t kMaxContinuationBytes = 3;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & kContinuationMask) == kContinuationBits; }
}  // namespace

int export_txt(sqlite3* db, const char* dir) {
  // One level only; an existing directory is fine, and one that cannot be
  // made shows up as the first file's open failure.
  ::mkdir(dir, 0777);
  for (Exporter exporter : kExporters)
    if (!exporter(db, dir)) return 0;
  return 1;
}

std::string iso_date_to_compact(const char* iso) {
  if (iso && std::strlen(iso) == 10 && iso[4] == '-' && iso[7] == '-')
    return std::string(iso, 4) + std::string(iso + 5, 2) + std::string(iso + 8, 2);
  return "00000000";
}

std::size_t utf8_cut_length(const char* text, std::size_t size, std::size_t width) {
  if (size <= width) return size;
  // The byte just past the cut continues a character: the cut moves back to
  // that character's first byte. Stray continuation bytes (invalid UTF-8)
  // cannot pull the cut back further than one character's length.
  std::size_t cut = width;
  for (std::size_t back = 0; cut > 0 && back < kMaxContinuationBytes && is_continuation_byte(text[cut]); ++back) --cut;
  return is_continuation_byte(text[cut]) ? width : cut;
}

}  // namespace vetrix::exporter
