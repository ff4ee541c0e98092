// The forms a list of rows can be written in: CSV, a spreadsheet (.xlsx), a
// self-contained page with the network drawn (.html) and a map layer
// (.gpkg). A writer knows nothing of problems: it takes a sheet (columns and
// rows of text or numbers, each row with an optional shape in EPSG:3003) and
// the summary sheet, so that any list of findings can use it.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "context/messages.hpp"

namespace vetrix::files {
class OutputFile;
}

namespace vetrix::report {

// One value of a sheet: a text, or a number (written as a number where the
// form has numbers; `decimals` is how many the text forms show).
struct Cell {
  std::string text;
  bool is_number = false;
  double number = 0;
  static Cell of(std::string text) { return {std::move(text), false, 0}; }
  static Cell of(double value, int decimals);
};

// The points of a shape, shared by the rows that name the same line: the
// many findings about one route hold one copy of its line.
class Points {
 public:
  using Vertex = std::pair<double, double>;
  Points() = default;
  Points(std::vector<Vertex> v) : v_(std::make_shared<const std::vector<Vertex>>(std::move(v))) {}
  Points(std::initializer_list<Vertex> v) : Points(std::vector<Vertex>(v)) {}
  bool empty() const { return size() == 0; }
  std::size_t size() const { return v_ ? v_->size() : 0; }
  const Vertex& front() const { return v_->front(); }
  const Vertex& back() const { return v_->back(); }
  const Vertex& operator[](std::size_t i) const { return (*v_)[i]; }
  std::vector<Vertex>::const_iterator begin() const { return all().begin(); }
  std::vector<Vertex>::const_iterator end() const { return all().end(); }

 private:
  const std::vector<Vertex>& all() const {
    static const std::vector<Vertex> none;
    return v_ ? *v_ : none;
  }
  std::shared_ptr<const std::vector<Vertex>> v_;
};

// Where a row is on the map, in EPSG:3003: a point, or a line of points
// (a stop-to-stop segment, a gap, a section, a route).
struct Shape {
  Points points;  // empty: the row has no place
  bool line = false;
};

struct Sheet {
  std::string name;                  // the sheet's (or layer's) name
  std::vector<std::string> columns;  // the header
  std::vector<std::vector<Cell>> rows;
  std::vector<Shape> shapes;         // one per row, or none at all
  int column(const std::string& name) const;  // its index, -1 when absent
};

// What the page draws under the findings: the stops, the sections and the
// route lines of the database, in EPSG:3003.
struct Network {
  struct Point {
    std::string code;
    double x, y;
  };
  struct Line {
    std::string code;
    std::vector<std::pair<double, double>> points;
  };
  std::vector<Point> stops, sales_points;
  std::vector<Line> sections, routes;
};

// The forms, by the extension of the path (any letter case): .xlsx, .html
// (or .htm), .gpkg; anything else is CSV.
enum class Form { csv, xlsx, html, gpkg };
Form form_of(const std::string& path);

// CSV, RFC 4180: a UTF-8 byte-order mark, the header, CR LF line ends,
// fields quoted when they hold a comma, a quote, a line break or blanks at
// an end. False when a write failed.
bool write_csv(files::OutputFile& out, const Sheet& sheet);

// A CSV field, quoted as write_csv quotes it.
std::string csv_field(std::string_view value);

// A workbook at `path` (overwritten) with one worksheet per sheet: a frozen
// header, a filter on every column, widths that fit, numbers as numbers;
// `title` its document title. False when the library could not write it.
bool write_xlsx(const std::string& path, const std::vector<const Sheet*>& sheets, const std::string& title);

// The document title of the workbook at `path` ("" when it is none).
std::string xlsx_title(const std::string& path);

// One self-contained page (no network, no other file): the network drawn as
// SVG, each row with a shape marked on it and coloured by the value of the
// column `colour_by`, a table of the rows that can be filtered by the values
// of the columns `filters`, the summary, and a click on a row showing it on
// the drawing; an earlier network may be drawn faded under it. False when a
// write failed.
struct Page {
  std::string title;
  const Sheet* rows = nullptr;
  const Sheet* summary = nullptr;
  const Network* network = nullptr;
  std::string colour_by;
  std::vector<std::pair<std::string, std::string>> colours;  // value of colour_by, CSS colour; others from a palette
  std::vector<std::string> filters;
  std::string empty_text;  // what the table says when there is no row
  std::string kind = diag::text_of(diag::PageText::report_kind);  // the page's mark, in a comment after the doctype
  std::string rows_heading = diag::text_of(diag::PageText::rows_heading);
  std::string table_id = "problemi";     // the id of the rows' table
  std::string summary_heading = diag::text_of(diag::PageText::summary_heading);
  bool summary_first = false;            // the summary above the drawing, not after the table
  std::string mark_title = "problema";   // the column whose value is a mark's tooltip
  const Network* old_network = nullptr;  // drawn faded under `network`, when given
  const std::vector<Shape>* origins = nullptr;  // per row, where a point's mark was before: drawn linked to it
};
bool write_html(files::OutputFile& out, const Page& page);

// A GeoPackage at `path` (created anew) with the rows that have a shape as
// layers in EPSG:3003, one per kind of shape (`<name>_punti`,
// `<name>_linee`), every column an attribute (numbers as reals); the rows
// without a shape in a table without geometry (`<name>_senza_posizione`).
// False after `error` is set when GDAL could not write it.
bool write_gpkg(const std::string& path, const Sheet& sheet, std::string& error);

// The layer names write_gpkg gives a sheet.
std::string points_layer(const Sheet& sheet);
std::string lines_layer(const Sheet& sheet);

}  // namespace vetrix::report
