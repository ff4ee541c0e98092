#include "app/run_options.hpp"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace vetrix::app {

void print_usage() {
  std::fputs("\n\nuso: vetrix ARGLIST\n", stderr);
  std::fputs("==============================================================\n", stderr);
  std::fputs("-h or --help               stampa questo messaggio di help\n", stderr);
  std::fputs("-d or --db-path  pathname  path del DB SpatiaLite [output]\n", stderr);
  std::fputs("-x or --xml-path pathname  path del file XML [input]\n", stderr);
  std::fputs("\nse si desidera esportare i files nel vecchio formato OrxTxt:\n", stderr);
  std::fputs("-t or --dir-txt-path dir   path DIR per OrxTxt [output]\n", stderr);
  std::fputs("\nse si desidera ricominciare su un DB lasciato da un'esecuzione fallita:\n", stderr);
  std::fputs("   --overwrite             cancella il DB e il suo journal prima di convertire\n", stderr);
  std::fputs("\nse si desidera un rapporto dei problemi del documento:\n", stderr);
  std::fputs("-r or --report-path file   path del rapporto CSV [output]\n", stderr);
  std::fputs("   --no-progress           nessuna riga di avanzamento sul terminale\n", stderr);
  std::fputs("\nstato di uscita: 0 tutto eseguito, 1 una fase non completata,\n", stderr);
  std::fputs("255 argomenti errati o file non apribili\n", stderr);
}

namespace {
// Short forms match exactly, long forms in any letter case.
bool is_option(const char* arg, const char* short_form, const char* long_form) {
  return std::strcmp(arg, short_form) == 0 || strcasecmp(arg, long_form) == 0;
}
}  // namespace

bool parse_args(int argc, char** argv, RunOptions& options) {
  const char** pending = nullptr;  // the field the next argument is the value of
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
    } else if (strcasecmp(arg, "--overwrite") == 0) {
      options.overwrite = true;
    } else if (is_option(arg, "-r", "--report-path")) {
      pending = &options.report_path;
    } else if (strcasecmp(arg, "--no-progress") == 0) {
      options.no_progress = true;
    } else {
      std::fprintf(stderr, "argomento non riconosciuto: %s\n", arg);
      bad_arguments = true;
    }
  }
  // An option still pending here has no value and is dropped.
  if (bad_arguments) {
    print_usage();
    return false;
  }
  if (!options.db_path) std::fputs("ti sei dimenticato --db-path ?\n", stderr);
  if (!options.xml_path) std::fputs("ti sei dimenticato --xml-path ?\n", stderr);
  if (!options.db_path || !options.xml_path) {
    print_usage();
    return false;
  }
  return true;
}

}  // namespace vetrix::app
