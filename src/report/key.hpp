// The key a report row gives the item it is about: labelled values, each
// `label=value`, joined by a space ("code=F1", "id=77 sub=3"). The loaders
// make it from an element's attributes, the locator from the document read
// again and the checks from the database; a row is placed at its element
// only when they make the same text, so all three make it here.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vetrix::report {

class Key {
 public:
  // Appends `label=value`.
  Key& add(std::string_view label, std::string_view value) {
    if (!text_.empty()) text_ += ' ';
    text_.append(label);
    text_ += '=';
    text_.append(value);
    return *this;
  }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace vetrix::report

// The same key made by a query: VETRIX_KEY_SQL("id", "c.id")
// VETRIX_KEY_SQL_NEXT("sub", "c.sub")
// is the SQL expression `'id=' || c.id || ' sub=' || c.sub`.
#define VETRIX_KEY_SQL(label, expression) "'" label "=' || " expression
#define VETRIX_KEY_SQL_NEXT(label, expression) " || ' " label "=' || " expression
