/*
 * Gathers the problems a run meets and writes them out in each form that was opened. While the run
 * goes on, problem() and count_not_stored() fill the findings and the per-table counts. finish()
 * then completes missing positions, sorts, turns the findings into one sheet of cells with their
 * shapes, and hands that sheet to the writer of each open form. commit() moves the results into
 * place, and it needs finish() before it, since finished_ tells the files whether anything was
 * written. may_replace() stands apart: it recognises an earlier report by its first bytes, its
 * title or its layers.
 */
#include "report/report.hpp"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "context/diagnostics.hpp"
#include "db/db.hpp"
#include "db/tables.hpp"
#include "files/output_file.hpp"
#include "geo/wgs84.hpp"
#include "report/places.hpp"
#include "report/staging.hpp"

namespace vetrix::report {

namespace {

// The columns of the report, in order. The last three hold the figures of
// a summary row.
const auto& kColumns = diag::kReportColumns;
// The enumerators index the cells of a row, so their order must be that of the catalogue. kStored
// doubles as the width of an ordinary row (12 cells, kLine to kLat), and kColumnCount is the width
// of a CSV row (15).
enum Column { kLine, kColumn, kElement, kKey, kTable, kCode, kProblem, kEffect, kX, kY, kLon, kLat, kStored,
              kRefused, kNotStored, kColumnCount };
// Only the number of entries is compared here; their order has to be kept in step by hand.
static_assert(std::size(kColumns) == kColumnCount, "a column of the catalogue without its place here, or the other way");

// What a CSV file begins with when it is a report: this header (after the
// byte-order mark), or the header of the earlier English report.
constexpr char kBom[] = "\xEF\xBB\xBF";
// Compared from the file's first byte, with no byte-order mark before it, unlike the present
// header.
constexpr char kOldHeaderStart[] = "line,column,element,key,table,problem,effect";

// Joins the names bare, with no line end, because may_replace() uses the result as a prefix to
// compare a file's start with. A renamed column therefore changes which files count as reports.
std::string csv_header() {
  std::string h;
  for (int i = 0; i < kColumnCount; ++i) h += std::string(i ? "," : "") + kColumns[i];
  return h;
}

// What a page begins with, and a workbook's title: the marks of a report.
const std::string kPageStart =
    std::string("<!DOCTYPE html>\n<!-- vetrix: ") + diag::text_of(diag::PageText::report_kind) + " -->";
// finish() writes this title into the workbook and may_replace() asks for an equal one, so both
// must go on using the same constant.
const std::string kReportTitle = std::string("vetrix: ") + diag::text_of(diag::PageText::report_kind);

// "N righe caricate", with the plural right.
template <diag::Problem one, diag::Problem many>
std::string rows_text(long n) {
  // Only exactly 1 takes the singular; 0 goes with the plural.
  return n == 1 ? diag::formatted<one>(n) : diag::formatted<many>(n);
}

// Zero decimals, so that a count has no point in its text.
Cell number(long n) { return Cell::of(static_cast<double>(n), 0); }

}  // namespace

Cell Cell::of(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return {text, true, value};
}

// Gives the index of the first column with exactly this name, or -1, which a caller must check
// before using it as an index.
int Sheet::column(const std::string& name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return static_cast<int>(i);
  return -1;
}

Form form_of(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: in `out.d/rapporto` the dot is at 3 and
  // the slash at 5, so the path has no extension and means CSV.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Form::csv;
  const std::string ext = path.substr(dot + 1);
  if (strcasecmp(ext.c_str(), "xlsx") == 0) return Form::xlsx;
  if (strcasecmp(ext.c_str(), "html") == 0 || strcasecmp(ext.c_str(), "htm") == 0) return Form::html;
  if (strcasecmp(ext.c_str(), "gpkg") == 0) return Form::gpkg;
  return Form::csv;
}

const char* effect_text(Effect effect) { return diag::text_of(effect); }

// The effects none and summary have no colour: finish() gives them only to rows of the CSV.
std::vector<std::pair<std::string, std::string>> effect_colours() {
  return {{effect_text(Effect::row_refused), "#d62728"},      {effect_text(Effect::row_not_stored), "#e377c2"},
          {effect_text(Effect::section_discarded), "#8c0000"}, {effect_text(Effect::load_stopped), "#000000"},
          {effect_text(Effect::stage_failed), "#7f7f7f"},       {effect_text(Effect::document_unreadable), "#000000"},
          {effect_text(Effect::value_replaced), "#9467bd"},     {effect_text(Effect::warning), "#ff7f0e"},
          {effect_text(Effect::left_out), "#8c564b"}};
}

namespace {
// The name of the rows' sheet, and so of the layers.
const char kRowsName[] = "problemi";
}  // namespace

// Derives the names from a sheet that has nothing but the rows' name, the same one finish() gives
// its sheet, so that a layer can be looked for without building the rows.
std::vector<std::string> map_layers() {
  Sheet named;
  named.name = kRowsName;
  return {points_layer(named), lines_layer(named)};
}

void print_run_summary(diag::Channel& diag, const Tally& tally, const char* report_path) {
  // A load stopped by itself has said why; the line counts what else there is.
  if (tally.refused == 0 && tally.not_stored == 0 && tally.replaced == 0 && tally.warnings == 0) return;
  // Left empty when the load was not stopped, so the summary line has the same six arguments
  // either way.
  const std::string stopped = tally.load_stopped ? diag::format<diag::Id::run_summary_load_stopped>() : "";
  const std::string details = report_path ? diag::format<diag::Id::run_summary_details>(report_path)
                                          : diag::format<diag::Id::run_summary_hint>();
  // Each count has a text of its own for exactly 1; 0 is written too, with the plural text, once
  // any of the counts is above zero.
  const std::string refused = tally.refused == 1 ? diag::format<diag::Id::count_refused_one>(tally.refused)
                                                : diag::format<diag::Id::count_refused>(tally.refused);
  const std::string not_stored = tally.not_stored == 1 ? diag::format<diag::Id::count_not_stored_one>(tally.not_stored)
                                                       : diag::format<diag::Id::count_not_stored>(tally.not_stored);
  const std::string replaced = tally.replaced == 1 ? diag::format<diag::Id::count_replaced_one>(tally.replaced)
                                                   : diag::format<diag::Id::count_replaced>(tally.replaced);
  const std::string warnings = tally.warnings == 1 ? diag::format<diag::Id::count_warnings_one>(tally.warnings)
                                                   : diag::format<diag::Id::count_warnings>(tally.warnings);
  // The pieces are named strings so that the pointers passed here stay valid until the line is
  // printed.
  diag.say<diag::Id::run_summary>(stopped.c_str(), refused.c_str(), not_stored.c_str(), replaced.c_str(),
                                  warnings.c_str(), details.c_str());
}

Report::Report() = default;
Report::~Report() = default;

bool Report::may_replace(const char* path) {
  struct stat st;
  // Only a missing path is free to use; one that cannot be examined for another reason, such as a
  // directory without search permission, gives false.
  if (::stat(path, &st) != 0) return errno == ENOENT;
  // Decided before any content is read, so a device or a pipe is never opened just to look at it.
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return true;
  switch (form_of(path)) {
    case Form::csv:
      // Either header will do, the present one only with its byte-order mark.
      return starts_with_file(path, kBom + csv_header()) || starts_with_file(path, kOldHeaderStart);
    case Form::html:
      return starts_with_file(path, kPageStart);
    case Form::xlsx:
      return xlsx_title(path) == kReportTitle;
    case Form::gpkg:
      return has_layers(path, map_layers());
  }
  return false;
}

bool Report::open(const char* path) { return outputs_.open(path); }

void Report::problem(Position where, std::string_view element, std::string_view key, std::string_view table,
                     std::string_view code, std::string_view problem, Effect effect) {
  // Copies the views into strings the finding owns, since it outlives this call. The explicit
  // `this->` is needed because the parameter `problem` hides the method's name.
  this->problem(Finding{where, std::string(element), std::string(key), std::string(table), std::string(code),
                        std::string(problem), effect});
}

void Report::problem(Finding finding) {
  // A finding without a table is kept as a row but counted nowhere; effects other than these two
  // leave the counts alone.
  if (!finding.table.empty()) {
    if (finding.effect == Effect::row_refused) ++counts_[finding.table].refused;
    if (finding.effect == Effect::row_not_stored) ++counts_[finding.table].not_stored;
  }
  // The move comes last because the counting above still reads the finding's table.
  findings_.push_back(std::move(finding));
}

// Adds to the figures without adding a row, so the total for a table can be higher than the number
// of its rows in the report.
void Report::count_not_stored(const std::string& table, long rows) { counts_[table].not_stored += rows; }

namespace {

// A query that cannot be prepared gives the same answer as a missing table: false.
bool table_exists(const db::Connection& db, const char* table) {
  db::Statement exists;
  bool present = false;
  if (db.prepare(exists, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?")) {
    exists.text(1, table);
    exists.each_row([&](const db::Row&) { present = true; });
  }
  return present;
}

// The page's and the layers' network is read only from a database whose
// tables are there.
bool has_schema(const db::Connection& db) { return db && table_exists(db, "tpl_percorsi"); }

}  // namespace

void Report::finish(const RunContext& ctx, const std::function<void(Positions&)>& locate) {
  // A second call does nothing. The mark is set before the writing, so it says that finish() ran,
  // not that each form succeeded; that is kept per form in `failed`.
  if (finished_) return;
  finished_ = true;
  const db::Connection& db = ctx.connection;

  // Items found from the database (warnings, what an export left out) are
  // looked up in the document.
  Positions wanted;
  // Findings that share an element and key share one entry in the map, so `locate` has each item
  // to find only once.
  for (const Finding& f : findings_)
    if (f.where.line == 0 && !f.element.empty() && !f.key.empty()) wanted[{f.element, f.key}];
  if (!wanted.empty() && locate) {
    locate(wanted);
    for (Finding& f : findings_)
      if (f.where.line == 0 && !f.element.empty() && !f.key.empty()) f.where = wanted[{f.element, f.key}];
  }

  // Document order, the rows without a position (stages) after them in the order found.
  std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
    const long al = a.where.line > 0 ? a.where.line : LONG_MAX, bl = b.where.line > 0 ? b.where.line : LONG_MAX;
    if (al != bl) return al < bl;
    // Two findings without a line compare as equal, and the stable sort then keeps them in the
    // order they were found.
    return a.where.line > 0 && a.where.column < b.where.column;
  });

  // Without the schema no place is asked for and each shape stays empty, so the report can still
  // be written when the load failed early.
  const bool placeable = has_schema(db);
  Places places(db);
  const geo::ToWgs84 wgs84;
  rows_ = Sheet{};
  rows_.name = kRowsName;
  // Takes the first 12 names, up to kLat; the three figures belong to the CSV and the summary.
  rows_.columns.assign(std::begin(kColumns), std::begin(kColumns) + kStored);
  for (const Finding& f : findings_) {
    std::vector<Cell> row(kStored);
    // Without a line both cells stay empty instead of showing 0.
    if (f.where.line > 0) {
      row[kLine] = number(f.where.line);
      row[kColumn] = number(f.where.column);
    }
    row[kElement] = Cell::of(f.element);
    row[kKey] = Cell::of(f.key);
    row[kTable] = Cell::of(f.table);
    row[kCode] = Cell::of(f.code);
    row[kProblem] = Cell::of(f.problem);
    row[kEffect] = Cell::of(effect_text(f.effect));
    Shape shape = placeable ? places.of(f) : Shape{};
    if (!shape.points.empty()) {
      // A shape is reduced to one point for the coordinate cells, while the whole shape is kept
      // for the forms that draw it.
      const auto [x, y] = middle_of(shape);
      row[kX] = Cell::of(x, 2);
      row[kY] = Cell::of(y, 2);
      double lat = 0, lon = 0;
      // When the conversion is not available or fails, the row still has x and y, and only the
      // degrees stay empty.
      if (wgs84.ready() && wgs84.degrees(x, y, lat, lon)) {
        row[kLon] = Cell::of(lon, 7);
        row[kLat] = Cell::of(lat, 7);
      }
    }
    // A row and its shape are added together, even when the shape is empty, so that the same index
    // serves both lists.
    rows_.rows.push_back(std::move(row));
    rows_.shapes.push_back(std::move(shape));
  }

  // The rows are kept once, as cells, from here on.
  findings_.clear();
  findings_.shrink_to_fit();

  // What got in, per table.
  Sheet summary;
  summary.name = "riepilogo";
  summary.columns = {kColumns[kTable], kColumns[kStored], kColumns[kRefused], kColumns[kNotStored]};
  // The CSV: the rows, then the summary in the same columns and three of its own.
  Sheet csv = rows_;
  csv.shapes.clear();
  csv.columns.assign(std::begin(kColumns), std::end(kColumns));
  // Widens each row from 12 to 15 cells, the new ones empty, to match the header with the three
  // figures.
  for (auto& row : csv.rows) row.resize(kColumnCount);
  // A run without findings gets one row saying so, in the CSV alone; the page receives the same
  // text as `empty_text`.
  if (rows_.rows.empty()) {
    std::vector<Cell> row(kColumnCount);
    row[kCode] = Cell::of(diag::code_of(diag::Problem::no_problem));
    row[kProblem] = Cell::of(diag::text_of(diag::Problem::no_problem));
    row[kEffect] = Cell::of(effect_text(Effect::none));
    csv.rows.push_back(std::move(row));
  }
  for (const db::Table* described : db::kDocumentTables) {
    const char* table = described->name;
    long stored = 0;
    // A database that never got its tables has nothing stored in any.
    db::Statement count;
    // A table name cannot be bound as a parameter, so it is joined to the text; it comes from the
    // program's own table list, not from the document.
    const std::string sql = std::string("SELECT count(*) FROM ") + table;
    if (db && table_exists(db, table) && db.prepare(count, sql.c_str()))
      count.each_row([&](const db::Row& row) { stored = static_cast<long>(row.integer(0)); });
    // Creates a zero entry for a table with no problems, so it is listed with zeros.
    const TableTally& c = counts_[table];
    summary.rows.push_back({Cell::of(table), number(stored), number(c.refused), number(c.not_stored)});
    std::vector<Cell> row(kColumnCount);
    row[kTable] = Cell::of(table);
    row[kCode] = Cell::of(diag::code_of(diag::Problem::summary));
    const std::string stored_text = rows_text<diag::Problem::summary_stored_one, diag::Problem::summary_stored>(stored);
    const std::string refused_text =
        rows_text<diag::Problem::summary_refused_one, diag::Problem::summary_refused>(c.refused);
    const std::string not_stored_text =
        rows_text<diag::Problem::summary_not_stored_one, diag::Problem::summary_not_stored>(c.not_stored);
    row[kProblem] = Cell::of(diag::formatted<diag::Problem::summary>(stored_text.c_str(), refused_text.c_str(),
                                                                     not_stored_text.c_str()));
    row[kEffect] = Cell::of(effect_text(Effect::summary));
    row[kStored] = number(stored);
    row[kRefused] = number(c.refused);
    row[kNotStored] = number(c.not_stored);
    csv.rows.push_back(std::move(row));
  }

  Network network;
  bool network_read = false;
  for (auto& out : outputs_.files()) {
    switch (out->form) {
      case Form::csv:
        out->failed = !write_csv(out->file, csv);
        break;
      case Form::xlsx:
        // The library forms write to the temporary path `temp`, the text forms to the open `file`;
        // commit() relies on the same division.
        out->failed = !write_xlsx(out->temp, {&rows_, &summary}, kReportTitle);
        break;
      case Form::html: {
        // The network is read only when a page is wanted; without the schema the page gets an
        // empty one.
        if (!network_read && placeable) network = read_network(db);
        network_read = true;
        Page page;
        page.title = diag::text_of(diag::PageText::report_title);
        page.rows = &rows_;
        page.summary = &summary;
        page.network = &network;
        page.colour_by = "effetto";
        page.colours = effect_colours();
        page.filters = {"effetto", "elemento", "tabella", "codice"};
        page.empty_text = diag::text_of(diag::Problem::no_problem);
        out->failed = !write_html(out->file, page);
        break;
      }
      case Form::gpkg: {
        std::string error;
        out->failed = !write_gpkg(out->temp, rows_, error);
        // Adds the reason the writer gave; commit() prints its own line for the failed form
        // besides.
        if (out->failed && !error.empty())
          ctx.diag.say<diag::Id::cannot_write_because>(out->path.c_str(), error.c_str());
        break;
      }
    }
  }
}

bool Report::commit(diag::Channel& diag) { return outputs_.commit(diag, finished_); }

}  // namespace vetrix::report
