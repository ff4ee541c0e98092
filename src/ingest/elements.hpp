// The OrxXml elements the loaders know, one entry each: where the element may
// stand, the attributes it requires and how each is bound, the table its row
// goes to, the attributes that identify it in the problem report, and its
// handlers. The reader (reader.cpp) makes every structural decision from this
// table; the handlers only bind values and store rows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "db/tables.hpp"
#include "ingest/attributes.hpp"
#include "ingest/loader_state.hpp"

namespace vetrix::ingest {

// Which element an entry is.
enum class Tag : std::uint8_t {
  root,
  stops, stop,
  sales_points, sales_point,
  cadences, cadence,
  calendar, calendar_day,
  road_sections, road_section,
  geometry, geometry_point,
  routes, route, route_road_section, std_trip, std_trip_stop,
  lot, body, line, company_line, op, subcontract, trip, period,
};

// What kind of place the element holds in the document.
enum class Role : std::uint8_t {
  root,          // the communication header: the document's root
  section,       // a document section: one transaction, a container of items
  item,          // an item of its section (or of an item in it)
  lot,           // the service lot: a section with attributes of its own
  lot_context,   // a code the lot's rows inside it take (Ente, Gestore, Subappalto)
  lot_item,      // a row of the lot
  line,          // Geom: the line of the road section or route it stands in
  line_point,    // Pt: one point of the Geom it stands in
};

// How an attribute's text becomes a statement parameter.
enum class Bind : std::uint8_t {
  none,          // required, but not stored (or stored by the handler from a value it keeps)
  text,          // as written
  text_or_null,  // as written, NULL when empty
  integer,       // C atoi: leading blanks, a sign, up to the first non-digit
  real,          // C atof
  flag,          // 1 exactly when it begins with a capital S
  date,          // DD/MM/YYYY as YYYY-MM-DD (see xml_date_to_iso)
  point_x,       // with the point_y attribute that follows it: one SRID 3003 point
  point_y,
  clock,         // HH:MM (5 bytes) as minutes after midnight: hours from the first two bytes,
                 // minutes from the fourth byte on
};

struct Attribute {
  const char* name = nullptr;    // matched in any letter case
  Bind bind = Bind::none;
  const char* column = nullptr;  // the column of the element's table it is stored in; null: not stored,
                                 // or stored by the handler
  int param = 0;                 // that column's parameter in the table's INSERT, found by its name
                                 // when the element table is compiled; 0 without a column
};

// A part of the report key: the label and the attribute it shows (by index
// into the attributes), or a value of the context the handler gives.
struct KeyPart {
  const char* label = nullptr;
  int attribute = 0;    // kContext: a value the handler gives
  bool as_number = false;  // shown as the integer it is stored as
};
constexpr int kContext = -1;

// The values of an element's attributes, in the order of its entry.
struct Values {
  const char* v[kMaxAttributes] = {};
  const char* operator[](int k) const { return v[k]; }
};

struct Element;
using StartHandler = void (*)(LoaderState&, const Element&, const Values&);
using EndHandler = void (*)(LoaderState&);

// Reached only when an entry lists more attributes or key parts than an
// element holds: not a constant expression, so such an entry does not compile.
int too_many(const char* element);

struct Element {
  const char* name;     // as written in documents, matched in any letter case
  Tag tag;
  Role role;
  Tag section;          // the section whose transaction holds its rows (itself for a section)
  const char* parents;  // where it may stand, for messages: the element(s) it belongs in
  int level;            // the only document level it is read at (0: both)
  const db::Table* table;  // the table its row goes to, or null
  Attribute attributes[kMaxAttributes] = {};
  int attribute_count = 0;
  KeyPart key[4] = {};  // the report key, up to key_count parts
  int key_count = 0;
  StartHandler start;   // null when the start tag stores nothing of its own
  EndHandler end;       // null for elements without an end handler

  // Each attribute's parameter is that of its column in `table`: a column
  // the table does not have does not compile.
  constexpr Element(const char* name, Tag tag, Role role, Tag section, const char* parents, int level,
                    const db::Table* table, std::initializer_list<Attribute> attributes,
                    std::initializer_list<KeyPart> key, StartHandler start, EndHandler end)
      : name(name), tag(tag), role(role), section(section), parents(parents), level(level), table(table),
        start(start), end(end) {
    if (attributes.size() > kMaxAttributes || key.size() > 4) too_many(name);
    for (const Attribute& a : attributes) {
      Attribute& mine = this->attributes[attribute_count++];
      mine = a;
      mine.param = a.column ? table->param(a.column) : 0;
    }
    for (const KeyPart& part : key) this->key[key_count++] = part;
  }

  // The name of its table, or null.
  const char* table_name() const { return table ? table->name : nullptr; }
};

// The element of that name ignoring letter case; null for any other name.
const Element* find_element(const char* name);

// The entry of a tag.
const Element& element_of(Tag tag);

// Collects the element's attributes from the parser's list (name, value, ...,
// null), ignoring letter case; when two attributes match one name the later
// wins. Returns the index of the first attribute that is absent, or -1.
int collect_values(const Element& e, const char** attrs, Values& values);

// The kept values of an item held in memory, as the element table reads them.
Values values_of(const KeptValues& kept);

// Binds every attribute of `e` that has a parameter. Dates are converted
// into `dates` (one per attribute), which must outlive the statement's step.
void bind_values(db::Statement& stmt, const Element& e, const Values& values, char (&dates)[kMaxAttributes][11]);

// The minutes after midnight of a 5-byte HH:MM text, as Bind::clock binds it
// (the separator is not examined, and there is no range test).
int clock_minutes(const char* hhmm);

// When the text of an attribute bound as `bind` is malformed or outside the
// range of its column: the report's code and why, naming the value stored
// instead (an empty text when the value is sound).
struct Replacement {
  const char* code = "";
  std::string text;
};
Replacement replaced_value(Bind bind, const char* text);

// The item's report key ("code=F1", "id=77 sub=3"), the context parts taken
// in order from `context`.
std::string item_key(const Element& e, const Values& values, std::initializer_list<std::string> context = {});

// The key of an item that is not read: its first key attribute as the
// document gives it ("" when absent).
std::string unread_key(const Element& e, const char** attrs);

}  // namespace vetrix::ingest
