// The XML stage: streams an OrxXml document into the database.
#pragma once

#include <sqlite3.h>

#include <cstdio>

#include "report/report.hpp"

namespace vetrix::ingest {

// Parses the whole document read from `in` (binary, at its start) and stores
// its rows. Returns 1 when it was parsed without a parser or structural error,
// 0 otherwise (after printing the message). `level` receives the document's
// level: 0 none, 1 or 2.
// With `problems`, every item that does not reach its table is reported there.
int load_xml(sqlite3* db, std::FILE* in, int* level, report::Report* problems = nullptr);

// Converts a day-first date DD/MM/YYYY into YYYY-MM-DD; anything that is not
// 10 bytes with slashes at bytes 2 and 5 gives "0000-00-00".
void xml_date_to_iso(const char* text, char out[11]);

}  // namespace vetrix::ingest
