#include "app/run_options.hpp"
#include "app/outputs.hpp"
#include "compare/compare.hpp"
#include "context/diagnostics.hpp"
#include "report/forms.hpp"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vetrix::app {

void print_usage() { std::fputs(diag::kUsage, stderr); }

namespace {
// Short forms match exactly, long forms in any letter case.
bool is_option(const char* arg, const char* short_form, const char* long_form) {
  // Options without a short form pass null, which must not reach strcmp. So "--DB-PATH" matches
  // but "-D" does not.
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

// An argument that reads as an option rather than as a value: a dash and a
// letter, or two dashes ("-" alone, "-1" and "./-x" are values).
bool looks_like_option(const char* arg) {
  return arg[0] == '-' && (arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1])));
}

// The options that are not an output's, in the order of the usage text: the
// short form (or none), the long form, and whether it takes a value. The
// outputs' options join them from the registry (known_options).
struct Known {
  const char* short_form;
  const char* long_form;
  bool takes_value;
};
constexpr Known kKnown[] = {
    {"-h", "--help", false},         {"-d", "--db-path", true},        {"-x", "--xml-path", true},
    {nullptr, "--gtfs-url", true},   {nullptr, "--gtfs-route-type", true}, {nullptr, "--overwrite", false},
    {nullptr, "--no-progress", false}, {nullptr, "--check", false},    {nullptr, "--version", false},
    {nullptr, "--compare", true},    {nullptr, "--compare-metres", true}, {nullptr, "--compare-week", true},
};

// Every option: each output's is placed before the first of the others that
// follows it in the usage text.
const std::vector<Known>& known_options() {
  static const std::vector<Known> known = [] {
    std::vector<Known> all(std::begin(kKnown), std::end(kKnown));
    for (const Output* output : outputs_in_usage_order()) {
      const std::size_t at = usage_position(output->long_form);
      const auto follows = [&](const Known& k) { return usage_position(k.long_form) > at; };
      all.insert(std::find_if(all.begin(), all.end(), follows), Known{output->short_form, output->long_form, true});
    }
    return all;
  }();
  return known;
}

// The output whose option `arg` is, or null.
const Output* output_option(const char* arg) {
  for (const Output& output : outputs())
    if (is_option(arg, output.short_form, output.long_form)) return &output;
  return nullptr;
}

// Edit distance between two texts, without regard to letter case.
std::size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known long option closest to an unknown one that begins with two
// dashes: one it begins (`--db` for `--db-path`), else the nearest within a
// third of its length; null when none is near.
const Known* closest_option(const char* arg) {
  const std::string given = arg;
  const std::string name = given.substr(0, given.find('='));
  const Known* best = nullptr;
  std::size_t best_distance = std::max<std::size_t>(2, name.size() / 3) + 1;
  for (const Known& k : known_options()) {
    const std::string known = k.long_form;
    if (name.size() > 2 && strncasecmp(known.c_str(), name.c_str(), name.size()) == 0) return &k;
    const std::size_t d = distance(name, known);
    if (d < best_distance) {
      best_distance = d;
      best = &k;
    }
  }
  return best;
}
}  // namespace

bool parse_args(int argc, char** argv, RunOptions& options, diag::Channel& diag) {
  const char* route_type = nullptr;
  const char* compare_metres = nullptr;
  const char* compare_week = nullptr;
  bool bad_arguments = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char** field = nullptr;         // where the value of an option that takes one goes
    const char** second_field = nullptr;  // and its second value (--compare takes two)
    const Output* output = output_option(arg);
    if (output) {
      field = &(options.*output->path);
    } else if (is_option(arg, "-h", "--help")) {
      print_usage();
      return false;
    } else if (strcasecmp(arg, "--version") == 0) {
      options.version = true;
      return true;
    } else if (is_option(arg, "-d", "--db-path")) {
      field = &options.db_path;
    } else if (is_option(arg, "-x", "--xml-path")) {
      field = &options.xml_path;
    } else if (is_option(arg, nullptr, "--gtfs-url")) {
      field = &options.gtfs_url;
    } else if (is_option(arg, nullptr, "--gtfs-route-type")) {
      field = &route_type;
    } else if (strcasecmp(arg, "--overwrite") == 0) {
      options.overwrite = true;
    } else if (strcasecmp(arg, "--no-progress") == 0) {
      options.no_progress = true;
    } else if (strcasecmp(arg, "--check") == 0) {
      options.check = true;
    } else if (is_option(arg, nullptr, "--compare")) {
      options.compare = true;
      field = &options.compare_old;
      second_field = &options.compare_new;
    } else if (is_option(arg, nullptr, "--compare-metres")) {
      field = &compare_metres;
    } else if (is_option(arg, nullptr, "--compare-week")) {
      field = &compare_week;
    } else {
      diag.say<diag::Id::unknown_argument>(arg);
      bad_arguments = true;
      // A mistyped long option: the nearest known one is named, and the
      // argument after it is taken as its value when that option takes one.
      const Known* near = std::strncmp(arg, "--", 2) == 0 ? closest_option(arg) : nullptr;
      if (near) {
        diag.say<diag::Id::did_you_mean>(near->long_form);
        if (near->takes_value && !std::strchr(arg, '=') && i + 1 < argc && !looks_like_option(argv[i + 1])) ++i;
      }
    }
    if (!field) continue;
    // The value is the next argument: one that is missing, or reads as an
    // option, ends the scan.
    if (i + 1 >= argc || looks_like_option(argv[i + 1])) {
      diag.say<diag::Id::missing_value>(arg);
      return false;
    }
    *field = argv[++i];
    if (output && output->one_per_form) options.report_paths.push_back(*field);
    if (!second_field) continue;
    if (i + 1 >= argc || looks_like_option(argv[i + 1])) {
      diag.say<diag::Id::missing_compare_db>();
      print_usage();
      return false;
    }
    *second_field = argv[++i];
  }
  if (compare_metres && !compare::parse_metres(compare_metres, options.compare_metres)) {
    diag.say<diag::Id::bad_compare_metres>(compare_metres);
    bad_arguments = true;
  }
  if (compare_week) {
    options.compare_week_given = compare::parse_week(compare_week, options.compare_week_day);
    if (!options.compare_week_given) {
      diag.say<diag::Id::bad_compare_week>(compare_week);
      bad_arguments = true;
    }
  }
  if (route_type && !parse_route_type(route_type, options.gtfs_route_type)) {
    diag.say<diag::Id::bad_route_type>(route_type);
    bad_arguments = true;
  }
  if (options.gtfs_url && !is_feed_url(options.gtfs_url)) {
    diag.say<diag::Id::bad_gtfs_url>(options.gtfs_url);
    bad_arguments = true;
  }
  // An empty path would write into the working directory's root or nowhere.
  std::vector<std::pair<const char*, const char*>> paths = {{"--db-path", options.db_path},
                                                            {"--xml-path", options.xml_path}};
  for (const Output* output : outputs_in_usage_order())
    paths.emplace_back(output->long_form, options.*output->path);
  paths.emplace_back("--compare", options.compare_old);
  paths.emplace_back("--compare", options.compare_new);
  for (const auto& [option, path] : paths)
    if (path && (*path == '\0' || ((path == options.db_path || path == options.compare_old ||
                                     path == options.compare_new) && !is_database_file_name(path)))) {
      diag.say<diag::Id::bad_path>(option, path);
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
      diag.say<diag::Id::bad_path>("--report-path", path);
      bad_arguments = true;
    }
  if (bad_arguments) {
    print_usage();
    return false;
  }
  // A comparison reads two databases and writes only its report, a check
  // writes only its report: the paths of a conversion are refused rather
  // than silently not used (a check takes its document).
  if (options.compare || options.check) {
    const bool compare = options.compare;
    std::vector<std::pair<const char*, bool>> given = {{"-d", options.db_path != nullptr},
                                                       {"-x", compare && options.xml_path != nullptr}};
    for (const Output* output : outputs_in_usage_order())
      if (!(compare ? output->with_compare : output->with_check))
        given.emplace_back(option_name(*output), options.*output->path != nullptr);
    given.emplace_back("--check", compare && options.check);
    for (const auto& [option, there] : given)
      if (there) {
        if (compare)
          diag.say<diag::Id::not_with_compare>(option);
        else
          diag.say<diag::Id::not_with_check>(option);
        return false;
      }
    if (compare) return true;
  }
  // Without a document, a database and at least one export ask for the
  // exports of that database; the report and --overwrite need a conversion.
  bool any_export = false;
  for (const Output& output : outputs())
    if (output.export_of_database && options.*output.path) any_export = true;
  if (!options.xml_path && options.db_path && any_export && !options.check) {
    options.export_only = true;
    for (const auto& [option, given] : {std::pair<const char*, bool>{"-r", options.report_path != nullptr},
                                        std::pair<const char*, bool>{"--overwrite", options.overwrite}})
      if (given) {
        diag.say<diag::Id::needs_document>(option);
        return false;
      }
  }
  // A check writes no database: its path is not needed.
  const bool db_missing = !options.db_path && !options.check;
  if (db_missing) diag.say<diag::Id::missing_db_path>();
  const bool xml_missing = !options.xml_path && !options.export_only;
  if (xml_missing) diag.say<diag::Id::missing_xml_path>();
  const bool gtfs_without_url = options.gtfs_path && !options.gtfs_url;
  if (gtfs_without_url) diag.say<diag::Id::missing_gtfs_url>();
  if (db_missing || xml_missing || gtfs_without_url) {
    print_usage();
    return false;
  }
  return true;
}

}  // namespace vetrix::app
