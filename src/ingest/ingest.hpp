// The XML stage: streams an OrxXml document into the database.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "context/context.hpp"
#include "report/report.hpp"

namespace vetrix::ingest {

// Parses the whole document read from `in` (binary, at its start) and stores
// its rows. Returns true when it was parsed without a parser or structural
// error, false otherwise (after saying the message). `level` receives the
// document's level: 0 none, 1 or 2.
// With `problems`, every item that does not reach its table is reported there.
[[nodiscard]] bool load_xml(RunContext& ctx, std::FILE* in, int* level, report::Report* problems = nullptr);

// The same, adding what the load found to `tally`.
[[nodiscard]] bool load_xml(RunContext& ctx, std::FILE* in, int* level, report::Report* problems,
                            report::Tally* tally);

// The same with the length of an unfinished token from which reads are held
// back (see feed.hpp); SIZE_MAX parses every 512-byte read as it comes.
[[nodiscard]] bool load_xml(RunContext& ctx, std::FILE* in, int* level, report::Report* problems,
                            std::size_t long_token, report::Tally* tally = nullptr);

// Items of the document by element name (as the element table writes it) and
// report key, with where each one starts (line 0 until found).
using Positions = report::Positions;

// Reads the document `in` again from its start and fills in the position of
// every wanted item: stops and routes (code=…), route road sections (route=… sub=…),
// standard trips (id=…), standard trip stops (id=… sub=…), trips (id=…) and periods
// (id=… inizio=… fine=… code=…). The first item with the key wins.
void locate_items(std::FILE* in, Positions& wanted);

// For a document that cannot be read again (a FIFO, a pipe, a terminal): a
// stream reading `in` that keeps what it reads in an unlinked temporary
// file under $TMPDIR (or /tmp), so that locate_items, seeking back to the
// start, reads the same bytes from that copy and the findings keep their
// line and column. Null when `in` is a regular file (it reads again as it
// is) or no copy can be made. Closing it closes the copy, not `in`.
std::FILE* rereadable(std::FILE* in);

// What a stored date is when the document's date is malformed.
constexpr const char* kMalformedDate = "0000-00-00";

// Converts a day-first date DD/MM/YYYY into YYYY-MM-DD. Anything else (not
// 10 bytes with slashes at bytes 2 and 5, not digits, a day the calendar does
// not have, such as 29/02 of a common year, 31/04 or month 13) gives
// kMalformedDate and false.
bool xml_date_to_iso(const char* text, char out[11]);

}  // namespace vetrix::ingest
