// Attribute collection and value conventions shared by every element handler.
#pragma once

#include <strings.h>

#include <cstddef>
#include <cstdlib>

namespace vetrix::ingest {

// Looks up the wanted attribute names in the parser's list (name, value, ...,
// null), ignoring letter case; when two attributes match one name the later
// wins. Returns false when any wanted attribute is absent.
template <std::size_t N>
bool collect_attributes(const char** attrs, const char* const (&names)[N], const char* (&values)[N]) {
  for (std::size_t k = 0; k < N; ++k) values[k] = nullptr;
  for (const char** a = attrs; a[0] != nullptr; a += 2) {
    // Names start with a letter: comparing the first one folded to lower
    // case skips most full comparisons.
    const char first = static_cast<char>(a[0][0] | 0x20);
    for (std::size_t k = 0; k < N; ++k)
      if ((names[k][0] | 0x20) == first && strcasecmp(a[0], names[k]) == 0) {
        values[k] = a[1];
        break;
      }
  }
  for (std::size_t k = 0; k < N; ++k)
    if (values[k] == nullptr) return false;
  return true;
}

// Collects the element's required attributes; a missing one is a structural
// error that ends the load (`failed` is set). Returns true when all are there.
template <typename State, std::size_t N>
bool require_attributes(State& st, const char** attrs, const char* const (&names)[N], const char* (&values)[N]) {
  if (collect_attributes(attrs, names, values)) return true;
  st.failed = true;
  return false;
}

// C-library decimal conversions: leading blanks, a sign, stops at the first
// character that does not fit; no digits give 0.
inline int to_int(const char* text) { return std::atoi(text); }
inline double to_real(const char* text) { return std::atof(text); }

// Yes/no markers are true exactly when the first character is a capital S.
inline int to_flag(const char* text) { return text[0] == 'S' ? 1 : 0; }

}  // namespace vetrix::ingest
