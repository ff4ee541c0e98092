#pragma once

namespace vetrix::setup {

// The statements of create_schema in execution order, from "BEGIN" to
// "COMMIT", ended by a null entry.
extern const char* const kSchemaStatements[];

}  // namespace vetrix::setup
