/*
 * Escapes text by appending to a string the caller owns, after one scan that lets text without
 * specials be copied whole; the returning form is a wrapper over the appending one.
 */
#include "export/xml.hpp"

namespace vetrix::exporter {

void xml_escape_into(std::string& out, std::string_view text) {
  // Codes and names rarely hold a special: appended whole then.
  if (text.find_first_of("&<>\"'") == std::string_view::npos) {
    out.append(text.data(), text.size());
    return;
  }
  for (char c : text) switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
}

std::string xml_escaped(std::string_view text) {
  std::string out;
  // A first guess only, since escapes lengthen the text: `a&b` grows from 3 bytes to 7.
  out.reserve(text.size());
  xml_escape_into(out, text);
  return out;
}

}  // namespace vetrix::exporter
