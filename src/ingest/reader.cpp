// The parse driver: streams the document through Expat in 512-byte reads and
// dispatches start and end tags, by name and in any letter case, to the
// element handlers. The reader knows nothing of what the handlers store.
#include <expat.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ingest/elements.hpp"
#include "ingest/ingest.hpp"

namespace vetrix::ingest {

namespace {

constexpr std::size_t kChunkSize = 512;

void XMLCALL on_start_element(void* user_data, const XML_Char* name, const XML_Char** attrs) {
  if (const Element* e = find_element(name)) e->start(*static_cast<LoaderState*>(user_data), attrs);
}

void XMLCALL on_end_element(void* user_data, const XML_Char* name) {
  const Element* e = find_element(name);
  if (e && e->end) e->end(*static_cast<LoaderState*>(user_data));
}

struct ParserDeleter {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

}  // namespace

int load_xml(sqlite3* db, std::FILE* in, int* level) {
  LoaderState st;
  st.db = db;
  Parser parser(XML_ParserCreate(nullptr));
  if (!parser) {
    std::fputs("out of memory at line 0\n", stderr);
    return 0;
  }
  XML_SetUserData(parser.get(), &st);
  XML_SetElementHandler(parser.get(), on_start_element, on_end_element);

  int result = 1;
  char chunk[kChunkSize];
  for (;;) {
    std::size_t n = std::fread(chunk, 1, sizeof chunk, in);
    bool last = n < sizeof chunk;
    // A read error is not the end of the document: stop rather than load a
    // truncated plan as if it were complete.
    if (last && std::ferror(in)) {
      std::fprintf(stderr, "errore di lettura del file XML: %s\n", std::strerror(errno));
      result = 0;
      break;
    }
    if (XML_Parse(parser.get(), chunk, static_cast<int>(n), last) == XML_STATUS_ERROR) {
      std::fprintf(stderr, "%s at line %d\n", XML_ErrorString(XML_GetErrorCode(parser.get())),
                   static_cast<int>(XML_GetCurrentLineNumber(parser.get())));
      result = 0;
      break;
    }
    if (st.failed) {
      // An engine failure has printed its own message; the document is not at fault.
      if (!st.engine_failed) std::fputs("invalid XML\n", stderr);
      result = 0;
      break;
    }
    if (last) break;
  }
  if (level) *level = st.level;
  return result;
}

}  // namespace vetrix::ingest
