// The OrxXml elements the loaders know: the name as written in documents,
// the one English word the code uses for it, and its handlers.
#pragma once

#include "ingest/handlers.hpp"

namespace vetrix::ingest {

using StartHandler = void (*)(LoaderState&, Attributes);
using EndHandler = void (*)(LoaderState&);

struct Element {
  const char* name;     // as written in documents, matched in any letter case
  const char* english;  // the word for it in function, type and file names
  StartHandler start;
  EndHandler end;  // null for elements without an end handler
};

// The element of that name ignoring letter case; null for any other name.
const Element* find_element(const char* name);

}  // namespace vetrix::ingest
