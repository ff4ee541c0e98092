// Build-time tool: turns one tab-separated dataset of data/ into a C++ source
// that defines a constant array of the matching struct of reference.hpp.
//
//   tsv2cpp IN.tsv OUT.cpp STRUCT ARRAY COLUMNS
//
// COLUMNS gives one letter per field: 'i' a 32-bit integer, 's' a text.
// The first line of the file names the columns and is skipped; blank lines
// and lines starting with '#' are ignored. Texts are emitted byte for byte
// (octal escapes for anything outside printable ASCII). The array ends with
// the terminator entry: -1 for integers, nullptr for texts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    auto tab = line.find('\t', start);
    if (tab == std::string::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

std::string c_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

bool is_integer(const std::string& text) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: tsv2cpp IN.tsv OUT.cpp STRUCT ARRAY COLUMNS\n";
    return 2;
  }
  const std::string in_path = argv[1], out_path = argv[2], type = argv[3], array = argv[4],
                    cols = argv[5];
  std::ifstream in(in_path, std::ios::binary);
  if (!in) {
    std::cerr << "tsv2cpp: cannot read " << in_path << "\n";
    return 1;
  }
  std::ostringstream body;
  std::string line;
  int line_no = 0;
  bool header = true;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    auto fields = split_tabs(line);
    if (fields.size() != cols.size()) {
      std::cerr << in_path << ":" << line_no << ": expected " << cols.size() << " fields, found "
                << fields.size() << "\n";
      return 1;
    }
    body << "    {";
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (i) body << ", ";
      if (cols[i] == 'i') {
        if (!is_integer(fields[i])) {
          std::cerr << in_path << ":" << line_no << ": field " << i + 1 << " is not an integer\n";
          return 1;
        }
        body << fields[i];
      } else {
        body << c_string(fields[i]);
      }
    }
    body << "},\n";
  }
  body << "    {";
  for (std::size_t i = 0; i < cols.size(); ++i) body << (i ? ", " : "") << (cols[i] == 'i' ? "-1" : "nullptr");
  body << "},\n";

  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << "// Generated from " << in_path.substr(in_path.find_last_of('/') + 1)
      << " by tsv2cpp; do not edit.\n"
      << "#include \"data/reference.hpp\"\n\n"
      << "namespace vetrix::data {\n\n"
      << "const " << type << " " << array << "[] = {\n"
      << body.str() << "};\n\n}  // namespace vetrix::data\n";
  if (!out) {
    std::cerr << "tsv2cpp: cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}
