// Why the database refused a row, in the words of the people who fix the
// document: the unknown stop, standard trip or cadence it names
// (`fermata 'VD099' sconosciuta`), or the row it repeats. Found after the
// refusal by looking the row's values up: the parent each foreign key names,
// the stored row with the same unique key.
#pragma once

#include <string>

#include "db/connection.hpp"

namespace vetrix::report {

struct Refusal {
  std::string code;  // fermata_sconosciuta, chiave_ripetuta, valore_rifiutato, ...
  std::string text;
};

// `row_sql` is the refused INSERT with its values written in (SQLite's
// expanded SQL), `engine_message` the engine's message. Runs only reading
// queries; says nothing on standard error.
Refusal explain_refusal(const db::Connection& db, const std::string& table, const std::string& row_sql,
                        const std::string& engine_message);

}  // namespace vetrix::report
