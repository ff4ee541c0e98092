// The root element OrxXml: the communication header row, stored outside any
// transaction, and the document's level.
#include <cstdio>
#include <cstring>

#include "ingest/handlers.hpp"
#include "ingest/ingest.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
constexpr const char* kInsertHeader =
    "INSERT INTO tpl_comunicazione (id_azienda, id_lotto, mittente, data_inizio, data_fine, tipo, "
    "livello, data_ricezione, nro_protocollo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr int kLevel = 1;  // the attribute that gives the document's level
}  // namespace

void xml_date_to_iso(const char* text, char out[11]) {
  if (std::strlen(text) == 10 && text[2] == '/' && text[5] == '/') {
    const char iso[11] = {text[6], text[7], text[8], text[9], '-', text[3], text[4], '-', text[0], text[1], '\0'};
    std::memcpy(out, iso, sizeof iso);
  } else {
    std::memcpy(out, "0000-00-00", 11);
  }
}

void load_header(LoaderState& st, const Element& e, const Values& v) {
  std::fputs("\talimentazione tavola TPL_COMUNICAZIONE ...\n", stdout);
  char dates[kMaxAttributes][11];
  const bool stored = store_single_row(st, kInsertHeader, e.table, [&] { return item_key(e, v); },
                                       [&](db::Statement& insert) {
                                         bind_values(insert, e, v, dates);
                                         insert.integer(2, 0);  // no lot yet: the Lotto element sets it
                                       });
  if (!stored) return;
  st.in_root = true;
  if (std::strcmp(v[kLevel], "1.0") == 0)
    st.level = 1;
  else if (std::strcmp(v[kLevel], "2.0") == 0)
    st.level = 2;
}

}  // namespace vetrix::ingest
