// The QGIS project: one XML document (.qgs) naming the database's layers,
// their styles, the relations and the coordinate systems, packed as a .qgz
// (a ZIP archive holding the .qgs) unless a .qgs is asked for.
//
// The spatial layers go through QGIS's SpatiaLite data source, which uses
// the spatial indexes and the layer statistics of the run. Every other table
// and view goes through GDAL/OGR: QGIS's SpatiaLite data source takes the
// one INTEGER column of a composite primary key (tpl_giorni, tpl_periodi,
// tpl_percorsi_tratte, tpl_linee_standard) as the feature id, so that rows
// sharing it hide each other, while OGR numbers the rows by their rowid.
#include "export/qgis/qgis_project.hpp"
#include "export/xml.hpp"
#include "context/diagnostics.hpp"

#include <strings.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/db.hpp"
#include "files/output_file.hpp"
#include "files/zip.hpp"
#include "geo/wgs84.hpp"

namespace vetrix::exporter {

namespace {

// How each spatial layer is drawn.
enum class Style { stops, sales_points, routes, sections };

struct SpatialLayer {
  const char* table;
  const char* geometry;  // QGIS's geometry kind of the layer
  const char* wkb_type;
  Style style;
};

// Drawn from the last to the first: stops on top, sections underneath.
constexpr SpatialLayer kSpatialLayers[] = {
    {"tpl_fermate", "Point", "Point", Style::stops},
    {"tpl_rivendite", "Point", "Point", Style::sales_points},
    {"tpl_percorsi", "Line", "LineString", Style::routes},
    {"tpl_tratte", "Line", "LineString", Style::sections},
};

// Stop names are labelled from this scale (1:N) inwards.
constexpr int kLabelScale = 25000;

// The colours of the route lines, one per route in code order, repeated
// when there are more routes: ten that tell apart on a light map.
constexpr const char* kRouteColours[] = {"78,121,167",  "242,142,43",  "225,87,89",  "118,183,178",
                                         "89,161,79",   "237,201,72",  "176,122,161", "255,157,167",
                                         "156,117,95",  "186,176,172"};


// A coordinate system as QGIS reads it: by its WKT, with its authority code.
std::string spatial_ref_sys(const char* authid) {
  return "<spatialrefsys><wkt>" + xml_escaped(geo::crs_wkt(authid)) + "</wkt><authid>" + authid +
         "</authid></spatialrefsys>";
}

}  // namespace

bool ends_with_qgs(const std::string& path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".qgs") == 0;
}

namespace {

// The database as the project names it: relative to the project's directory
// ("./db.sqlite", "../out/db.sqlite"), or absolute when no relative path
// leads there.
std::string relative_database(const char* db_path, const std::string& project_path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path db = fs::weakly_canonical(fs::absolute(db_path, error), error);
  const fs::path dir = fs::weakly_canonical(fs::absolute(project_path, error), error).parent_path();
  fs::path relative = db.lexically_relative(dir);
  if (relative.empty()) return db.string();
  const std::string text = relative.string();
  return text.rfind("..", 0) == 0 ? text : "./" + text;
}

// True when `text` is UTF-8 that XML 1.0 can hold: no malformed or overlong
// sequence, no surrogate, nothing above U+10FFFF, no control character but
// the tab (a line end in a data source would not come back as written).
bool is_xml_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
      ++i;
      continue;
    }
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c > 0xF4 || i + n > text.size()) return false;
    unsigned long code = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF || (code >= 0x80 && code < 0xA0))
      return false;
    i += n;
  }
  return true;
}

// A value quoted for a QGIS data source URI: in single quotes, with quotes
// and backslashes escaped by a backslash.
std::string uri_quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// One option of a symbol layer.
std::string option(const char* name, const std::string& value) {
  return std::string("<Option type=\"QString\" name=\"") + name + "\" value=\"" + xml_escaped(value) + "\"/>";
}

// A symbol of one simple layer: `kind` is marker or line, `layer_class`
// QGIS's symbol layer class, `options` its settings.
std::string symbol(const char* name, const char* kind, const char* layer_class, const std::string& options) {
  return std::string("<symbol name=\"") + name + "\" type=\"" + kind +
         "\" alpha=\"1\" clip_to_extent=\"1\" force_rhr=\"0\"><layer class=\"" + layer_class +
         "\" enabled=\"1\" locked=\"0\" pass=\"0\"><Option type=\"Map\">" + options + "</Option></layer></symbol>";
}

std::string marker(const char* shape, const char* colour, const char* size) {
  return symbol("0", "marker", "SimpleMarker",
                option("name", shape) + option("color", std::string(colour) + ",255") +
                    option("outline_color", "35,35,35,255") + option("outline_width", "0.2") +
                    option("size", size));
}

std::string line(const char* name, const std::string& colour, const char* width) {
  return symbol(name, "line", "SimpleLine",
                option("line_color", colour + ",255") + option("line_width", width) +
                    option("line_width_unit", "MM") + option("capstyle", "round") + option("joinstyle", "round"));
}

std::string single_symbol(const std::string& symbol_xml) {
  return "<renderer-v2 type=\"singleSymbol\" forceraster=\"0\" symbollevels=\"0\" enableorderby=\"0\"><symbols>" +
         symbol_xml + "</symbols></renderer-v2>";
}

// The route lines, one colour per route code.
std::string routes_renderer(const std::vector<std::string>& codes) {
  std::string categories;
  std::string symbols;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::string name = std::to_string(i);
    categories += "<category value=\"" + xml_escaped(codes[i]) + "\" label=\"" + xml_escaped(codes[i]) +
                  "\" symbol=\"" + name + "\" render=\"true\"/>";
    symbols += line(name.c_str(), kRouteColours[i % std::size(kRouteColours)], "0.8");
  }
  return "<renderer-v2 type=\"categorizedSymbol\" attr=\"codice_percorso\" forceraster=\"0\" symbollevels=\"0\" "
         "enableorderby=\"0\"><categories>" +
         categories + "</categories><symbols>" + symbols + "</symbols></renderer-v2>";
}

// The stop names, with a white halo, at large scales only.
std::string stop_labels() {
  return "<labeling type=\"simple\"><settings calloutType=\"simple\">"
         "<text-style fieldName=\"denominazione\" isExpression=\"0\" fontSize=\"8\" fontSizeUnit=\"Point\" "
         "textColor=\"30,30,30,255\" textOpacity=\"1\">"
         "<text-buffer bufferDraw=\"1\" bufferSize=\"0.7\" bufferSizeUnits=\"MM\" bufferColor=\"255,255,255,255\" "
         "bufferOpacity=\"1\"/></text-style>"
         "<placement placement=\"0\" dist=\"1\" distUnits=\"MM\"/>"
         "<rendering drawLabels=\"1\" scaleVisibility=\"1\" scaleMin=\"0\" scaleMax=\"" +
         std::to_string(kLabelScale) + "\"/></settings></labeling>";
}

std::string style_of(Style style, const std::vector<std::string>& route_codes) {
  switch (style) {
    case Style::stops: return single_symbol(marker("circle", "31,120,180", "2.2")) + stop_labels();
    case Style::sales_points: return single_symbol(marker("diamond", "227,26,28", "3"));
    case Style::routes: return routes_renderer(route_codes);
    case Style::sections: return single_symbol(line("0", "120,120,120", "0.2"));
  }
  return {};
}

struct Layer {
  std::string id;
  std::string name;  // the table's
  std::string xml;
};

// A layer's id: its table's name and a number in the form of the ids QGIS
// gives (QGIS replaces an id it finds too short).
std::string layer_id(const std::string& table, std::size_t number) {
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, "_00000000_0000_0000_0000_%012zu", number);
  return table + suffix;
}

Layer spatial_layer(const SpatialLayer& layer, std::size_t number, const std::string& database,
                    const std::string& crs, const std::vector<std::string>& route_codes) {
  const std::string source =
      "dbname=" + uri_quoted(database) + " table=\"" + layer.table + "\" (geometry)";
  const bool labelled = layer.style == Style::stops;
  const std::string id = layer_id(layer.table, number);
  return {id, layer.table,
          std::string("<maplayer type=\"vector\" geometry=\"") + layer.geometry + "\" wkbType=\"" +
              layer.wkb_type + "\" labelsEnabled=\"" + (labelled ? "1" : "0") + "\" readOnly=\"0\"><id>" + id +
              "</id><datasource>" + xml_escaped(source) + "</datasource><layername>" + layer.table +
              "</layername><srs>" + crs + "</srs><provider encoding=\"UTF-8\">spatialite</provider>" +
              style_of(layer.style, route_codes) + "</maplayer>"};
}

Layer table_layer(const std::string& name, std::size_t number, const std::string& database) {
  const std::string source = database + "|layername=" + name;
  const std::string id = layer_id(name, number);
  return {id, name,
          "<maplayer type=\"vector\" geometry=\"No geometry\" wkbType=\"NoGeometry\" readOnly=\"0\"><id>" +
              xml_escaped(id) + "</id><datasource>" + xml_escaped(source) + "</datasource><layername>" +
              xml_escaped(name) + "</layername><provider encoding=\"UTF-8\">ogr</provider></maplayer>"};
}

std::string tree_layer(const Layer& layer) {
  return "<layer-tree-layer id=\"" + xml_escaped(layer.id) + "\" name=\"" + xml_escaped(layer.name) +
         "\" checked=\"Qt::Checked\" expanded=\"0\"/>";
}

std::string tree_group(const char* name, const std::vector<Layer>& layers) {
  std::string out = std::string("<layer-tree-group name=\"") + name +
                    "\" checked=\"Qt::Checked\" expanded=\"0\">";
  for (const Layer& layer : layers) out += tree_layer(layer);
  return out + "</layer-tree-group>";
}

// The names of the first column of `sql`'s rows; false after printing.
bool read_names(const db::Connection& db, const char* sql, std::vector<std::string>& names) {
  db::Statement query;
  if (!db.prepare(query, sql)) return false;
  return query.each_row([&](const db::Row& row) { names.emplace_back(row.text(0)); });
}

// The relations of the foreign keys of the layers' tables: one per
// constraint, with a field pair per column.
bool relations(const db::Connection& db, const std::vector<Layer>& layers, std::string& out) {
  std::map<std::string, std::string> ids;
  for (const Layer& layer : layers) ids[layer.name] = layer.id;
  for (const Layer& layer : layers) {
    const std::string& table = layer.name;
    db::Statement query;
    if (!db.prepare(query, "SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?) ORDER BY id, seq"))
      return false;
    query.text(1, table);
    int64_t current = -1;
    bool open = false;
    const bool read = query.each_row([&](const db::Row& row) {
      if (row.integer(0) != current) {
        if (open) out += "</relation>";
        current = row.integer(0);
        const std::string parent(row.text(1));
        const std::string id = table + "_fk" + std::to_string(current);
        out += "<relation id=\"" + xml_escaped(id) + "\" name=\"" + xml_escaped(parent + " - " + table) +
               "\" referencingLayer=\"" + xml_escaped(layer.id) + "\" referencedLayer=\"" + xml_escaped(ids[parent]) +
               "\" strength=\"Association\">";
        open = true;
      }
      out += "<fieldRef referencingField=\"" + xml_escaped(row.text(2)) + "\" referencedField=\"" +
             xml_escaped(row.text(3)) + "\"/>";
    });
    if (!read) return false;
    if (open) out += "</relation>";
  }
  return true;
}

// The map's first extent (the spatial layers' extent, from the layer
// statistics) and the datum shift PROJ applies at the centre of the stops,
// the one that gives the GTFS feed's positions; both empty without stops.
bool extent_and_shift(const db::Connection& db, std::string& extent, std::string& shift) {
  db::Statement query;
  if (!db.prepare(query,
                     "SELECT Min(extent_min_x), Min(extent_min_y), Max(extent_max_x), Max(extent_max_y), "
                     "(SELECT (extent_min_x + extent_max_x) / 2 FROM vector_layers_statistics "
                     "WHERE table_name = 'tpl_fermate'), "
                     "(SELECT (extent_min_y + extent_max_y) / 2 FROM vector_layers_statistics "
                     "WHERE table_name = 'tpl_fermate') "
                     "FROM vector_layers_statistics WHERE table_name LIKE 'tpl\\_%' ESCAPE '\\'"))
    return false;
  return query.each_row([&](const db::Row& row) {
    if (!row.is_null(0)) {
      extent = "<extent><xmin>" + std::string(row.text(0)) + "</xmin><ymin>" + std::string(row.text(1)) +
               "</ymin><xmax>" + std::string(row.text(2)) + "</xmax><ymax>" + std::string(row.text(3)) +
               "</ymax></extent>";
    }
    if (!row.is_null(4)) {
      const geo::ToWgs84 to_wgs84;
      shift = to_wgs84.operation_at(row.real(4), row.real(5));
    }
  });
}

// The whole project document.
// "#rrggbb" as QGIS writes a colour: "r,g,b".
std::string rgb(const std::string& hex) {
  if (hex.size() != 7 || hex[0] != '#') return "128,128,128";
  const auto part = [&](int i) { return std::to_string(std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16)); };
  return part(0) + "," + part(1) + "," + part(2);
}

// The overlay's layers from its file, each coloured by the attribute's values.
std::vector<Layer> overlay_layers(const Overlay& overlay, const std::string& file, std::size_t& number,
                                  const std::string& crs) {
  std::vector<Layer> layers;
  for (std::size_t k = 0; k < overlay.layers.size(); ++k) {
    const bool points = k == 0;
    std::string categories, symbols;
    for (std::size_t i = 0; i < overlay.categories.size(); ++i) {
      const std::string name = std::to_string(i);
      const auto& [value, colour] = overlay.categories[i];
      categories += "<category value=\"" + xml_escaped(value) + "\" label=\"" + xml_escaped(value) +
                    "\" symbol=\"" + name + "\" render=\"true\"/>";
      symbols += points ? symbol(name.c_str(), "marker", "SimpleMarker",
                                 option("name", "circle") + option("color", rgb(colour) + ",255") +
                                     option("outline_color", "0,0,0,255") + option("outline_width", "0.3") +
                                     option("size", "4"))
                        : line(name.c_str(), rgb(colour), "1.4");
    }
    const std::string& name = overlay.layers[k];
    const std::string id = layer_id(name, ++number);
    layers.push_back(
        {id, name,
         std::string("<maplayer type=\"vector\" geometry=\"") + (points ? "Point" : "Line") + "\" wkbType=\"" +
             (points ? "Point" : "LineString") + "\" readOnly=\"1\"><id>" + xml_escaped(id) + "</id><datasource>" +
             xml_escaped(file + "|layername=" + name) + "</datasource><layername>" + xml_escaped(name) +
             "</layername><srs>" + crs + "</srs><provider encoding=\"UTF-8\">ogr</provider>"
             "<renderer-v2 type=\"categorizedSymbol\" attr=\"" + xml_escaped(overlay.attribute) +
             "\" forceraster=\"0\" symbollevels=\"0\" enableorderby=\"0\"><categories>" + categories +
             "</categories><symbols>" + symbols + "</symbols></renderer-v2></maplayer>"});
  }
  return layers;
}

bool project_document(const db::Connection& db, const std::string& database, std::string& out,
                      const Overlay* overlay, const std::string& overlay_file) {
  std::vector<std::string> route_codes;
  std::vector<std::string> tables;
  std::vector<std::string> views;
  if (!read_names(db, "SELECT codice_percorso FROM tpl_percorsi ORDER BY codice_percorso", route_codes) ||
      !read_names(db,
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'tpl\\_%' ESCAPE '\\' "
                  "AND name NOT IN (SELECT f_table_name FROM geometry_columns) ORDER BY name",
                  tables) ||
      !read_names(db,
                  "SELECT name FROM sqlite_master WHERE type = 'view' AND name LIKE 'tpl\\_%' ESCAPE '\\' "
                  "ORDER BY name",
                  views))
    return false;
  std::string extent;
  std::string shift;
  if (!extent_and_shift(db, extent, shift)) return false;

  const std::string crs = spatial_ref_sys("EPSG:3003");
  std::size_t number = 0;
  std::vector<Layer> spatial;
  std::vector<Layer> on_top;
  if (overlay) on_top = overlay_layers(*overlay, overlay_file, number, crs);
  for (const SpatialLayer& layer : kSpatialLayers)
    spatial.push_back(spatial_layer(layer, ++number, database, crs, route_codes));
  std::vector<Layer> table_layers;
  for (const std::string& name : tables) table_layers.push_back(table_layer(name, ++number, database));
  std::vector<Layer> view_layers;
  for (const std::string& name : views) view_layers.push_back(table_layer(name, ++number, database));
  std::vector<Layer> all = spatial;
  all.insert(all.end(), table_layers.begin(), table_layers.end());
  std::string relation_xml;
  if (!relations(db, all, relation_xml)) return false;

  out = "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n"
        "<qgis version=\"3.22.16-Białowieża\" projectname=\"vetrix\">\n<title>vetrix</title>\n";
  out += "<projectCrs>" + crs + "</projectCrs>\n";
  out += "<layer-tree-group>";
  for (const Layer& layer : on_top) out += tree_layer(layer);
  for (const Layer& layer : spatial) out += tree_layer(layer);
  out += tree_group("tabelle", table_layers);
  out += tree_group("viste", view_layers);
  out += "</layer-tree-group>\n";
  out += "<mapcanvas name=\"theMapCanvas\" annotationsVisible=\"1\"><units>meters</units>" + extent +
         "<rotation>0</rotation><destinationsrs>" + crs + "</destinationsrs></mapcanvas>\n";
  out += "<projectlayers>\n";
  for (const std::vector<Layer>* group : {&on_top, &spatial, &table_layers, &view_layers})
    for (const Layer& layer : *group) out += layer.xml + "\n";
  out += "</projectlayers>\n";
  out += "<relations>" + relation_xml + "</relations>\n";
  out += "<transformContext>";
  if (!shift.empty())
    out += "<srcDest coordinateOp=\"" + xml_escaped(shift) + "\" allowFallback=\"0\"><src>" + crs + "</src><dest>" +
           spatial_ref_sys("EPSG:4326") + "</dest></srcDest>";
  out += "</transformContext>\n";
  // Paths relative to the project file; the project's coordinate system in force.
  out += "<properties><Paths><Absolute type=\"bool\">false</Absolute></Paths>"
         "<SpatialRefSys><ProjectionsEnabled type=\"int\">1</ProjectionsEnabled></SpatialRefSys></properties>\n";
  out += "</qgis>\n";
  return true;
}

struct SourceFreer {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFreer>;

// Packs `document` as NAME.qgs (NAME the archive's base name) into `packed`,
// in memory: the archive is then written like any other file of the run,
// synced under its staging name and renamed once onto its own. False with
// libzip's reason in `why`.
bool pack_project(const std::string& path, const std::string& document, std::string& packed, std::string& why) {
  zip_error_t error;
  zip_error_init(&error);
  Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  const auto fail = [&](const char* reason) {
    why = reason ? reason : zip_error_strerror(&error);
    zip_error_fini(&error);
    return false;
  };
  if (!buffer) return fail(nullptr);
  zip_source_keep(buffer.get());  // the archive's close must leave the bytes readable here
  files::Zip archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!archive) return fail(nullptr);
  const std::string inner = std::filesystem::path(path).stem().string() + ".qgs";
  zip_source_t* source = zip_source_buffer(archive.get(), document.data(), document.size(), 0);
  if (!source || zip_file_add(archive.get(), inner.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
    if (source) zip_source_free(source);
    return fail(zip_strerror(archive.get()));
  }
  if (zip_close(archive.get()) < 0) return fail(zip_strerror(archive.get()));
  archive.release();  // zip_close freed it
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer.get(), &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(buffer.get()) < 0)
    return fail(zip_error_strerror(zip_source_error(buffer.get())));
  packed.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t n = zip_source_read(buffer.get(), packed.data(), st.size);
  zip_source_close(buffer.get());
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return fail(zip_error_strerror(zip_source_error(buffer.get())));
  zip_error_fini(&error);
  return true;
}

}  // namespace

const char* qgis_name_not_text(const char* db_path, const char* path) {
  const std::string project = files::final_name(path);
  if (!is_xml_text(relative_database(db_path, project))) return db_path;
  if (!is_xml_text(std::filesystem::path(project).stem().string())) return path;
  return nullptr;
}

bool export_qgis_project(RunContext& ctx, const char* db_path, const char* path, const Overlay* overlay) {
  const std::string project(path);
  diag::print<diag::Line::writing_qgis_project>(path);
  // Through a symbolic link the project lands where the link points: the
  // database is named relative to that place.
  std::string document;
  const std::string landing = files::final_name(project);
  const std::string overlay_file = overlay ? relative_database(overlay->path.c_str(), landing) : "";
  if (!project_document(ctx.connection, relative_database(db_path, landing), document, overlay, overlay_file))
    return false;
  std::string bytes;
  if (!ends_with_qgs(project)) {
    std::string why;
    if (!pack_project(landing, document, bytes, why)) {
      ctx.diag.say<diag::Id::cannot_write_because>(path, why.c_str());
      return false;
    }
  }
  files::OutputFile out;
  if (!out.open(project)) {
    ctx.diag.say<diag::Id::cannot_open>(path);
    return false;
  }
  if (!out.write(bytes.empty() ? document : bytes) || !out.commit()) {
    ctx.diag.say<diag::Id::cannot_write>(path);
    return false;
  }
  return true;
}

}  // namespace vetrix::exporter
