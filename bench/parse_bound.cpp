// Lower bound of the XML stage: an Expat parse of the same document, fed as
// the converter feeds it (src/ingest/feed.hpp), whose handlers only touch the
// attributes (length of every name and value) and store nothing.
//   parse_bound FILE.xml   prints "elements attributes bytes seconds"
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "ingest/feed.hpp"

namespace {

struct Counts {
  unsigned long long elements = 0, attributes = 0, bytes = 0;
};

void XMLCALL on_start(void* data, const XML_Char*, const XML_Char** attrs) {
  auto* c = static_cast<Counts*>(data);
  ++c->elements;
  for (const XML_Char** a = attrs; *a; a += 2) {
    ++c->attributes;
    c->bytes += std::strlen(a[0]) + std::strlen(a[1]);
  }
}

void XMLCALL on_end(void*, const XML_Char*) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parse_bound FILE.xml\n");
    return 2;
  }
  auto t0 = std::chrono::steady_clock::now();
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  Counts counts;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &counts);
  XML_SetElementHandler(parser, on_start, on_end);
  int rc = 0, read_errno = 0;
  switch (vetrix::ingest::feed_document(
              parser, in, [] { return true; }, [](std::size_t) {}, &read_errno)) {
    case vetrix::ingest::FeedEnd::parse_error:
      std::fprintf(stderr, "%s at line %lu\n", XML_ErrorString(XML_GetErrorCode(parser)),
                   static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
      rc = 1;
      break;
    case vetrix::ingest::FeedEnd::read_error:
      std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(read_errno));
      rc = 1;
      break;
    default:
      break;
  }
  XML_ParserFree(parser);
  std::fclose(in);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%llu %llu %llu %.6f\n", counts.elements, counts.attributes, counts.bytes, s);
  return rc;
}
