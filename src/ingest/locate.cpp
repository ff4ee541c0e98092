// Finding items again by their report key: a second, read-only pass over
// the document, for findings made from the database after the load (which
// keeps no document positions).
#include <expat.h>
#include <strings.h>

#include <cstdio>
#include <string>

#include "ingest/attributes.hpp"
#include "ingest/elements.hpp"
#include "ingest/encodings.hpp"
#include "ingest/feed.hpp"
#include "ingest/ingest.hpp"
#include "report/key.hpp"

namespace vetrix::ingest {

namespace {

struct Locator {
  XML_Parser parser = nullptr;
  Positions* wanted = nullptr;
  std::string route;        // the code of the Itn being read
  std::string std_trip_id;  // the id of the CorsaStd being read, as stored
  std::string trip_id;      // the id of the Corsa being read, as stored
};

// The text of attribute `name`, ignoring letter case; the later one of two.
const char* attribute(const char** attrs, const char* name) {
  const char* value = nullptr;
  for (const char** a = attrs; a[0]; a += 2)
    if (strcasecmp(a[0], name) == 0) value = a[1];
  return value;
}

// An integer attribute as the database stores it ("" when absent).
std::string stored_integer(const char** attrs, const char* name) {
  const char* text = attribute(attrs, name);
  return text ? std::to_string(to_int(text)) : std::string();
}

std::string raw(const char** attrs, const char* name) {
  const char* text = attribute(attrs, name);
  return text ? text : "";
}

// The key the checks give the item, built the way they build it.
std::string key_of_item(const Locator& l, Tag tag, const char** attrs) {
  switch (tag) {
    case Tag::stop:
    case Tag::route:
      return report::Key().add("code", raw(attrs, "code")).take();
    case Tag::route_road_section:
      return report::Key().add("route", l.route).add("sub", stored_integer(attrs, "sub")).take();
    case Tag::std_trip:
      return report::Key().add("id", l.std_trip_id).take();
    case Tag::std_trip_stop:
      return report::Key().add("id", l.std_trip_id).add("sub", stored_integer(attrs, "sub")).take();
    case Tag::trip:
      return report::Key().add("id", stored_integer(attrs, "id")).take();
    case Tag::period:
      return report::Key()
          .add("id", l.trip_id)
          .add("inizio", raw(attrs, "inizio"))
          .add("fine", raw(attrs, "fine"))
          .add("code", raw(attrs, "code"))
          .take();
    default:
      return "";
  }
}

void XMLCALL on_start(void* user_data, const XML_Char* name, const XML_Char** attrs) {
  Locator& l = *static_cast<Locator*>(user_data);
  const Element* e = find_element(name);
  if (!e) return;
  if (e->tag == Tag::route) l.route = raw(attrs, "code");
  if (e->tag == Tag::std_trip) l.std_trip_id = stored_integer(attrs, "id");
  if (e->tag == Tag::trip) l.trip_id = stored_integer(attrs, "id");
  const std::string key = key_of_item(l, e->tag, attrs);
  if (key.empty()) return;
  const auto found = l.wanted->find({e->name, key});
  // The first item of that key is the one the database holds.
  if (found == l.wanted->end() || found->second.line > 0) return;
  found->second = {static_cast<long>(XML_GetCurrentLineNumber(l.parser)),
                   static_cast<long>(XML_GetCurrentColumnNumber(l.parser)) + 1};
}

}  // namespace

void locate_items(std::FILE* in, Positions& wanted) {
  if (wanted.empty() || std::fseek(in, 0, SEEK_SET) != 0) return;
  const Parser parser = new_parser();
  if (!parser) return;
  Locator l;
  l.parser = parser.get();
  l.wanted = &wanted;
  accept_single_byte_encodings(parser.get());
  XML_SetUserData(parser.get(), &l);
  XML_SetStartElementHandler(parser.get(), on_start);
  int read_errno = 0;
  feed_document(parser.get(), in, [] { return true; }, [](std::size_t) {}, &read_errno);
}

}  // namespace vetrix::ingest
