#include "app/run_options.hpp"
#include "context/diagnostics.hpp"
#include "report/forms.hpp"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vetrix::app {

void print_usage() { std::fputs(diag::kUsage, stderr); }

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
      if (pending == &options.report_path) options.report_paths.push_back(arg);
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
      diag::say<diag::Id::unknown_argument>(arg);
      bad_arguments = true;
    }
  }
  // An option still pending here has no value and is dropped.
  if (route_type && !parse_route_type(route_type, options.gtfs_route_type)) {
    diag::say<diag::Id::bad_route_type>(route_type);
    bad_arguments = true;
  }
  if (options.gtfs_url && !is_feed_url(options.gtfs_url)) {
    diag::say<diag::Id::bad_gtfs_url>(options.gtfs_url);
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
      diag::say<diag::Id::bad_path>(option, path);
      bad_arguments = true;
    }
  // One report per form: a later -r of a form replaces the earlier one, as
  // a repeated option's last value wins; the others are checked like it.
  std::vector<const char*> reports;
  for (const char* path : options.report_paths) {
    bool replaced = false;
    for (const char*& kept : reports)
      if (report::form_of(kept) == report::form_of(path)) {
        kept = path;
        replaced = true;
      }
    if (!replaced) reports.push_back(path);
  }
  options.report_paths = reports;
  for (const char* path : options.report_paths)
    if (path != options.report_path && *path == '\0') {
      diag::say<diag::Id::bad_path>("--report-path", path);
      bad_arguments = true;
    }
  if (bad_arguments) {
    print_usage();
    return false;
  }
  // A check writes no database and no export: their paths are not needed (and not used).
  const bool db_missing = !options.db_path && !options.check;
  if (db_missing) diag::say<diag::Id::missing_db_path>();
  if (!options.xml_path) diag::say<diag::Id::missing_xml_path>();
  const bool gtfs_without_url = options.gtfs_path && !options.gtfs_url && !options.check;
  if (gtfs_without_url) diag::say<diag::Id::missing_gtfs_url>();
  if (db_missing || !options.xml_path || gtfs_without_url) {
    print_usage();
    return false;
  }
  return true;
}

}  // namespace vetrix::app
