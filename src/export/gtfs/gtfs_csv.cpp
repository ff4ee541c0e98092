#include "export/gtfs/gtfs_csv.hpp"
#include "context/diagnostics.hpp"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "context/progress.hpp"

namespace vetrix::exporter::gtfs {

namespace {
constexpr std::string_view kNeedsQuotes = ",\"\r\n";
}

bool CsvFile::open(diag::Channel& diag, const std::string& dir, const char* name, const char* header,
                   progress::Counter* counter) {
  diag_ = &diag;
  counter_ = counter;
  path_ = dir + "/" + name;
  open_ = file_.open(path_);
  if (!open_) {
    diag.say<diag::Id::cannot_open>(files::shown(path_).c_str());
    return false;
  }
  diag::print<diag::Line::writing_file>(name);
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
    if (c == '"') row_ += '"';
    row_ += c;
  }
  row_ += '"';
}

// Numbers are formatted with std::to_chars: the same digits as printf's
// "%lld" and "%.*f" in the C locale, without the format parsing that made
// printf the larger part of writing the stop times.
void CsvFile::integer(long long value) {
  separate();
  char text[24];
  row_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void CsvFile::real(double value, int decimals) {
  separate();
  char text[400];  // the longest fixed form of a double, with room for the decimals
  const std::to_chars_result out = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (out.ec == std::errc()) {
    row_.append(text, out.ptr);
    return;
  }
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  row_ += text;
}

void CsvFile::time(long long minutes) {
  separate();
  if (minutes < 0) {  // not written by the feed; kept readable all the same
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:00", minutes / 60, minutes % 60);
    row_ += text;
    return;
  }
  const long long hours = minutes / 60, rest = minutes % 60;
  if (hours < 10) row_ += '0';
  char text[24];
  row_.append(text, std::to_chars(text, text + sizeof text, hours).ptr);
  row_ += ':';
  row_ += static_cast<char>('0' + rest / 10);
  row_ += static_cast<char>('0' + rest % 10);
  row_ += ":00";
}

bool CsvFile::end_row() {
  if (counter_) counter_->record();
  row_ += '\n';
  ++rows_;
  return flush_row();
}

bool CsvFile::flush_row() {
  first_field_ = true;
  const bool ok = file_.write(row_);
  row_.clear();
  if (!ok) diag_->say<diag::Id::cannot_write>(files::shown(path_).c_str());
  return ok;
}

bool CsvFile::close() {
  if (!open_) return true;
  open_ = false;
  if (file_.commit()) return true;
  diag_->say<diag::Id::cannot_write>(files::shown(path_).c_str());
  return false;
}

}  // namespace vetrix::exporter::gtfs
