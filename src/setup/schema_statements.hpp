#pragma once

namespace vetrix::setup {

// The statements that create the schema's views, in order, ended by a null
// entry.
extern const char* const kViewStatements[];

}  // namespace vetrix::setup
