// How a document is handed to Expat: in 512-byte reads, each parsed as it is
// read, except while the parser waits in a long unfinished token.
//
// Expat rescans an unfinished token from its start on every XML_Parse call,
// so a token of L bytes fed 512 bytes at a time costs L*L/1024 byte scans
// (a 5 MB attribute: 40 seconds and more). Once the parser has been left
// inside a token of at least `long_token` bytes (measured as the bytes given minus
// XML_GetCurrentByteIndex, which after a call stands at the start of the
// unfinished token), the following reads are held back until they are at
// least as long as that token, then parsed in one call: each token is
// rescanned a logarithmic number of times and the cost is linear.
//
// Why this is the same parse. Expat fires the same events, in the same
// order, and stops at the same error (same message and line) however the
// bytes are split into calls. Between calls the caller checks its own
// failure flag, and only events change that flag. While the token is
// unfinished no event can fire, so the reads held back would have left the
// flag as it was: skipping those calls changes nothing. A document whose
// tokens are all shorter than `long_token` is fed exactly as 512-byte reads.
// The one difference: when the long token ends inside the held-back reads,
// the rest of them is parsed in the same call, so a failure flagged there
// is acted upon at the end of that call rather than at the end of its
// 512-byte read. What the caller reports differs only when, after such a
// failure and within that call, there follows a parser error (then the
// parser's message replaces the caller's) or a handler that runs despite the
// flag. That takes a token longer than `long_token`, a structural failure
// within about as many bytes after it, and a second fault after that.
//
// The reads stay 512-byte freads, so that a read error hits at the same
// place as always; the reads held back before it are parsed first, as they
// would have been.
#pragma once

#include <expat.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

namespace vetrix::ingest {

constexpr std::size_t kReadSize = 512;
// An unfinished token this long makes the reads be held back.
constexpr std::size_t kLongToken = 4096;
// The most held back for one call (Expat takes an int length).
constexpr std::size_t kMaxHeld = std::size_t{64} << 20;

struct ParserDeleter {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

// A parser for one document (null when out of memory). Expat builds with
// reparse deferral hold back an unfinished token until enough bytes follow
// it, so the events of a read arrive in a later call: a failure flagged by a
// handler would then be acted upon later, and a document could give another
// message from one Expat build to another. Deferral is turned off where the
// library has it; feed_document already holds back the reads of a long token,
// so the rescans stay linear.
inline Parser new_parser() {
  Parser parser(XML_ParserCreate(nullptr));
#ifdef VETRIX_HAVE_XML_REPARSE_DEFERRAL
  if (parser) XML_SetReparseDeferralEnabled(parser.get(), XML_FALSE);
#endif
  return parser;
}

enum class FeedEnd {
  complete,     // the whole document was parsed
  parse_error,  // XML_Parse failed: XML_GetErrorCode tells why
  stopped,      // `keep_going` said no after a call
  read_error,   // reading failed; `read_errno` holds the reason
};

// Feeds the whole of `in` to `parser`. After each successful call that is not
// the last one, and after the last one too, `keep_going()` decides whether
// the parse goes on; `on_read(n)` is told the size of every read, held back
// or not, as soon as it is read.
template <typename KeepGoing, typename OnRead>
FeedEnd feed_document(XML_Parser parser, std::FILE* in, KeepGoing&& keep_going, OnRead&& on_read, int* read_errno,
                      std::size_t long_token = kLongToken) {
  std::string held;         // reads not yet given to the parser
  std::size_t waiting = 0;  // bytes of the unfinished token the parser holds
  XML_Index given = 0;
  auto parse = [&](const char* data, std::size_t n, bool last) {
    given += static_cast<XML_Index>(n);
    if (XML_Parse(parser, data, static_cast<int>(n), last) == XML_STATUS_ERROR) return FeedEnd::parse_error;
    if (!keep_going()) return FeedEnd::stopped;
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    waiting = at < 0 ? 0 : static_cast<std::size_t>(given - at);
    return FeedEnd::complete;
  };
  char chunk[kReadSize];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, in);
    on_read(n);
    const bool last = n < sizeof chunk;
    // A read error is not the end of the document: stop rather than load a
    // truncated plan as if it were complete.
    if (last && std::ferror(in)) {
      *read_errno = errno;
      if (!held.empty()) {
        const FeedEnd end = parse(held.data(), held.size(), false);
        if (end != FeedEnd::complete) return end;
      }
      return FeedEnd::read_error;
    }
    FeedEnd end;
    if (held.empty() && waiting < long_token) {
      end = parse(chunk, n, last);
    } else {
      held.append(chunk, n);
      if (!last && held.size() < waiting && held.size() < kMaxHeld) continue;
      end = parse(held.data(), held.size(), last);
      held.clear();
    }
    if (end != FeedEnd::complete || last) return end;
  }
}

}  // namespace vetrix::ingest
