// What the loaders tell the problem report (when there is one) and the
// progress display: rows stored, refused and not stored, with the element,
// its position and its identifying attributes.
#pragma once

#include <string>

#include "ingest/loader_state.hpp"

namespace vetrix::ingest {

// The position of the element being handled (reader.cpp).
report::Position here(const LoaderState& st);

// The element being handled and its position, to keep with an item held in memory.
ItemOrigin origin_here(const LoaderState& st);

// A row was stored in `table`.
void note_stored(LoaderState& st, const char* table);

// The database refused the row of the item at `origin`; `refused_row` is
// the statement with its values written in, from which the report tells
// what the row names and is missing, or which row it repeats.
void note_refused(LoaderState& st, const ItemOrigin& origin, const std::string& key, const char* table,
                  const std::string& refused_row);

// Why an item reached no table: the report's code and its text.
struct Reason {
  const char* code;
  std::string text;
};

// The item at `origin` reached no table, for the reason `why`.
void note_not_stored(LoaderState& st, const ItemOrigin& origin, const std::string& key, const char* table,
                     const Reason& why);

// The same for the element being handled.
inline void note_not_stored(LoaderState& st, const std::string& key, const char* table, const Reason& why) {
  note_not_stored(st, origin_here(st), key, table, why);
}

// A section (or the lot) opens: it is the one a failure would discard.
void note_section_opened(LoaderState& st);

// The open section committed: its rows are in the database.
void note_section_committed(LoaderState& st);

}  // namespace vetrix::ingest
