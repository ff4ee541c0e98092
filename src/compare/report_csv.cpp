/*
 * Turns a comparison's summary and changes into CSV rows and decides which existing file they may
 * overwrite. The header row serves both ends: write() puts it first, and may_replace_report()
 * recognises a readable, non-empty regular file by those same bytes. open() comes before write(),
 * which commits once every row has gone out.
 */
#include "compare/report_csv.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "context/diagnostics.hpp"
#include "files/output_file.hpp"
#include "report/report.hpp"

namespace vetrix::compare {

namespace {
std::string header_row() {
  std::string row;
  for (const char* c : kColumns) row += std::string(row.empty() ? "" : ",") + c;
  return row;
}

std::string csv_row(const Fields& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "," : "") + report::csv_field(fields[i]);
  return row + "\r\n";
}
}  // namespace

bool may_replace_report(const char* path) {
  struct stat st;
  // Absence alone counts as free: when stat fails for another reason, such as a directory on the
  // way that may not be searched, the answer is no.
  if (::stat(path, &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return true;
  const std::string header = header_row();
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return true;  // opening it for the report will say what is wrong
  std::string head(header.size(), '\0');
  const bool read = std::fread(head.data(), 1, head.size(), f) == head.size();
  std::fclose(f);
  return read && head == header;
}

bool CsvReport::open(const char* path) {
  path_ = path;
  struct stat st;
  // A device or a pipe is written in place, since a finished file moved over its name would
  // replace the node itself.
  const bool special = ::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  if (!special) files::remove_leftovers(path, {});
  return special ? file_.open_in_place(path) : file_.open(path);
}

bool CsvReport::write(diag::Channel& diag, const Summary& summary, const Changes& changes) {
  bool ok = file_.write(header_row() + "\r\n");
  // The summary first: per kind of change, then the lines most affected.
  if (summary.total == 0) ok = ok && file_.write(csv_row({"riepilogo", "", "nessuna differenza", "", "", "", "", ""}));
  for (const SummaryCount& c : summary.counts)
    ok = ok && file_.write(csv_row({"riepilogo", c.kind, c.change, "", "", "", std::to_string(c.count), ""}));
  for (const LineCount& l : summary.lines)
    ok = ok && file_.write(csv_row({"riepilogo", "linee più toccate", "", "", "", "", std::to_string(l.changes), l.line}));
  // The callback cannot stop the iteration, so after a failed write ok stays false and the
  // remaining rows are passed over.
  const bool read = changes.each([&](const Fields& fields) { ok = ok && file_.write(csv_row(fields)); });
  if (!read) return false;  // the engine's message is said
  if (!ok || !file_.commit()) {
    diag.say<diag::Id::cannot_write>(path_.c_str());
    return false;
  }
  return true;
}

}  // namespace vetrix::compare
