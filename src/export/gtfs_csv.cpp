/*
 * Builds one CSV row at a time in memory and writes it to the file when the row ends. Field
 * methods append to the shared row, with a comma first unless the field opens the row. open must
 * succeed before any row is written; its header goes out the same way but is not counted in rows_.
 */
#include "export/gtfs_csv.hpp"

#include "report/progress.hpp"

namespace vetrix::exporter::gtfs {

namespace {
constexpr std::string_view kNeedsQuotes = ",\"\r\n";
}

CsvFile::~CsvFile() {
  if (file_) std::fclose(file_);
}

bool CsvFile::open(const std::string& dir, const char* name, const char* header) {
  path_ = dir + "/" + name;
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_) {
    std::fprintf(stderr, "impossibile aprire '%s'\n", path_.c_str());
    return false;
  }
  std::printf("\tgenerazione %s\n", name);
  row_ = header;
  row_ += '\n';
  return flush_row();
}

void CsvFile::separate() {
  if (!first_field_) row_ += ',';
  first_field_ = false;
}

void CsvFile::text(std::string_view value) {
  separate();
  if (value.find_first_of(kNeedsQuotes) == std::string_view::npos) {
    row_ += value;
    return;
  }
  row_ += '"';
  for (char c : value) {
    // A quote inside a quoted field is doubled, so a"b is written as "a""b".
    if (c == '"') row_ += '"';
    row_ += c;
  }
  row_ += '"';
}

void CsvFile::integer(long long value) {
  separate();
  row_ += std::to_string(value);
}

void CsvFile::real(double value, int decimals) {
  separate();
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  row_ += text;
}

void CsvFile::time(long long minutes) {
  separate();
  char text[32];
  // Hours do not wrap at 24: 1510 minutes gives 25:10:00, the GTFS form for times past midnight.
  std::snprintf(text, sizeof text, "%02lld:%02lld:00", minutes / 60, minutes % 60);
  row_ += text;
}

bool CsvFile::end_row() {
  report::progress::record();
  row_ += '\n';
  ++rows_;
  return flush_row();
}

bool CsvFile::flush_row() {
  first_field_ = true;
  const bool ok = std::fwrite(row_.data(), 1, row_.size(), file_) == row_.size();
  row_.clear();
  if (!ok) std::fprintf(stderr, "impossibile scrivere '%s'\n", path_.c_str());
  return ok;
}

bool CsvFile::close() {
  if (!file_) return true;
  // Buffered data may reach the disk only here, so a write error can first show in this result.
  const int rc = std::fclose(file_);
  file_ = nullptr;
  if (rc != 0) std::fprintf(stderr, "impossibile scrivere '%s'\n", path_.c_str());
  return rc == 0;
}

}  // namespace vetrix::exporter::gtfs
