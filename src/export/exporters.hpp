// The nine exporters of the OrxTxt directory and the field conversions they
// share. export_txt (export.hpp) runs them in order.
#pragma once

// sqlite3.h must precede the SpatiaLite headers, which use its types.
#include <sqlite3.h>
#include <spatialite/gaiageo.h>

#include <cstddef>
#include <string>

namespace vetrix::exporter {

// Text exporters: each writes one file "<dir>/QV_....TXT" from one query and
// returns 1 on success, 0 after printing its message.
int export_protocol(sqlite3* db, const char* dir);      // QV_PROTO.TXT
int export_cadences(sqlite3* db, const char* dir);      // QV_CADEN.TXT
int export_calendar(sqlite3* db, const char* dir);      // QV_CALEN.TXT
int export_trip_headers(sqlite3* db, const char* dir);  // QV_HDORA.TXT
int export_trip_codes(sqlite3* db, const char* dir);    // QV_EXTCOD.TXT
int export_periods(sqlite3* db, const char* dir);       // QV_PERIOD.TXT
int export_stop_times(sqlite3* db, const char* dir);    // QV_DTORA.TXT

// Shapefile exporters: "<dir>/QV_NODI" (stops, points) and "<dir>/QV_ITIN"
// (routes, polylines); 1 when the shapefile is complete, 0 on failure.
int export_stops_shapefile(sqlite3* db, const char* dir);
int export_routes_shapefile(sqlite3* db, const char* dir);

// The 8-character YYYYMMDD form of a stored YYYY-MM-DD date; "00000000" for
// any text that is not 10 bytes with '-' in places 5 and 8 (null included).
std::string iso_date_to_compact(const char* iso);

// How many of the `size` bytes of a UTF-8 text fit in `width` bytes without
// splitting a character: `size` when it fits, otherwise `width` moved back to
// the first byte of the character it falls in.
std::size_t utf8_cut_length(const char* text, std::size_t size, std::size_t width);

// The first field of `record` whose name equals `name` ignoring letter case,
// or null.
gaiaDbfFieldPtr find_dbf_field(gaiaDbfListPtr record, const char* name);

}  // namespace vetrix::exporter
