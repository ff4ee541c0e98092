// The value conventions of attribute texts, shared by the element table and the handlers.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace vetrix::ingest {

// The most attributes an element lists.
constexpr int kMaxAttributes = 8;

// C-library decimal conversions: leading blanks, a sign, stops at the first
// character that does not fit; no digits give 0.
inline int to_int(const char* text) { return std::atoi(text); }
inline double to_real(const char* text) { return std::atof(text); }

// Yes/no markers are true exactly when the first character is a capital S.
inline int to_flag(const char* text) { return text[0] == 'S' ? 1 : 0; }

}  // namespace vetrix::ingest
