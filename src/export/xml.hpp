// The XML text both XML outputs write (the NeTEx document, the QGIS project):
// values in attributes and contents with the five XML specials escaped.
#pragma once

#include <string>
#include <string_view>

namespace vetrix::exporter {

// Appends `text` with `&`, `<`, `>`, `"` and `'` escaped (`&amp;`, `&lt;`,
// `&gt;`, `&quot;`, `&apos;`), the rest as it is.
void xml_escape_into(std::string& out, std::string_view text);

// The same as a text of its own.
std::string xml_escaped(std::string_view text);

}  // namespace vetrix::exporter
