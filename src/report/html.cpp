// The page form: one HTML file with everything inside it (styles, script,
// the drawing as SVG), so that it opens from a disk or a mail without a
// network. The table and the drawing are written as HTML and SVG; the small
// script only filters the rows and shows a clicked row on the drawing.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "context/diagnostics.hpp"
#include "files/output_file.hpp"
#include "report/forms.hpp"
#include "report/places.hpp"

namespace vetrix::report {

namespace {

// Builds the whole page in one string and writes it with a single call at the end. write_html
// first gives each value of the colouring column a colour and a count, then view_of picks the
// frame that turns metres into pixels for everything drawn. Networks, marks, legend, filters and
// table follow in that order, and the script comes last. Row r of the sheet is numbered r + 1 both
// on its table row and on its mark, and the script pairs the two by that number. Names and cell
// texts pass through the escaping below before they enter the markup.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The colours of the values of the column the marks are coloured by, in
// the order the values first appear.
const char* const kPalette[] = {"#d62728", "#ff7f0e", "#9467bd", "#1f77b4", "#8c564b",
                                "#e377c2", "#17becf", "#bcbd22", "#2ca02c", "#7f7f7f"};

// From EPSG:3003 metres to the drawing's pixels (y downwards).
struct View {
  // These defaults are what view_of returns when there is nothing to draw: a frame of one metre in
  // a drawing of 1000 by 700 pixels.
  double min_x = 0, min_y = 0, max_x = 1, max_y = 1, scale = 1;
  double width = 1000, height = 700;
  // Accepts points up to 5% of the frame's size beyond each edge: with x from 0 to 1000, anything
  // from -50 to 1050 is held.
  bool holds(double x, double y) const {
    const double mx = (max_x - min_x) * 0.05, my = (max_y - min_y) * 0.05;
    return x >= min_x - mx && x <= max_x + mx && y >= min_y - my && y <= max_y + my;
  }
  // Leaves a border of 20 pixels and flips y, since SVG counts it downwards. With min_x 0, max_y
  // 500 and scale 0.96, the point (100, 450) gives "116.0,68.0". Callers that need the coordinates
  // apart cut the text at its first comma.
  std::string px(double x, double y) const {
    char t[64];
    std::snprintf(t, sizeof t, "%.1f,%.1f", (x - min_x) * scale + 20, (max_y - y) * scale + 20);
    return t;
  }
};

// Frames the lines of both networks; failing those the stops of `net`, then those of `old`, then
// the marks. Each fallback runs only when nothing was taken before it. One scale serves both axes,
// so shapes keep their proportions.
View view_of(const Network& net, const Network* old, const std::vector<Shape>& marks) {
  View v;
  // The limits start reversed, so min_x > max_x holds until the first point is taken; the tests
  // below use this as "still empty".
  double min_x = std::numeric_limits<double>::max(), min_y = min_x, max_x = -min_x, max_y = -min_x;
  const auto take = [&](double x, double y) {
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  };
  // The lines make the frame; the stops when there are no lines; a stop far
  // off (outside Italy, at 0 0) would shrink the network to a dot.
  for (const Network* n : {&net, old}) {
    if (!n) continue;
    for (const auto& l : n->routes)
      for (const auto& [x, y] : l.points) take(x, y);
    for (const auto& l : n->sections)
      for (const auto& [x, y] : l.points) take(x, y);
  }
  if (min_x > max_x)
    for (const auto& s : net.stops) take(s.x, s.y);
  if (min_x > max_x && old)
    for (const auto& s : old->stops) take(s.x, s.y);
  if (min_x > max_x)
    for (const auto& shape : marks)
      for (const auto& [x, y] : shape.points) take(x, y);
  if (min_x > max_x) return v;
  // At least one metre, so that a single point or coinciding points do not divide by zero. A
  // network of 4000 by 2000 m gets scale 0.24 and a drawing of 1000 by 520 pixels, borders
  // included.
  const double span = std::max({max_x - min_x, max_y - min_y, 1.0});
  v.min_x = min_x;
  v.min_y = min_y;
  // Each side is also at least one metre, so a perfectly straight horizontal or vertical network
  // still has a frame with an area and a margin for holds().
  v.max_x = min_x + std::max(max_x - min_x, 1.0);
  v.max_y = min_y + std::max(max_y - min_y, 1.0);
  v.scale = 960.0 / span;
  v.width = (v.max_x - v.min_x) * v.scale + 40;
  v.height = (v.max_y - v.min_y) * v.scale + 40;
  return v;
}

// Serves both the networks' vectors and a shape's Points, as both iterate over x, y pairs. No
// points give an empty text.
template <typename Vertices>
std::string polyline(const View& v, const Vertices& points) {
  std::string out;
  for (const auto& [x, y] : points) out += (out.empty() ? "" : " ") + v.px(x, y);
  return out;
}

// The class names are shared with the markup written below and with the script: `scelto` is set on
// a chosen mark, `scelta` on a chosen row, and `nascosta` hides either. The stroke of `.scelto`
// needs `!important` because line marks carry their colour in an inline style, which would
// otherwise win.
constexpr const char kStyle[] = R"(
body{font-family:sans-serif;margin:1em;color:#222}
h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.5em}
#disegno{border:1px solid #ccc;background:#fbfbf8;max-width:100%;height:auto}
.tratta{stroke:#c8c8c8;stroke-width:4;fill:none}
.percorso{stroke:#4a7fb0;stroke-width:1.5;fill:none;opacity:.7}
.fermata{fill:#fff;stroke:#333;stroke-width:1}
.rivendita{fill:#c33;stroke:none}
.segno{stroke:#000;stroke-width:1;opacity:.85;cursor:pointer}
line.segno,polyline.segno{fill:none;stroke-width:4;opacity:.75;stroke-dasharray:10 4}
.scelto{stroke:#000!important;stroke-width:3;opacity:1}
circle.scelto{r:12}
polyline.scelto,line.scelto{stroke-width:9!important}
table{border-collapse:collapse;font-size:.85em}
th,td{border:1px solid #ddd;padding:2px 6px;text-align:left;vertical-align:top}
th{background:#eee}
tr.riga{cursor:pointer}tr.riga:hover{background:#f4f4d8}tr.scelta{background:#ffe98a!important}
.nascosta{display:none}
.filtri label{margin-right:1em}
.leggenda span{display:inline-block;width:.9em;height:.9em;margin:0 .3em 0 1em;vertical-align:middle}
)";

// Whether a text can stand between a script's single quotes as it is.
constexpr bool fits_in_quotes(const char* text) {
  // The text goes into the script unescaped: a quote or a line break would end the string, a
  // backslash would begin an escape, and `<` could begin the tag that closes the script.
  for (const char* p = text; *p; ++p)
    if (*p == '\'' || *p == '\\' || *p == '\n' || *p == '<') return false;
  return true;
}
// Checked while compiling, so a change to the catalogue's words that would break the script stops
// the build.
static_assert(fits_in_quotes(diag::text_of(diag::PageText::rows_shown_of)), "the count's words go into the script");

// The script; its `%s` is the catalogue's words between the rows shown and
// all the rows ("3 di 12").
constexpr const char kScript[] = R"(
(function(){
  var righe=[].slice.call(document.querySelectorAll('tr.riga'));
  var segni={};
  [].forEach.call(document.querySelectorAll('.segno'),function(s){segni[s.getAttribute('data-riga')]=s;});
  var filtri=[].slice.call(document.querySelectorAll('select.filtro'));
  function applica(){
    var visibili=0;
    righe.forEach(function(r){
      var ok=filtri.every(function(f){return f.value===''||r.getAttribute('data-'+f.name)===f.value;});
      r.classList.toggle('nascosta',!ok);
      var s=segni[r.getAttribute('data-n')];
      if(s)s.classList.toggle('nascosta',!ok);
      if(ok)visibili++;
    });
    document.getElementById('conteggio').textContent=visibili+'%s'+righe.length;
  }
  function scegli(n,scorri){
    righe.forEach(function(r){r.classList.toggle('scelta',r.getAttribute('data-n')===n);});
    Object.keys(segni).forEach(function(k){segni[k].classList.toggle('scelto',k===n);});
    var s=segni[n];
    if(s){s.parentNode.appendChild(s);if(scorri)document.getElementById('disegno').scrollIntoView({block:'nearest'});}
    else if(scorri){var r=document.querySelector('tr[data-n="'+n+'"]');if(r)r.scrollIntoView({block:'nearest'});}
  }
  filtri.forEach(function(f){f.addEventListener('change',applica);});
  righe.forEach(function(r){r.addEventListener('click',function(){scegli(r.getAttribute('data-n'),true);});});
  Object.keys(segni).forEach(function(k){segni[k].addEventListener('click',function(){
    scegli(k,false);var r=document.querySelector('tr[data-n="'+k+'"]');if(r)r.scrollIntoView({block:'nearest'});});});
  applica();
  document.body.setAttribute('data-righe',String(righe.length));
  document.body.setAttribute('data-segni',String(Object.keys(segni).length));
  // Opened as PAGE#verifica: a click on each row with a mark must choose that mark alone.
  if(location.hash==='#verifica'){
    var ok=righe.every(function(r){
      var n=r.getAttribute('data-n');if(!segni[n])return true;
      r.click();
      return segni[n].classList.contains('scelto')&&document.querySelectorAll('.scelto').length===1&&r.classList.contains('scelta');
    });
    document.body.setAttribute('data-verifica',ok?'ok':'no');
  }
})();
)";

// The earlier network, faded under the later one, and where a mark was in it.
constexpr const char kOldStyle[] =
    "#vecchia{opacity:.3}\n.origine{stroke:currentColor;fill:none;stroke-width:2;stroke-dasharray:3 2}\n";

// One network as a group of the drawing: sections under route lines under
// sales points and stops.
void draw_network(std::string& h, const View& v, const Network& net, const char* id) {
  // SVG paints in document order, so what is written first lies lowest. `id` is written as it is;
  // the faded style applies to the group named `vecchia`.
  h += std::string("<g id=\"") + id + "\">\n";
  // Lines are drawn without a holds() test, because view_of has built the frame around the lines
  // of both networks.
  for (const auto& l : net.sections)
    h += "<polyline class=\"tratta\" points=\"" + polyline(v, l.points) + "\"><title>" +
         escaped(diag::filled<diag::PageText::section_tooltip>(l.code)) + "</title></polyline>\n";
  for (const auto& l : net.routes)
    h += "<polyline class=\"percorso\" points=\"" + polyline(v, l.points) + "\"><title>" +
         escaped(diag::filled<diag::PageText::route_tooltip>(l.code)) + "</title></polyline>\n";
  // Sales points, and the stops after them, do not widen a frame made from lines, so those far
  // outside it are left out of the drawing.
  for (const auto& s : net.sales_points)
    if (v.holds(s.x, s.y)) {
      const std::string p = v.px(s.x, s.y);
      const std::size_t comma = p.find(',');
      h += "<rect class=\"rivendita\" x=\"" + p.substr(0, comma) + "\" y=\"" + p.substr(comma + 1) +
           "\" width=\"5\" height=\"5\"><title>" + escaped(diag::filled<diag::PageText::sales_point_tooltip>(s.code)) +
           "</title></rect>\n";
    }
  for (const auto& s : net.stops)
    if (v.holds(s.x, s.y)) {
      const std::string p = v.px(s.x, s.y);
      const std::size_t comma = p.find(',');
      h += "<circle class=\"fermata\" cx=\"" + p.substr(0, comma) + "\" cy=\"" + p.substr(comma + 1) +
           "\" r=\"3.5\"><title>" + escaped(diag::filled<diag::PageText::stop_tooltip>(s.code)) + "</title></circle>\n";
    }
  h += "</g>\n";
}

// Needs page.summary to be set; write_html tests it and calls this either before the drawing or
// after the table.
void summary_table(std::string& h, const Page& page) {
  h += "<h2>" + escaped(page.summary_heading) + "</h2>\n<table id=\"riepilogo\">\n<thead><tr>";
  for (const std::string& c : page.summary->columns) h += "<th>" + escaped(c) + "</th>";
  h += "</tr></thead>\n<tbody>\n";
  for (const auto& row : page.summary->rows) {
    h += "<tr>";
    for (const Cell& cell : row) h += "<td>" + escaped(cell.text) + "</td>";
    h += "</tr>\n";
  }
  h += "</tbody>\n</table>\n";
}

}  // namespace

// `rows` and `network` must be set, as they are dereferenced at once; `summary`, `old_network` and
// `origins` may be null.
bool write_html(files::OutputFile& out, const Page& page) {
  const Sheet& rows = *page.rows;
  const Network& net = *page.network;
  // When the column is absent this is -1 and each row counts under the empty value, so all marks
  // share one colour.
  const int colour_col = rows.column(page.colour_by);
  std::map<std::string, std::string> colours(page.colours.begin(), page.colours.end());
  std::map<std::string, long> counts;
  std::vector<std::string> colour_order;
  // Advances only for values without a given colour, so the given ones use up no palette entry.
  std::size_t next = 0;
  for (const auto& row : rows.rows) {
    const std::string value = colour_col >= 0 ? row[colour_col].text : "";
    // The count is raised for each row, but only the first sight of a value goes on: values a, b,
    // a leave counts 2 and 1 and the order a, b.
    if (counts[value]++ > 0) continue;
    // The palette starts over after its ten colours, so an eleventh value without a given colour
    // repeats the first.
    if (!colours.count(value)) colours[value] = kPalette[next++ % std::size(kPalette)];
    colour_order.push_back(value);
  }

  std::string h;
  // Escaping turns `>` into an entity, so the kind cannot close the comment early.
  h += "<!DOCTYPE html>\n<!-- vetrix: " + escaped(page.kind) + " -->\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n";
  // The policy blocks loading anything but data: images. The page's own style and script are
  // inline, so without the two 'unsafe-inline' entries the filters and the styling would stop
  // working.
  h += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
       "script-src 'unsafe-inline'; img-src data:\">\n";
  h += "<title>" + escaped(page.title) + "</title>\n<style>" + kStyle + (page.old_network ? kOldStyle : "") +
       "</style>\n</head>\n<body>\n";
  h += "<h1>" + escaped(page.title) + "</h1>\n";
  if (page.summary && page.summary_first) summary_table(h, page);

  // The drawing: sections under route lines under stops, the findings on top.
  const View v = view_of(net, page.old_network, rows.shapes);
  char size[96];
  // The viewBox equals the pixel size, so the style can shrink the drawing to the window without
  // changing the coordinates.
  std::snprintf(size, sizeof size, "width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\"", v.width, v.height,
                v.width, v.height);
  h += "<svg id=\"disegno\" xmlns=\"http://www.w3.org/2000/svg\" " + std::string(size) + ">\n";
  if (page.old_network) draw_network(h, v, *page.old_network, "vecchia");
  draw_network(h, v, net, "rete");
  h += "<g id=\"segni\">\n";
  // Absent column: -1, and the marks get an empty tooltip.
  const int problem_col = rows.column(page.mark_title);
  // A sheet may carry no shapes at all; the second bound then leaves the drawing without marks.
  for (std::size_t r = 0; r < rows.rows.size() && r < rows.shapes.size(); ++r) {
    const Shape& shape = rows.shapes[r];
    if (shape.points.empty()) continue;
    // One vertex outside the frame is enough to leave the whole mark out; the row still appears in
    // the table.
    bool inside = true;
    for (const auto& [x, y] : shape.points) inside = inside && v.holds(x, y);
    if (!inside) continue;
    const std::string n = std::to_string(r + 1);
    // The first loop has entered each row's value in the map, so this lookup finds a colour and
    // adds nothing.
    const std::string& colour = colours[colour_col >= 0 ? rows.rows[r][colour_col].text : ""];
    const std::string title = problem_col >= 0 ? escaped(rows.rows[r][problem_col].text) : "";
    if (shape.line && shape.points.size() > 1) {
      h += "<polyline class=\"segno\" data-riga=\"" + n + "\" style=\"stroke:" + colour + "\" points=\"" +
           polyline(v, shape.points) + "\"><title>" + title + "</title></polyline>\n";
    } else if (page.origins && r < page.origins->size() && !(*page.origins)[r].points.empty() &&
               v.holds((*page.origins)[r].points.front().first, (*page.origins)[r].points.front().second)) {
      // The mark at its place, linked to where it was.
      const std::string p = v.px(shape.points.front().first, shape.points.front().second);
      const std::string o = v.px((*page.origins)[r].points.front().first, (*page.origins)[r].points.front().second);
      const std::size_t comma = p.find(','), ocomma = o.find(',');
      // The class and the row number sit on the group, so the script hides or chooses the link,
      // the old place and the new one together. `color` is set because the `origine` style strokes
      // with currentColor.
      h += "<g class=\"segno\" data-riga=\"" + n + "\" style=\"color:" + colour + "\"><line class=\"origine\" x1=\"" +
           o.substr(0, ocomma) + "\" y1=\"" + o.substr(ocomma + 1) + "\" x2=\"" + p.substr(0, comma) + "\" y2=\"" +
           p.substr(comma + 1) + "\"/><circle class=\"origine\" cx=\"" + o.substr(0, ocomma) + "\" cy=\"" +
           o.substr(ocomma + 1) + "\" r=\"4\"/><circle style=\"fill:" + colour + "\" cx=\"" + p.substr(0, comma) +
           "\" cy=\"" + p.substr(comma + 1) + "\" r=\"7\"/><title>" + title + "</title></g>\n";
    } else {
      // Also reached when the row has an origin outside the frame: the point is then drawn without
      // its link.
      const std::string p = v.px(shape.points.front().first, shape.points.front().second);
      const std::size_t comma = p.find(',');
      h += "<circle class=\"segno\" data-riga=\"" + n + "\" style=\"fill:" + colour + "\" cx=\"" + p.substr(0, comma) +
           "\" cy=\"" + p.substr(comma + 1) + "\" r=\"7\"><title>" + title + "</title></circle>\n";
    }
  }
  h += "</g>\n</svg>\n<p class=\"leggenda\">";
  // The counts cover all rows with the value, including those that have no mark in the drawing.
  for (const std::string& value : colour_order)
    h += "<span style=\"background:" + colours[value] + "\"></span>" + escaped(value) + " (" +
         std::to_string(counts[value]) + ")";
  h += "</p>\n";

  // The filters, one per column named, with the values the rows hold.
  h += "<h2>" + escaped(page.rows_heading) + " (<span id=\"conteggio\">" + std::to_string(rows.rows.size()) + "</span>)</h2>\n<p class=\"filtri\">";
  std::vector<int> filter_cols;
  for (const std::string& name : page.filters) {
    const int c = rows.column(name);
    // A filter naming a column the sheet lacks is skipped. The indexes kept in filter_cols later
    // put the matching data attributes on the table rows.
    if (c < 0) continue;
    filter_cols.push_back(c);
    std::vector<std::string> values;
    // Keeps each distinct value once; the search is linear in the values found so far, which suits
    // columns with few different values.
    for (const auto& row : rows.rows)
      if (std::find(values.begin(), values.end(), row[c].text) == values.end()) values.push_back(row[c].text);
    std::sort(values.begin(), values.end());
    h += "<label>" + escaped(name) + " <select class=\"filtro\" name=\"" + escaped(name) + "\"><option value=\"\">" +
         escaped(diag::text_of(diag::PageText::filter_all)) + "</option>";
    for (const std::string& value : values)
      h += "<option value=\"" + escaped(value) + "\">" +
           escaped(value.empty() ? diag::text_of(diag::PageText::filter_empty) : value) + "</option>";
    h += "</select></label>";
  }
  h += "</p>\n<table id=\"" + escaped(page.table_id) + "\">\n<thead><tr><th>" +
       escaped(diag::text_of(diag::PageText::row_number)) + "</th>";
  for (const std::string& c : rows.columns) h += "<th>" + escaped(c) + "</th>";
  h += "</tr></thead>\n<tbody>\n";
  for (std::size_t r = 0; r < rows.rows.size(); ++r) {
    const auto& row = rows.rows[r];
    h += "<tr class=\"riga\" data-n=\"" + std::to_string(r + 1) + "\"";
    // The script compares each select with the attribute named `data-` plus the select's name, so
    // both are written from the same column name. The row must hold a cell for each filtered
    // column.
    for (int c : filter_cols) h += " data-" + escaped(rows.columns[c]) + "=\"" + escaped(row[c].text) + "\"";
    h += "><td>" + std::to_string(r + 1) + "</td>";
    for (const Cell& cell : row) h += "<td>" + escaped(cell.text) + "</td>";
    h += "</tr>\n";
  }
  // The extra column in the span is the row number's. This row lacks the class `riga`, so the
  // script does not count it.
  if (rows.rows.empty())
    h += "<tr class=\"vuota\"><td colspan=\"" + std::to_string(rows.columns.size() + 1) + "\">" +
         escaped(page.empty_text) + "</td></tr>\n";
  h += "</tbody>\n</table>\n";

  if (page.summary && !page.summary_first) summary_table(h, page);
  // Placed after the table and the drawing because the script runs at once and looks up their
  // elements; earlier in the page it would find none.
  h += "<script>" + diag::fill(kScript, {diag::text_of(diag::PageText::rows_shown_of)}) +
       "</script>\n</body>\n</html>\n";
  // Nothing reaches the file before this call, so its result alone tells whether the page was
  // written.
  return out.write(h);
}

}  // namespace vetrix::report
