// What stands at an output's path (see file_kind.hpp).
#include "files/file_kind.hpp"

#include <strings.h>
#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/zip.hpp"

namespace vetrix::files {

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Up to `n` first bytes of the file ("" when it cannot be read).
std::string head_of(const std::string& path, std::size_t n) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return "";
  std::string bytes(n, '\0');
  // Cut to what was read: a short file gives a short head, not one padded with zero bytes.
  bytes.resize(std::fread(bytes.data(), 1, n, f.get()));
  return bytes;
}

bool ends_in(const char* name, const char* suffix) {
  const std::size_t a = std::strlen(name), b = std::strlen(suffix);
  // The length test comes first, or the pointer would start before a name shorter than the suffix.
  return a >= b && strcasecmp(name + a - b, suffix) == 0;
}

// A colon counts as part of the name, so that the prefix can be cut off afterwards; '/' ends it
// for `<qgis/>`.
bool is_name_char(char c) {
  return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '/' && c != '>' && c != '\0';
}

}  // namespace

bool may_replace(const std::string& path, bool (*own_kind)(const std::string&)) {
  struct stat st;
  // Nothing seen there, or a directory, which no file replaces: writing
  // the output says why it cannot.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
  // Refused before `own_kind` opens it: opening a FIFO to read would wait for a writer.
  if (!S_ISREG(st.st_mode)) return false;
  return st.st_size == 0 || own_kind(path);
}

bool begins_like_zip(const std::string& path) {
  const std::string head = head_of(path, 4);
  return head == std::string("PK\3\4", 4) || head == std::string("PK\5\6", 4);
}

bool zip_members_end_in(const std::string& path, const char* suffix, Members members) {
  if (!begins_like_zip(path)) return false;
  int code = 0;
  const Zip archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!archive) return false;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // An archive without members leaves these as they start: it passes Members::every and fails
  // Members::any. A member whose name cannot be read counts as no match.
  bool any = false, all = true;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    const bool match = name && ends_in(name, suffix);
    any = any || match;
    all = all && match;
  }
  return members == Members::every ? all : any;
}

std::string xml_root_name(const std::string& path) {
  const std::string text = head_of(path, 64 * 1024);
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const auto skip_past = [&](const char* end) {
    // Without the end marker the position goes to the end of the text, which ends the loop with
    // "".
    const std::size_t found = text.find(end, at);
    at = found == std::string::npos ? text.size() : found + std::strlen(end);
  };
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else if (text.compare(at, 2, "<?") == 0) {
      // The order of these tests matters: `<!--` also begins with `<!`, and a `>` inside a comment
      // would end it too early there.
      skip_past("?>");
    } else if (text.compare(at, 4, "<!--") == 0) {
      skip_past("-->");
    } else if (text.compare(at, 2, "<!") == 0) {
      // A document type, with its internal subset in brackets.
      int depth = 0;
      // In `<!DOCTYPE a [<!ENTITY b "c">]>` the first `>` comes at depth 1 and is passed over; the
      // last, at depth 0, ends the declaration.
      for (++at; at < text.size(); ++at) {
        if (text[at] == '[') ++depth;
        if (text[at] == ']') --depth;
        if (text[at] == '>' && depth <= 0) break;
      }
      ++at;
    } else if (c == '<') {
      std::size_t end = ++at;
      while (end < text.size() && is_name_char(text[end])) ++end;
      // The name may go on past the bytes read, so a part of it is never returned.
      if (end == text.size()) return "";  // cut off
      std::string name = text.substr(at, end - at);
      const std::size_t colon = name.find(':');
      return colon == std::string::npos ? name : name.substr(colon + 1);
    } else {
      // Text before any element: not an XML document.
      return "";
    }
  }
  return "";
}

bool is_netex_document(const std::string& path) { return xml_root_name(path) == "PublicationDelivery"; }
// Only member names are tested, not their contents.
bool is_netex_archive(const std::string& path) { return zip_members_end_in(path, ".xml", Members::every); }
bool is_qgis_document(const std::string& path) { return xml_root_name(path) == "qgis"; }
bool is_qgis_archive(const std::string& path) { return zip_members_end_in(path, ".qgs", Members::any); }

}  // namespace vetrix::files
