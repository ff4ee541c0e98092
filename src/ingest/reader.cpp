// The parse driver: streams the document through Expat in 512-byte reads
// (see feed.hpp) and dispatches start and end tags, by name and in any letter
// case, to the element handlers. The reader knows nothing of what the
// handlers store.
#include <expat.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ingest/elements.hpp"
#include "ingest/feed.hpp"
#include "ingest/ingest.hpp"

namespace vetrix::ingest {

namespace {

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

int load_xml(sqlite3* db, std::FILE* in, int* level) { return load_xml(db, in, level, kLongToken); }

int load_xml(sqlite3* db, std::FILE* in, int* level, std::size_t long_token) {
  LoaderState st;
  st.db = db;
  Parser parser(XML_ParserCreate(nullptr));
  if (!parser) {
    std::fputs("out of memory at line 0\n", stderr);
    return 0;
  }
  XML_SetUserData(parser.get(), &st);
  XML_SetElementHandler(parser.get(), on_start_element, on_end_element);

  int read_errno = 0;
  const FeedEnd end = feed_document(
      parser.get(), in, [&st] { return !st.failed; }, &read_errno, long_token);
  switch (end) {
    case FeedEnd::complete:
      break;
    case FeedEnd::read_error:
      std::fprintf(stderr, "errore di lettura del file XML: %s\n", std::strerror(read_errno));
      break;
    case FeedEnd::parse_error:
      std::fprintf(stderr, "%s at line %d\n", XML_ErrorString(XML_GetErrorCode(parser.get())),
                   static_cast<int>(XML_GetCurrentLineNumber(parser.get())));
      break;
    case FeedEnd::stopped:
      // An engine failure has printed its own message; the document is not at fault.
      if (!st.engine_failed) std::fputs("invalid XML\n", stderr);
      break;
  }
  if (level) *level = st.level;
  return end == FeedEnd::complete ? 1 : 0;
}

}  // namespace vetrix::ingest
