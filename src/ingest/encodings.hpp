// Single-byte encodings Expat does not know by itself, given to it through
// its unknown-encoding handler: windows-1252 (what Windows tools in Italian
// offices write) and ISO-8859-15. A document declared in one of them loads
// exactly as its UTF-8 twin; any other unknown encoding keeps Expat's
// "unknown encoding" error.
#pragma once

#include <expat.h>

namespace vetrix::ingest {

// Installs the handler on `parser`.
void accept_single_byte_encodings(XML_Parser parser);

}  // namespace vetrix::ingest
