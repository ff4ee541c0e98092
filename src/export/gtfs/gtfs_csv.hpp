// One CSV file of the GTFS feed: UTF-8 without BOM, a header row, fields
// quoted as RFC 4180 says (only when they hold a comma, a quote or a line end).
// Like the OrxTxt files it is written under a temporary name and put in place
// only when whole.
#pragma once

#include <string>
#include <string_view>

#include "context/diagnostics.hpp"
#include "context/progress.hpp"
#include "files/output_file.hpp"

namespace vetrix::exporter::gtfs {

class CsvFile {
 public:
  CsvFile() = default;
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;

  // Creates "<dir>/<name>", prints its progress line and writes the header
  // (comma-separated names); false after saying why it failed on `diag`,
  // where its later failures are said too. Each row
  // written counts on `counter` when one is given (the export's status line).
  bool open(diag::Channel& diag, const std::string& dir, const char* name, const char* header,
            progress::Counter* counter = nullptr);
  // Fields of the current row, left to right.
  void text(std::string_view value);
  void integer(long long value);
  // Fixed-point with `decimals` digits.
  void real(double value, int decimals);
  // GTFS time HH:MM:SS of a minute count; hours go past 24.
  void time(long long minutes);
  void empty() { separate(); }
  // Ends the row; false (after printing) when the file cannot take it.
  bool end_row();
  // Writes out, syncs and renames the file onto its name; false (after
  // printing) when the data did not all reach it.
  bool close();
  long long rows() const { return rows_; }

 private:
  void separate();
  bool flush_row();

  files::OutputFile file_;
  diag::Channel* diag_ = nullptr;
  progress::Counter* counter_ = nullptr;
  bool open_ = false;
  std::string path_;
  std::string row_;
  bool first_field_ = true;
  long long rows_ = 0;
};

}  // namespace vetrix::exporter::gtfs
