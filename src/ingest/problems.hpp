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

// The database refused the row of the item at `origin` (the engine's message is the problem).
void note_refused(LoaderState& st, const ItemOrigin& origin, const std::string& key, const char* table);

// The item at `origin` reached no table, for the reason `why`.
void note_not_stored(LoaderState& st, const ItemOrigin& origin, const std::string& key, const char* table,
                     const char* why);

// The same for the element being handled.
inline void note_not_stored(LoaderState& st, const std::string& key, const char* table, const char* why) {
  note_not_stored(st, origin_here(st), key, table, why);
}

// A section (or the lot) opens: it is the one a failure would discard.
void note_section_opened(LoaderState& st);

// The open section committed: its rows are in the database.
void note_section_committed(LoaderState& st);

}  // namespace vetrix::ingest
