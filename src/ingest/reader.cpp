// The parse driver: streams the document through Expat in 512-byte reads
// (see feed.hpp) and dispatches start and end tags, by name and in any letter
// case, to the element handlers. The reader knows nothing of what the
// handlers store.
#include <expat.h>
#include <sys/stat.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ingest/elements.hpp"
#include "ingest/feed.hpp"
#include "ingest/handlers.hpp"
#include "ingest/ingest.hpp"
#include "ingest/problems.hpp"
#include "report/progress.hpp"

namespace vetrix::ingest {

namespace {

// With a report: the element whose handler ended the load is named in a row
// of its own, with the message standard error shows for it.
void note_load_stopped(LoaderState& st, bool was_failed) {
  if (!st.report || was_failed || !st.failed) return;
  st.report->problem(here(st), st.element ? st.element : "", "", "",
                     st.engine_failed ? st.engine_message : std::string("invalid XML"), report::Effect::load_stopped);
}

void XMLCALL on_start_element(void* user_data, const XML_Char* name, const XML_Char** attrs) {
  const Element* e = find_element(name);
  if (!e) return;
  LoaderState& st = *static_cast<LoaderState*>(user_data);
  st.element = name;
  const bool was_failed = st.failed;
  e->start(st, attrs);
  note_load_stopped(st, was_failed);
}

void XMLCALL on_end_element(void* user_data, const XML_Char* name) {
  const Element* e = find_element(name);
  if (!e || !e->end) return;
  LoaderState& st = *static_cast<LoaderState*>(user_data);
  st.element = name;
  const bool was_failed = st.failed;
  e->end(st);
  note_load_stopped(st, was_failed);
}

// With a report, after a load that ended early: the section that was open
// is discarded with everything it had stored.
void note_open_section_discarded(LoaderState& st, const std::string& problem) {
  if (!st.report || !st.section_open()) return;
  std::string tables;
  for (const auto& [table, rows] : st.open_section_rows) {
    st.report->count_not_stored(table, rows);
    tables += (tables.empty() ? "" : " ") + table;
  }
  st.report->problem(st.open_section.where, st.open_section.element, "", tables, problem,
                     report::Effect::section_discarded);
}

}  // namespace

report::Position here(const LoaderState& st) {
  const auto parser = static_cast<XML_Parser>(st.parser);
  if (!parser) return {};
  return {static_cast<long>(XML_GetCurrentLineNumber(parser)), static_cast<long>(XML_GetCurrentColumnNumber(parser)) + 1};
}

int load_xml(sqlite3* db, std::FILE* in, int* level, report::Report* problems) {
  return load_xml(db, in, level, problems, kLongToken);
}

int load_xml(sqlite3* db, std::FILE* in, int* level, report::Report* problems, std::size_t long_token) {
  LoaderState st;
  st.db = db;
  st.report = problems;
  const Parser parser = new_parser();
  if (!parser) {
    std::fputs("out of memory at line 0\n", stderr);
    return 0;
  }
  st.parser = parser.get();
  XML_SetUserData(parser.get(), &st);
  XML_SetElementHandler(parser.get(), on_start_element, on_end_element);

  // For the status line on a terminal: how much of the document has been read.
  struct stat file;
  const long long total = fstat(fileno(in), &file) == 0 && S_ISREG(file.st_mode) ? file.st_size : 0;
  long long bytes = 0;
  int read_errno = 0;
  const FeedEnd end = feed_document(
      parser.get(), in, [&st] { return !st.failed; },
      [&](std::size_t n) {
        bytes += static_cast<long long>(n);
        report::progress::load(bytes, total, st.rows_stored);
      },
      &read_errno, long_token);
  switch (end) {
    case FeedEnd::complete:
      break;
    case FeedEnd::read_error: {
      const std::string message = std::string("errore di lettura del file XML: ") + std::strerror(read_errno);
      std::fprintf(stderr, "%s\n", message.c_str());
      if (st.report) st.report->problem(here(st), "", "", "", message, report::Effect::document_unreadable);
      note_open_section_discarded(st, message);
      break;
    }
    case FeedEnd::parse_error: {
      char message[256];
      std::snprintf(message, sizeof message, "%s at line %d", XML_ErrorString(XML_GetErrorCode(parser.get())),
                    static_cast<int>(XML_GetCurrentLineNumber(parser.get())));
      std::fprintf(stderr, "%s\n", message);
      if (st.report) st.report->problem(here(st), "", "", "", message, report::Effect::load_stopped);
      note_open_section_discarded(st, message);
      break;
    }
    case FeedEnd::stopped:
      // An engine failure has printed its own message; the document is not at fault.
      if (!st.engine_failed) std::fputs("invalid XML\n", stderr);
      note_open_section_discarded(st, st.engine_failed ? st.engine_message : "invalid XML");
      break;
  }
  const int result = end == FeedEnd::complete ? 1 : 0;
  // A section that never had its Geom, left pending at the end of the document.
  if (result && st.report) note_dropped_section(st);
  if (level) *level = st.level;
  return result;
}

}  // namespace vetrix::ingest
