// The run context: what every stage is handed (set-up, load, route rebuild,
// service days, checks, the exports, the QGIS project, the report's
// figures): the database connection, the diagnostics channel it says its
// messages on, and the run's progress counters. The driver (app/run.cpp)
// makes one per run; each export runs on one of its own, with the channel
// and the records' counter of its lane.
//
// Every stage returns bool, [[nodiscard]]: true when it did all it had to,
// false after it said why on the channel.
#pragma once

#include "context/diagnostics.hpp"
#include "context/progress.hpp"

// The context lies below the database layer, which says its failures on the
// channel and keeps the status line going: it names the connection without
// including it, and a stage that runs statements includes db/connection.hpp.
namespace vetrix::db {
class Connection;
}

namespace vetrix {

struct RunContext {
  db::Connection& connection;
  diag::Channel& diag;
  progress::Progress& progress;
  // Where the export this context writes counts its records on the status
  // line (its lane's counter, under the output's name); null when nothing
  // counts them.
  progress::Counter* records = nullptr;
};

}  // namespace vetrix
