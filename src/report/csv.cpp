// The CSV form: RFC 4180 in UTF-8 with a byte-order mark, so that a
// spreadsheet opened on it reads the letters right.
#include "files/output_file.hpp"
#include "report/forms.hpp"

namespace vetrix::report {

std::string csv_field(std::string_view value) {
  bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (char c : value)
    if (c == ',' || c == '"' || c == '\n' || c == '\r') quote = true;
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

bool write_csv(files::OutputFile& out, const Sheet& sheet) {
  std::string line = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < sheet.columns.size(); ++i) line += (i ? "," : "") + csv_field(sheet.columns[i]);
  line += "\r\n";
  bool ok = out.write(line);
  for (const auto& row : sheet.rows) {
    line.clear();
    for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "," : "") + csv_field(row[i].text);
    line += "\r\n";
    ok = ok && out.write(line);
  }
  return ok;
}

}  // namespace vetrix::report
