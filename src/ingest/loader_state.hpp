// The state shared by all element handlers during one parse, grouped by the
// part of the document that owns it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "db/db.hpp"
#include "geo/gaia.hpp"
#include "ingest/attributes.hpp"
#include "report/report.hpp"

namespace vetrix::ingest {

struct Element;

// The line of a Geom being read, shared by both document levels: a level-2
// section's line and a level-1 route's line.
struct PendingLine {
  geo::DynamicLine points;  // none until the Geom starts; Pt elements extend it
};

// Where an item held in memory began, for the problem report (filled only
// when there is one).
struct ItemOrigin {
  std::string element;  // as written
  report::Position where;
};

// The attribute values of an item held in memory, kept as written until its
// row is bound (see Values in elements.hpp): as many as its element lists.
struct KeptValues {
  std::string text[kMaxAttributes];
  int count = 0;
  void keep(const char* const* values, int n) {
    count = n;
    for (int k = 0; k < n; ++k) text[k] = values[k];
  }
};

// Level 2: the road section (Trt) being read, held until its Geom ends.
struct PendingRoadSection {
  ItemOrigin origin;
  KeptValues values;  // as the Trt element lists them
  PendingLine line;
};

// The route (Itn) being read, at either level, from its start tag to its end
// tag. At level 2 its row is stored at the start tag, without a line, and
// only `code()` is used afterwards; at level 1 the row is stored with its line
// when the Geom ends, and the route stays current whether it was stored or not.
struct PendingRoute {
  ItemOrigin origin;
  bool row_attempted = false;  // level 1: its row was stored or refused at the Geom end
  KeptValues values;           // as the Itn element lists them: code first
  PendingLine line;
  const std::string& code() const { return values.text[0]; }
};

// The open Lotto: codes of the enclosing elements, as a ladder in field
// order (each element resets its own rung and every rung below it), and the
// numbering of its trips.
struct LotContext {
  int32_t body_id = -1;
  std::optional<std::string> line_code;          // the Linea's sigla, stored or refused
  std::optional<std::string> company_line_code;  // the AzLinea's sigla, stored or refused
  int32_t operator_id = -1;
  int32_t subcontractor_id = -1;
  int32_t trip_id = -1;     // -1 outside a Corsa: a Periodo there names no trip
  int32_t next_safe_id = 1;  // the safe_id of the lot's next trip: 1, 2, 3 … in document order
};

struct LoaderState {
  const db::Connection* db = nullptr;

  // The whole parse.
  bool failed = false;   // a structural or engine failure: from then on handlers store nothing,
                         // no section commits, and the parse stops after the current chunk
  bool engine_failed = false;  // with `failed`: the database itself failed (a full disk, an I/O
                               // error, out of memory), so the document is not at fault
  bool in_root = false;  // the header row has been stored; sections are read only after it
  int32_t level = 0;     // 0 none (or not yet known), 1 for "1.0", 2 for "2.0"

  // The document section that is open, from its start tag to its end tag
  // (null when none), and how many sections of its own kind nested in it are
  // being read: those are ignored, their items fail and their end tags close
  // nothing. Kept by the reader (reader.cpp).
  const Element* open_section = nullptr;
  int32_t nested_own_kind = 0;

  // The open section's main INSERT, prepared with its transaction and
  // finalized at its commit: set exactly while a section (or the lot) holds
  // an open transaction, which is how a second section start is told to wait.
  db::Statement stmt_main;

  // Tratte.
  std::unique_ptr<PendingRoadSection> cur_road_section;

  // Percorsi: the route being read, its standard trip, their statements.
  std::unique_ptr<PendingRoute> cur_route;
  int32_t cur_std_trip_id = -1;  // -1 outside a CorsaStd (its StdFmt are then ignored)
  db::Statement stmt_route_road_sections;  // level 2 only: a level-1 route is no list of road sections
  db::Statement stmt_std_trips;
  db::Statement stmt_std_trip_times;

  // Lotto: set from its start tag until its rows are committed.
  std::unique_ptr<LotContext> lot;
  db::Statement stmt_periods;
  db::Statement stmt_std_lines;
  db::Statement stmt_company_lines;

  // Feedback. The problem report, or null without one: every note_* helper
  // (problems.hpp) does nothing then.
  report::Report* report = nullptr;
  void* parser = nullptr;          // the Expat parser, for the position of the element being handled
  const char* element = nullptr;   // the name of the element being handled, as written
  long rows_stored = 0;            // rows stored so far, for the progress display
  report::Tally tally;             // what the load found, with a report or without
  long open_section_stored = 0;    // rows the open section has stored, lost with it when it is discarded
  std::string engine_message;      // with `engine_failed`: the engine's message
  // The first structural error: where, in which element and why (the reader
  // prints it after "invalid XML").
  report::Position failure_at;
  std::string failure_element;
  std::string failure_reason;
  // With a report: the open section's start element and the rows it has
  // stored per table, lost with it when it is discarded; and the sales
  // points of the open Rivendite by code, for the ones a later code replaces.
  ItemOrigin open_section_start;
  std::map<std::string, long> open_section_rows;
  std::map<std::string, ItemOrigin> sales_points;

  // True while a section's (or the lot's) transaction is open.
  bool section_open() const { return static_cast<bool>(stmt_main); }
};

}  // namespace vetrix::ingest
