// Lower bound of the XML stage: an Expat parse of the same document with the
// same 512-byte reads, whose handlers only touch the attributes (length of
// every name and value) and store nothing.
//   parse_bound FILE.xml   prints "elements attributes bytes seconds"
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <cstring>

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
  char chunk[512];
  int rc = 0;
  for (;;) {
    std::size_t n = std::fread(chunk, 1, sizeof chunk, in);
    bool last = n < sizeof chunk;
    if (XML_Parse(parser, chunk, static_cast<int>(n), last) == XML_STATUS_ERROR) {
      std::fprintf(stderr, "%s at line %lu\n", XML_ErrorString(XML_GetErrorCode(parser)),
                   static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
      rc = 1;
      break;
    }
    if (last) break;
  }
  XML_ParserFree(parser);
  std::fclose(in);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%llu %llu %llu %.6f\n", counts.elements, counts.attributes, counts.bytes, s);
  return rc;
}
