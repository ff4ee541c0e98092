#include "app/run_options.hpp"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vetrix::app {

void print_usage() {
  std::fputs("\n\nuso: vetrix ARGLIST\n", stderr);
  std::fputs("==============================================================\n", stderr);
  std::fputs("-h or --help               stampa questo messaggio di help\n", stderr);
  std::fputs("-d or --db-path  pathname  path del DB SpatiaLite [output]\n", stderr);
  std::fputs("-x or --xml-path pathname  path del file XML [input]\n", stderr);
  std::fputs("\nse si desidera esportare i files nel vecchio formato OrxTxt:\n", stderr);
  std::fputs("-t or --dir-txt-path dir   path DIR per OrxTxt [output]\n", stderr);
  std::fputs("\nse si desidera esportare il servizio come feed GTFS:\n", stderr);
  std::fputs("-g or --dir-gtfs-path path path DIR o archivio .zip per GTFS [output]\n", stderr);
  std::fputs("   --gtfs-url URL          URL di azienda ed editore [obbligatorio con -g]\n", stderr);
  std::fputs("   --gtfs-route-type N     tipo GTFS delle linee (predefinito 3, autobus)\n", stderr);
  std::fputs("\nse si desidera esportare il servizio in NeTEx (profilo EPIP):\n", stderr);
  std::fputs("-n or --netex-path path    path del file XML o archivio .zip per NeTEx [output]\n", stderr);
  std::fputs("\nse si desidera ricominciare su un DB lasciato da un'esecuzione fallita:\n", stderr);
  std::fputs("   --overwrite             cancella il DB e il suo journal prima di convertire\n", stderr);
  std::fputs("\nse si desidera un rapporto dei problemi del documento:\n", stderr);
  std::fputs("-r or --report-path file   path del rapporto CSV [output]\n", stderr);
  std::fputs("   --no-progress           nessuna riga di avanzamento sul terminale\n", stderr);
  std::fputs("\nse si desidera un progetto QGIS del DB, con stili e relazioni:\n", stderr);
  std::fputs("   --qgis-project file     path del progetto QGIS .qgz [output]\n", stderr);
  std::fputs("\nse si desidera solo controllare il documento (DB temporaneo, poi cancellato):\n", stderr);
  std::fputs("   --check                 carica e controlla, scrive solo rapporto e riepilogo\n", stderr);
  std::fputs("\nstato di uscita: 0 tutto eseguito, 1 una fase non completata,\n", stderr);
  std::fputs("255 argomenti errati o file non apribili\n", stderr);
}

namespace {
// Short forms match exactly, long forms in any letter case.
bool is_option(const char* arg, const char* short_form, const char* long_form) {
  return (short_form && std::strcmp(arg, short_form) == 0) || strcasecmp(arg, long_form) == 0;
}

// The route types a feed may carry: GTFS's basic types and the extended
// ("Google extended") types that journey planners and gtfs-via-postgres
// accept, as inclusive ranges.
constexpr int kRouteTypes[][2] = {{0, 7},     {11, 12},     {100, 117},   {200, 209},   {400, 405},
                                  {700, 716}, {800, 800},   {900, 906},   {1000, 1000}, {1100, 1100},
                                  {1200, 1200}, {1300, 1300}, {1400, 1400}, {1500, 1507}, {1700, 1702}};

// A GTFS route type: digits only, at most four of them, one of kRouteTypes.
bool parse_route_type(const char* text, int& value) {
  const std::size_t n = std::strlen(text);
  if (n == 0 || n > 4 || std::strspn(text, "0123456789") != n) return false;
  const int type = std::atoi(text);
  for (const auto& range : kRouteTypes)
    if (type >= range[0] && type <= range[1]) {
      value = type;
      return true;
    }
  return false;
}

// The feed's URL: absolute, http or https, with a host, and nothing a CSV
// field or a browser would take apart (blanks, control characters).
bool is_feed_url(const char* text) {
  const char* rest = nullptr;
  if (strncasecmp(text, "http://", 7) == 0) rest = text + 7;
  if (strncasecmp(text, "https://", 8) == 0) rest = text + 8;
  if (!rest || std::strcspn(rest, "/?#") == 0) return false;
  for (const char* c = text; *c; ++c)
    if (static_cast<unsigned char>(*c) <= ' ' || *c == 0x7f) return false;
  return true;
}

// A path SQLite would not take as a file of that name: in memory, or a URI.
bool is_database_file_name(const char* path) {
  return std::strcmp(path, ":memory:") != 0 && strncasecmp(path, "file:", 5) != 0;
}
}  // namespace

bool parse_args(int argc, char** argv, RunOptions& options) {
  const char** pending = nullptr;  // the field the next argument is the value of
  const char* route_type = nullptr;
  bool bad_arguments = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (pending) {
      *pending = arg;
      pending = nullptr;
    } else if (is_option(arg, "-h", "--help")) {
      print_usage();
      return false;
    } else if (is_option(arg, "-d", "--db-path")) {
      pending = &options.db_path;
    } else if (is_option(arg, "-x", "--xml-path")) {
      pending = &options.xml_path;
    } else if (is_option(arg, "-t", "--dir-txt-path")) {
      pending = &options.txt_dir;
    } else if (is_option(arg, "-g", "--dir-gtfs-path")) {
      pending = &options.gtfs_path;
    } else if (is_option(arg, "-n", "--netex-path")) {
      pending = &options.netex_path;
    } else if (is_option(arg, nullptr, "--gtfs-url")) {
      pending = &options.gtfs_url;
    } else if (is_option(arg, nullptr, "--gtfs-route-type")) {
      pending = &route_type;
    } else if (strcasecmp(arg, "--overwrite") == 0) {
      options.overwrite = true;
    } else if (is_option(arg, "-r", "--report-path")) {
      pending = &options.report_path;
    } else if (strcasecmp(arg, "--no-progress") == 0) {
      options.no_progress = true;
    } else if (is_option(arg, nullptr, "--qgis-project")) {
      pending = &options.qgis_project;
    } else if (strcasecmp(arg, "--check") == 0) {
      options.check = true;
    } else {
      std::fprintf(stderr, "argomento non riconosciuto: %s\n", arg);
      bad_arguments = true;
    }
  }
  // An option still pending here has no value and is dropped.
  if (route_type && !parse_route_type(route_type, options.gtfs_route_type)) {
    std::fprintf(stderr, "valore non valido per --gtfs-route-type: %s\n", route_type);
    bad_arguments = true;
  }
  if (options.gtfs_url && !is_feed_url(options.gtfs_url)) {
    std::fprintf(stderr, "valore non valido per --gtfs-url: %s\n", options.gtfs_url);
    bad_arguments = true;
  }
  // An empty path would write into the working directory's root or nowhere.
  const std::pair<const char*, const char*> paths[] = {{"--db-path", options.db_path},
                                                       {"--xml-path", options.xml_path},
                                                       {"--dir-txt-path", options.txt_dir},
                                                       {"--dir-gtfs-path", options.gtfs_path},
                                                       {"--report-path", options.report_path},
                                                       {"--qgis-project", options.qgis_project}};
  for (const auto& [option, path] : paths)
    if (path && (*path == '\0' || (path == options.db_path && !is_database_file_name(path)))) {
      std::fprintf(stderr, "percorso non valido per %s: '%s'\n", option, path);
      bad_arguments = true;
    }
  if (bad_arguments) {
    print_usage();
    return false;
  }
  // A check writes no database and no export: their paths are not needed (and not used).
  const bool db_missing = !options.db_path && !options.check;
  if (db_missing) std::fputs("ti sei dimenticato --db-path ?\n", stderr);
  if (!options.xml_path) std::fputs("ti sei dimenticato --xml-path ?\n", stderr);
  const bool gtfs_without_url = options.gtfs_path && !options.gtfs_url && !options.check;
  if (gtfs_without_url) std::fputs("ti sei dimenticato --gtfs-url ?\n", stderr);
  if (db_missing || !options.xml_path || gtfs_without_url) {
    print_usage();
    return false;
  }
  return true;
}

}  // namespace vetrix::app
