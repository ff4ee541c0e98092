/*
 * Writes the changes a comparison found to report files, and decides whether an existing file may
 * be overwritten by one. Reports::open begins a file for a path; Reports::write then passes over
 * the changes once, sending CSV rows straight to disk and, when another form is wanted, collecting
 * rows and shapes in memory. Places looks up those shapes in the two databases. The other forms
 * are written from the collected sheets, and the commit comes last, so open must precede write.
 * The titles and marks written here are also what may_replace_report looks for in an existing
 * file.
 */
#include "compare/forms.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "context/diagnostics.hpp"
#include "geo/blobs.hpp"
#include "report/places.hpp"

namespace vetrix::compare {

namespace {

// The marks of a comparison's page and workbook, and its layers' name.
constexpr const char* kPageKind = diag::text_of(Text::report_kind);
std::string title() { return std::string("vetrix: ") + kPageKind; }
constexpr const char* kRowsName = diag::text_of(Text::changes_sheet);
// The column `dettaglio`, which holds a summary row's count.
constexpr std::size_t kDetail = 6;

// may_replace_report compares the start of an existing CSV with this text, so a change to kColumns
// also means that CSV reports with the earlier header are no longer recognised.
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

// The summary as rows of the report's columns: one per kind and change with
// its count in `dettaglio`, then the lines most affected (or the one row
// saying there is no difference).
template <typename OnRow>
void each_summary_row(const Summary& summary, OnRow&& on_row) {
  // `on_row` receives the fields and the count as a number, or -1 when the row has none. The
  // count's text is built just for the call, so a callback that keeps fields must copy them.
  const char* const kind = diag::text_of(Text::summary);
  if (summary.total == 0) on_row(Fields{kind, "", diag::text_of(Text::no_difference), "", "", "", "", ""}, -1);
  for (const SummaryCount& c : summary.counts)
    on_row(Fields{kind, c.kind, c.change, "", "", "", std::to_string(c.count), ""}, c.count);
  for (const LineCount& l : summary.lines)
    on_row(Fields{kind, diag::text_of(Text::most_affected), "", "", "", "", std::to_string(l.changes), l.line},
           l.changes);
}

report::Sheet sheet_named(const char* name) {
  report::Sheet sheet;
  sheet.name = name;
  sheet.columns.assign(kColumns.begin(), kColumns.end());
  return sheet;
}

// Where a change is, in both plans: the point of a stop or a sales point,
// the line of a section or a route (none for the other kinds).
class Places {
 public:
  // Keeps a reference to the connection, which must outlive this object. Statements are prepared
  // on first use, so a kind of change that does not occur costs no query.
  explicit Places(const db::Connection& db) : db_(db) {}
  // `where`: the thing as the new plan has it (a removed one as the old had
  // it); `origin`: where a moved point was.
  void of(const Fields& f, report::Shape& where, report::Shape& origin) {
    const std::string_view tipo = f[0], code = f[1], what = f[2];
    where = origin = {};
    const bool removed = what == change::removed;
    if (tipo == kind_name(Kind::stop) || tipo == kind_name(Kind::sales_point)) {
      const bool stop = tipo == kind_name(Kind::stop);
      // Both plans are looked up because the choice depends on what is found: a stop that lost its
      // coordinates has an empty `after` and is drawn where the old plan had it.
      const report::Shape before = point(stop, "old", code), after = point(stop, "main", code);
      where = removed || after.points.empty() ? before : after;
      if (what == change::moved && !after.points.empty()) origin = before;
    } else if (tipo == kind_name(Kind::section) || tipo == kind_name(Kind::route)) {
      const bool section = tipo == kind_name(Kind::section);
      where = removed ? report::Shape{} : line(section, "main", code);
      // Reached with no points either for a removed line or for one without a geometry in the new
      // plan; both fall back to the old plan.
      if (where.points.empty()) where = line(section, "old", code);
    }
  }

 private:
  report::Shape point(bool stop, const char* schema, std::string_view code) {
    // One statement per table and plan: the first letter of `schema` tells "old" (index 1) from
    // "main" (index 0). If it cannot be prepared the shape stays empty, and the change is reported
    // without a place.
    db::Statement& stmt = points_[stop][schema[0] == 'o'];
    if (!stmt && !db_.prepare(stmt, (std::string("SELECT ST_X(geometry), ST_Y(geometry) FROM ") + schema +
                                     (stop ? ".tpl_fermate WHERE codice_fermata = ?" :
                                             ".tpl_rivendite WHERE codice_rivendita = ?") +
                                     " AND geometry IS NOT NULL")
                                        .c_str()))
      return {};
    report::Shape shape;
    stmt.rebind();
    stmt.text(1, code);
    stmt.each_row([&](const db::Row& r) { shape.points = {{r.real(0), r.real(1)}}; });
    return shape;
  }
  report::Shape line(bool section, const char* schema, std::string_view code) {
    // Same cache scheme as in point(). The section id is compared as text because the change
    // carries its code as text.
    db::Statement& stmt = lines_[section][schema[0] == 'o'];
    if (!stmt && !db_.prepare(stmt, (std::string("SELECT geometry FROM ") + schema +
                                     (section ? ".tpl_tratte WHERE CAST(id_tratta AS TEXT) = ?" :
                                                ".tpl_percorsi WHERE codice_percorso = ?") +
                                     " AND geometry IS NOT NULL")
                                        .c_str()))
      return {};
    report::Shape shape;
    shape.line = true;
    stmt.rebind();
    stmt.text(1, code);
    stmt.each_row([&](const db::Row& r) {
      const db::BlobView blob = r.blob(0);
      shape.points = geo::line_vertices(blob.data, blob.size);
    });
    return shape;
  }

  const db::Connection& db_;
  db::Statement points_[2][2], lines_[2][2];  // [stop or section][old]
};

// Each kind of change in a colour of its own on the page.
std::vector<std::pair<std::string, std::string>> change_colours() {
  return {{change::added, "#2ca02c"},     {change::removed, "#d62728"},    {change::moved, "#ff7f0e"},
          {change::geometry, "#9467bd"},  {change::renamed, "#1f77b4"},    {change::changed, "#8c564b"},
          {change::stops, "#e377c2"},     {change::timetable, "#17becf"},  {change::days_added, "#bcbd22"},
          {change::days_removed, "#7f7f7f"}};
}

}  // namespace

bool may_replace_report(const char* path) {
  struct stat st;
  // Only a path that does not exist counts as free; any other stat error, such as a directory that
  // may not be searched, refuses it.
  if (::stat(path, &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return true;
  switch (report::form_of(path)) {
    case report::Form::csv:
      return report::starts_with_file(path, header_row());
    case report::Form::html:
      return report::starts_with_file(path, std::string("<!DOCTYPE html>\n<!-- vetrix: ") + kPageKind + " -->");
    case report::Form::xlsx:
      return report::xlsx_title(path) == title();
    case report::Form::gpkg: {
      const report::Sheet named = sheet_named(kRowsName);
      return report::has_layers(path, {report::points_layer(named), report::lines_layer(named)});
    }
  }
  // Reached only if form_of returns a value outside the cases above; such a file is not replaced.
  return false;
}

bool Reports::open(const char* path) { return files_.open(path); }

bool Reports::write(diag::Channel& diag, const db::Connection& db, const Summary& summary, const Changes& changes) {
  bool others = false;
  // Rows and shapes are collected only when a form other than CSV was begun, so a CSV alone needs
  // no memory per change.
  for (auto& out : files_.files()) others = others || out->form != report::Form::csv;
  // The CSV is written as the rows are read; the other forms take the rows
  // as a sheet, kept in memory as the problem report's are.
  report::Sheet rows = sheet_named(kRowsName), totals = sheet_named(diag::text_of(Text::summary));
  // Runs parallel to rows.rows and rows.shapes: the three get one entry per change in the same
  // callback, even an empty shape, so that one index means the same change in each.
  std::vector<report::Shape> origins;
  // Only the `dettaglio` cell of a row with a count becomes a number; the -1 of the no-difference
  // row keeps its cells as text.
  each_summary_row(summary, [&](const Fields& f, long count) {
    std::vector<report::Cell> row;
    for (std::size_t i = 0; i < f.size(); ++i)
      row.push_back(i == kDetail && count >= 0 ? report::Cell::of(static_cast<double>(count), 0)
                                         : report::Cell::of(std::string(f[i])));
    totals.rows.push_back(std::move(row));
  });
  report::FormFile* csv = nullptr;
  for (auto& out : files_.files())
    if (out->form == report::Form::csv) csv = out.get();
  // Once a write fails, `ok` stays false and the later CSV writes are skipped, while the rows are
  // still collected for the other forms.
  bool ok = true;
  if (csv) {
    ok = csv->file.write(header_row() + "\r\n");
    each_summary_row(summary, [&](const Fields& f, long) { ok = ok && csv->file.write(csv_row(f)); });
  }
  Places places(db);
  const bool read = changes.each([&](const Fields& f) {
    if (csv) ok = ok && csv->file.write(csv_row(f));
    if (!others) return;
    std::vector<report::Cell> row;
    for (std::string_view v : f) row.push_back(report::Cell::of(std::string(v)));
    rows.rows.push_back(std::move(row));
    report::Shape where, origin;
    places.of(f, where, origin);
    rows.shapes.push_back(std::move(where));
    origins.push_back(std::move(origin));
  });
  // Returns before the commit, so an incomplete reading of the changes puts no form in place.
  if (!read) return false;  // the engine's message is said
  if (csv) csv->failed = !ok;

  for (auto& out : files_.files()) {
    switch (out->form) {
      case report::Form::csv:
        break;
      case report::Form::xlsx:
        out->failed = !report::write_xlsx(out->temp, {&totals, &rows}, title());
        break;
      case report::Form::html: {
        // One page per run: the networks are read for it alone.
        const report::Network before = report::read_network(db, "old"), after = report::read_network(db, "main");
        report::Page page;
        page.title = diag::text_of(Text::page_title);
        page.kind = kPageKind;
        page.rows = &rows;
        page.summary = &totals;
        page.summary_first = true;
        page.summary_heading = diag::text_of(Text::summary_heading);
        page.rows_heading = diag::text_of(Text::changes_heading);
        page.table_id = kRowsName;
        page.network = &after;
        page.old_network = &before;
        page.origins = &origins;
        page.mark_title = diag::text_of(Text::column_code);
        page.colour_by = diag::text_of(Text::column_change);
        page.colours = change_colours();
        page.filters = {diag::text_of(Text::column_kind), diag::text_of(Text::column_change),
                        diag::text_of(Text::column_line)};
        page.empty_text = diag::text_of(Text::no_difference);
        out->failed = !report::write_html(out->file, page);
        break;
      }
      case report::Form::gpkg: {
        std::string error;
        // On failure `error` may stay empty, and then nothing is said here; the `failed` mark is
        // set either way before the commit.
        out->failed = !report::write_gpkg(out->temp, rows, error);
        if (out->failed && !error.empty()) diag.say<diag::Id::cannot_write_because>(out->path.c_str(), error.c_str());
        break;
      }
    }
  }
  return files_.commit(diag);
}

}  // namespace vetrix::compare
