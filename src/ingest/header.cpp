// The root element OrxXml: the communication header row, stored outside any
// transaction, and the document's level.
#include <cstdio>
#include <cstring>

#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"
#include "ingest/ingest.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
// Turns the root element's attributes into one header row and opens the way for the elements below
// it. The dates go through the converter first, then the row is stored, then `in_root` is set, and
// last the level is chosen. Lotto fails the parse while `in_root` is false.
constexpr const char* kInsertHeader =
    "INSERT INTO tpl_comunicazione (id_azienda, id_lotto, mittente, data_inizio, data_fine, tipo, "
    "livello, data_ricezione, nro_protocollo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
}  // namespace

// Digits and calendar ranges are not checked: "05/03/2024" gives "2024-03-05", but "99/99/2024"
// gives "2024-99-99".
void xml_date_to_iso(const char* text, char out[11]) {
  if (std::strlen(text) == 10 && text[2] == '/' && text[5] == '/') {
    const char iso[11] = {text[6], text[7], text[8], text[9], '-', text[3], text[4], '-', text[0], text[1], '\0'};
    std::memcpy(out, iso, sizeof iso);
  } else {
    std::memcpy(out, "0000-00-00", 11);
  }
}

void load_header(LoaderState& st, Attributes attrs) {
  // The only handler that runs whatever `failed` says.
  if (st.in_root) {
    st.failed = true;
    return;
  }
  // The enum indexes `v` by position in this list, so names, enum and array size must change
  // together.
  static const char* const kNames[] = {"azienda", "level", "data", "inizio", "fine", "agente", "tipo", "nro"};
  enum { kAzienda, kLevel, kData, kInizio, kFine, kAgente, kTipo, kNro };
  const char* v[8];
  if (!require_attributes(st, attrs, kNames, v)) return;
  std::fputs("\talimentazione tavola TPL_COMUNICAZIONE ...\n", stdout);
  char start[11], end[11], received[11];
  xml_date_to_iso(v[kInizio], start);
  xml_date_to_iso(v[kFine], end);
  xml_date_to_iso(v[kData], received);
  const auto key = [&] { return key_of({{"nro", v[kNro]}}); };
  const bool stored = store_single_row(st, kInsertHeader, "tpl_comunicazione", key, [&](db::Statement& insert) {
    insert.integer(1, to_int(v[kAzienda]));
    insert.integer(2, 0);  // no lot yet: the Lotto element sets it
    insert.text(3, v[kAgente]);
    insert.text(4, start);
    insert.text(5, end);
    insert.text(6, v[kTipo]);
    insert.text(7, v[kLevel]);
    insert.text(8, received);
    insert.integer(9, to_int(v[kNro]));
  });
  // Without a stored row `in_root` stays false and `level` stays 0.
  if (!stored) return;
  st.in_root = true;
  // The text must match exactly: "1" or "2.00" fails the parse, although the header row is already
  // stored by then.
  if (std::strcmp(v[kLevel], "1.0") == 0)
    st.level = 1;
  else if (std::strcmp(v[kLevel], "2.0") == 0)
    st.level = 2;
  else
    st.failed = true;
}

}  // namespace vetrix::ingest
