// The parse driver: streams the document through Expat in 512-byte reads
// (see feed.hpp), keeps the stack of the elements being read, decides from
// the element table (elements.cpp) whether each element is read, and calls
// its handlers. Every structural error is decided here; the reader knows
// nothing of what the handlers store.
#include <expat.h>
#include <sys/stat.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ingest/elements.hpp"
#include "context/diagnostics.hpp"
#include "ingest/encodings.hpp"
#include "ingest/feed.hpp"
#include "ingest/handlers.hpp"
#include "ingest/ingest.hpp"
#include "context/interrupt.hpp"
#include "ingest/problems.hpp"
#include "context/progress.hpp"

namespace vetrix::ingest {

namespace {

// One known element whose start tag has been seen and whose end tag has not.
// Unknown elements are not on the stack: they change nothing.
struct Frame {
  const Element* element;
  bool opened;    // a section whose start opened it
  bool own_kind;  // a section ignored because one of its own kind is open
};

// What the parser's callbacks share: the loaders' state and the context stack.
struct Reader {
  LoaderState st;
  std::vector<Frame> context;
  std::string contradicted;  // the encoding a UTF-8 byte-order mark contradicts
};

// A declaration that names another encoding than the UTF-8 of a byte-order
// mark before it is a fatal error of the document (XML 1.0, autodetection
// of encodings): Expat would follow the declaration and read the UTF-8
// bytes as that encoding. The declaration starts at byte 3 exactly when the
// three bytes of UTF-8's mark precede it (UTF-16's mark takes two).
void XMLCALL on_declaration(void* user_data, const XML_Char*, const XML_Char* encoding, int) {
  Reader& r = *static_cast<Reader*>(user_data);
  const auto parser = static_cast<XML_Parser>(r.st.parser);
  if (!encoding || strcasecmp(encoding, "UTF-8") == 0 || XML_GetCurrentByteIndex(parser) != 3) return;
  r.contradicted = encoding;
  XML_StopParser(parser, XML_FALSE);
}

// With a report: the element whose handler ended the load is named in a row
// of its own, with its key and the reason standard error shows for it.
void note_load_stopped(LoaderState& st, bool was_failed, const std::string& key) {
  if (was_failed || !st.failed) return;
  if (st.failure_reason.empty()) {
    // A failure of a handler: the database refused what the element needs.
    st.failure_at = here(st);
    st.failure_element = st.element ? st.element : "";
    st.failure_reason = st.engine_failed
                            ? st.engine_message
                            : diag::format<diag::Id::structure_refused_by_database>(st.failure_element.c_str());
  }
  if (!st.report) return;
  if (st.engine_failed)
    st.report->problem(here(st), st.element ? st.element : "", key, "", diag::code_of(diag::Code::database_error),
                       diag::format<diag::Id::row_database_error>(st.engine_message.c_str()),
                       report::Effect::load_stopped);
  else
    st.report->problem(st.failure_at, st.failure_element, key, "", diag::code_of(diag::Code::structure_broken),
                       diag::format<diag::Id::row_invalid_document>(st.failure_reason.c_str()),
                       report::Effect::load_stopped);
}

// The one place where the document's structure is found broken: the load
// ends with "invalid XML", and the first such error is kept with its
// position, element and reason.
void refuse(LoaderState& st, const std::string& reason) {
  if (!st.failed) {
    st.failure_at = here(st);
    st.failure_element = st.element ? st.element : "";
    st.failure_reason = reason;
  }
  st.failed = true;
}

// Collects the element's required attributes; a missing one is refused.
bool collect(LoaderState& st, const Element& e, const char** attrs, Values& values) {
  const int missing = collect_values(e, attrs, values);
  if (missing < 0) return true;
  refuse(st, diag::format<diag::Id::structure_missing_attribute>(st.element, e.attributes[missing].name));
  return false;
}

// Reports an item that is read but reaches no table, for the reason `why`.
void not_stored(LoaderState& st, const Element& e, const char** attrs, const Reason& why) {
  if (!st.failed) note_not_stored(st, st.report ? unread_key(e, attrs) : std::string(), e.table_name(), why);
}

// An item of a section: false (refused) unless its own section is the open
// one and no section of that kind is nested in it.
bool in_its_section(LoaderState& st, const Element& e) {
  const Element& section = element_of(e.section);
  if (st.open_section == &section && st.nested_own_kind == 0) return true;
  if (st.open_section == &section)
    refuse(st, diag::format<diag::Id::structure_nested_section>(st.element, section.name));
  else
    refuse(st, diag::format<diag::Id::structure_outside>(st.element, section.name));
  return false;
}

// Whether the item (inside its section, the load not failed) is read, by
// where it stands among the items being read; an item that is not read is
// reported as not stored, or refused when it breaks the structure.
bool item_is_read(LoaderState& st, const Element& e, const char** attrs) {
  switch (e.tag) {
    case Tag::road_section:
      if (st.level != e.level) {
        refuse(st, diag::format<diag::Id::structure_wrong_level>(st.element, st.level));
        return false;
      }
      // The previous Trt never had a Geom: it is dropped, and this Trt is not read.
      if (st.cur_road_section) {
        drop_pending_road_section(st);
        not_stored(st, e, attrs, {diag::code_of(diag::Code::out_of_place), diag::text_of(diag::Id::row_section_after_unfinished)});
        return false;
      }
      return true;
    case Tag::route:
      // An Itn inside another: the outer route is dropped and this one is not read.
      if (st.cur_route) {
        note_unstored_route(st, {diag::code_of(diag::Code::out_of_place), diag::text_of(diag::Id::row_route_holding_route)});
        not_stored(st, e, attrs, {diag::code_of(diag::Code::out_of_place), diag::text_of(diag::Id::row_route_in_route)});
        st.cur_route.reset();
        return false;
      }
      return true;
    case Tag::route_road_section:
      if (st.level != e.level || !st.cur_route) {
        not_stored(st, e, attrs,
                   st.level != e.level
                       ? Reason{diag::code_of(diag::Code::out_of_level), diag::text_of(diag::Id::row_route_section_level)}
                       : Reason{diag::code_of(diag::Code::out_of_place), diag::text_of(diag::Id::row_route_section_outside)});
        return false;
      }
      return true;
    case Tag::std_trip:
      if (st.cur_std_trip_id >= 0 || !st.cur_route) {
        not_stored(st, e, attrs,
                   {diag::code_of(diag::Code::out_of_place), st.cur_route ? diag::text_of(diag::Id::row_std_trip_in_std_trip)
                                                           : diag::text_of(diag::Id::row_std_trip_outside)});
        return false;
      }
      return true;
    case Tag::std_trip_stop:
      if (st.cur_std_trip_id < 0) {
        not_stored(st, e, attrs,
                   {diag::code_of(diag::Code::out_of_place), diag::text_of(diag::Id::row_std_trip_stop_outside)});
        return false;
      }
      return true;
    default:
      return true;
  }
}

// The Geom's owner at this point of the document, for messages.
const char* line_owner_name(const LoaderState& st) { return st.level == 1 ? "Itn" : "Trt"; }

// Decides whether the element that starts here is read; every structural
// error is found here. Returns true when its start handler is to run with
// `values`.
bool admit(Reader& r, const Element& e, const char** attrs, Values& values) {
  LoaderState& st = r.st;
  switch (e.role) {
    case Role::root:
      // The only element read whatever `failed` says.
      if (st.in_root) {
        refuse(st, diag::format<diag::Id::structure_inside_another>(st.element, e.name));
        return false;
      }
      return collect(st, e, attrs, values);
    case Role::section: {
      Frame& frame = r.context.back();
      frame.opened = st.in_root && !st.failed && !st.section_open();
      if (!frame.opened) {
        frame.own_kind = st.open_section == &e;
        if (frame.own_kind) ++st.nested_own_kind;
        return false;
      }
      st.open_section = &e;
      return true;
    }
    case Role::item:
      if (!in_its_section(st, e) || st.failed) return false;
      return item_is_read(st, e, attrs) && collect(st, e, attrs, values);
    case Role::line:
    case Role::line_point: {
      if (st.failed) return false;
      bool in_scope;
      PendingLine* line = current_line(st, &in_scope);
      if (!in_scope) return false;
      if (e.role == Role::line) {
        if (!line) {
          refuse(st, diag::format<diag::Id::structure_outside>(st.element, line_owner_name(st)));
          return false;
        }
        return collect(st, e, attrs, values);
      }
      if (!line || !collect(st, e, attrs, values)) return false;
      // A Pt directly under its item, before the Geom, has no list to join.
      if (!line->points) {
        refuse(st, diag::format<diag::Id::structure_outside>(st.element, "Geom"));
        return false;
      }
      return true;
    }
    case Role::lot:
      if (st.failed) return false;
      if (!st.in_root) {
        refuse(st, diag::format<diag::Id::structure_outside>(st.element, "OrxXml"));
        return false;
      }
      return collect(st, e, attrs, values);
    case Role::lot_context:
      return !st.failed && st.lot && collect(st, e, attrs, values);
    case Role::lot_item:
      if (st.failed || !st.lot) {
        not_stored(st, e, attrs, {diag::code_of(diag::Code::out_of_place), diag::text_of(diag::Id::row_outside_lot)});
        return false;
      }
      if (!collect(st, e, attrs, values)) return false;
      if (e.tag == Tag::trip && std::strlen(values[4]) != 5) {
        refuse(st, diag::format<diag::Id::structure_bad_part>(st.element));
        return false;
      }
      return true;
  }
  return false;
}

// Decides whether the end handler of the element that ends here runs.
bool admit_end(Reader& r, const Element& e, const Frame& frame) {
  LoaderState& st = r.st;
  switch (e.role) {
    case Role::section:
      if (frame.own_kind) --st.nested_own_kind;
      if (!frame.opened) return false;
      st.open_section = nullptr;
      return !st.failed;
    case Role::line: {
      if (st.failed || !st.section_open()) return false;
      bool in_scope;
      const PendingLine* line = current_line(st, &in_scope);
      if (!in_scope) return false;
      if (!line || !line->points) {
        refuse(st, diag::format<diag::Id::structure_outside>(st.element, line_owner_name(st)));
        return false;
      }
      return true;
    }
    case Role::item:
      // An Itn end without a current route: its start tag was not read.
      if (e.tag == Tag::route && !st.cur_route)
        refuse(st, diag::format<diag::Id::structure_inside_another>(st.element, "Itn"));
      return true;
    default:
      return true;
  }
}

// The report key of the element being read, with the values the context gives.
std::string context_key(const LoaderState& st, const Element& e, const Values& values) {
  switch (e.tag) {
    case Tag::route_road_section:
      return item_key(e, values, {st.cur_route->code()});
    case Tag::std_trip_stop:
      return item_key(e, values, {std::to_string(st.cur_std_trip_id)});
    case Tag::line:
      return item_key(e, values, {std::to_string(st.lot->body_id)});
    case Tag::period:
      return item_key(e, values, {std::to_string(st.lot->trip_id)});
    default:
      return item_key(e, values);
  }
}

// Every value of the element that is malformed or outside the range of its
// column is stored as another (see replaced_value): each one is reported.
void note_replaced_values(LoaderState& st, const Element& e, const Values& values) {
  for (int k = 0; k < e.attribute_count; ++k) {
    const Replacement why = replaced_value(e.attributes[k].bind, values[k]);
    if (why.text.empty()) continue;
    ++st.tally.replaced;
    if (st.report)
      st.report->problem(here(st), st.element, context_key(st, e, values), e.table ? e.table->name : "", why.code,
                         why.text, report::Effect::value_replaced);
  }
}

void XMLCALL on_start_element(void* user_data, const XML_Char* name, const XML_Char** attrs) {
  Reader& r = *static_cast<Reader*>(user_data);
  LoaderState& st = r.st;
  // A document whose root is not OrxXml (an error page, another format) is
  // not a service plan: the load fails at its first element.
  if (!st.element && strcasecmp(name, "OrxXml") != 0) {
    st.element = name;
    refuse(st, diag::format<diag::Id::structure_not_root>(name));
    note_load_stopped(st, false, "");
    return;
  }
  const Element* e = find_element(name);
  if (!e) return;
  r.context.push_back({e, false, false});
  st.element = name;
  const bool was_failed = st.failed;
  Values values;
  if (admit(r, *e, attrs, values) && e->start) {
    note_replaced_values(st, *e, values);
    e->start(st, *e, values);
    if (e->role == Role::root && st.in_root && st.level == 0)
      refuse(st, diag::format<diag::Id::structure_unknown_level>(values[1]));
  }
  note_load_stopped(st, was_failed, st.report && !was_failed && st.failed ? unread_key(*e, attrs) : std::string());
}

void XMLCALL on_end_element(void* user_data, const XML_Char* name) {
  const Element* e = find_element(name);
  if (!e) return;
  Reader& r = *static_cast<Reader*>(user_data);
  LoaderState& st = r.st;
  // A root refused for not being OrxXml opened no frame: its end has nothing
  // to close.
  if (r.context.empty()) return;
  const Frame frame = r.context.back();
  r.context.pop_back();
  if (!e->end) return;
  st.element = name;
  const bool was_failed = st.failed;
  if (admit_end(r, *e, frame)) e->end(st);
  note_load_stopped(st, was_failed, "");
}

// After a load that ended early: the section that was open is discarded with
// everything it had stored.
void note_open_section_discarded(LoaderState& st, const std::string& why) {
  if (!st.section_open()) return;
  st.tally.not_stored += st.open_section_stored;
  if (!st.report) return;
  std::string tables;
  for (const auto& [table, rows] : st.open_section_rows) {
    st.report->count_not_stored(table, rows);
    tables += (tables.empty() ? "" : " ") + table;
  }
  const report::Position end = st.failure_at.line > 0 ? st.failure_at : here(st);
  st.report->problem(st.open_section_start.where, st.open_section_start.element, "", tables, diag::code_of(diag::Code::section_discarded),
                     diag::format<diag::Id::row_section_discarded>(end.line, why.c_str()),
                     report::Effect::section_discarded);
}

}  // namespace

namespace {
// Whether the document was read as UTF-8: no byte-order mark of UTF-16 and
// no XML declaration naming another encoding.
bool read_as_utf8(std::FILE* in) {
  char head[256] = {};
  std::rewind(in);
  const std::size_t n = std::fread(head, 1, sizeof head - 1, in);
  const std::string text(head, n);
  if (n >= 2 && ((head[0] == '\xff' && head[1] == '\xfe') || (head[0] == '\xfe' && head[1] == '\xff'))) return false;
  const std::size_t start = text.find("<?xml"), end = text.find("?>");
  if (start == std::string::npos || end == std::string::npos) return true;
  const std::string declaration = text.substr(start, end - start);
  const std::size_t at = declaration.find("encoding");
  if (at == std::string::npos) return true;
  const std::size_t quote = declaration.find_first_of("\"'", at);
  if (quote == std::string::npos) return true;
  const std::size_t close = declaration.find(declaration[quote], quote + 1);
  const std::string name = declaration.substr(quote + 1, close == std::string::npos ? std::string::npos : close - quote - 1);
  return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

// After a not-well-formed error at a byte of 0x80 or more: read as UTF-8, the
// document is most likely in a single-byte encoding it does not declare.
void say_encoding_hint(RunContext& ctx, XML_Parser parser, std::FILE* in) {
  const XML_Error code = XML_GetErrorCode(parser);
  if (code != XML_ERROR_INVALID_TOKEN && code != XML_ERROR_PARTIAL_CHAR) return;
  const XML_Index at = XML_GetCurrentByteIndex(parser);
  // At the first byte the document is no XML at all (binary data), not mis-encoded.
  if (at <= 0 || std::fseek(in, static_cast<long>(at), SEEK_SET) != 0) return;
  const int byte = std::fgetc(in);
  if (byte < 0x80 || !read_as_utf8(in)) return;
  ctx.diag.say<diag::Id::encoding_hint>(static_cast<int>(XML_GetCurrentLineNumber(parser)), byte);
}
}  // namespace

report::Position here(const LoaderState& st) {
  const auto parser = static_cast<XML_Parser>(st.parser);
  if (!parser) return {};
  return {static_cast<long>(XML_GetCurrentLineNumber(parser)), static_cast<long>(XML_GetCurrentColumnNumber(parser)) + 1};
}

bool load_xml(RunContext& ctx, std::FILE* in, int* level, report::Report* problems) {
  return load_xml(ctx, in, level, problems, kLongToken);
}

bool load_xml(RunContext& ctx, std::FILE* in, int* level, report::Report* problems, report::Tally* tally) {
  return load_xml(ctx, in, level, problems, kLongToken, tally);
}

bool load_xml(RunContext& ctx, std::FILE* in, int* level, report::Report* problems, std::size_t long_token,
              report::Tally* tally) {
  Reader reader;
  LoaderState& st = reader.st;
  st.db = &ctx.connection;
  st.report = problems;
  const Parser parser = new_parser();
  if (!parser) {
    ctx.diag.say<diag::Id::xml_parse_error>("out of memory", 0);
    return false;
  }
  st.parser = parser.get();
  accept_single_byte_encodings(parser.get());
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), on_start_element, on_end_element);
  XML_SetXmlDeclHandler(parser.get(), on_declaration);

  // For the status line on a terminal: how much of the document has been read.
  struct stat file;
  const long long total = fstat(fileno(in), &file) == 0 && S_ISREG(file.st_mode) ? file.st_size : 0;
  long long bytes = 0;
  int read_errno = 0;
  const FeedEnd end = feed_document(
      parser.get(), in, [&st] { return !st.failed && !interrupt::requested(); },
      [&](std::size_t n) {
        bytes += static_cast<long long>(n);
        ctx.progress.load.update(bytes, total, st.rows_stored);
      },
      &read_errno, long_token);
  switch (end) {
    case FeedEnd::complete:
      break;
    case FeedEnd::read_error: {
      const std::string message = ctx.diag.say<diag::Id::xml_read_error>(std::strerror(read_errno));
      if (st.report)
        st.report->problem(here(st), "", "", "", diag::code_of(diag::Code::document_unreadable), message, report::Effect::document_unreadable);
      note_open_section_discarded(st, message);
      break;
    }
    case FeedEnd::parse_error: {
      const bool contradicted = !reader.contradicted.empty();
      const std::string message =
          contradicted ? ctx.diag.say<diag::Id::bom_contradicts_encoding>(reader.contradicted.c_str())
                       : ctx.diag.say<diag::Id::xml_parse_error>(XML_ErrorString(XML_GetErrorCode(parser.get())),
                                                                 static_cast<int>(XML_GetCurrentLineNumber(parser.get())));
      if (st.report)
        st.report->problem(here(st), "", "", "", contradicted ? diag::code_of(diag::Code::bom_contradicted) : diag::code_of(diag::Code::xml_malformed),
                           contradicted ? message : "XML malformato: " + message, report::Effect::load_stopped);
      note_open_section_discarded(st, message);
      say_encoding_hint(ctx, parser.get(), in);
      break;
    }
    case FeedEnd::stopped:
      // An engine failure has printed its own message; the document is not at fault.
      if (!st.engine_failed) {
        ctx.diag.say<diag::Id::invalid_xml>();
        // Where and why, from the one place that found the structure broken.
        ctx.diag.say<diag::Id::structure_broken_at>(st.failure_at.line, st.failure_at.column,
                                                    st.failure_reason.c_str());
      }
      note_open_section_discarded(
          st, st.engine_failed ? diag::format<diag::Id::row_database_error>(st.engine_message.c_str())
                               : st.failure_reason);
      break;
  }
  const bool result = end == FeedEnd::complete;
  // A section that never had its Geom, left pending at the end of the document.
  if (result) drop_pending_road_section(st);
  if (level) *level = st.level;
  if (tally) {
    tally->refused += st.tally.refused;
    tally->not_stored += st.tally.not_stored;
    tally->replaced += st.tally.replaced;
    if (!result) tally->load_stopped = true;
  }
  return result;
}

}  // namespace vetrix::ingest
