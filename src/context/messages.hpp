// Every message the converter shows: one entry per message, its name and its
// text (a printf format, without the line end). The lines on standard error
// are said through the diagnostics channel (diagnostics.hpp), which counts
// each one; the lines on standard output are the stages' progress and
// closing lines (diag::print). The README's "Messages" section describes the
// same lists.
#pragma once

namespace vetrix::diag {

// Standard error. A `%s` before a colon that names an output ("GTFS",
// "NeTEx") is the export that says it.
#define VETRIX_ERROR_MESSAGES(X)                                                                                     \
  /* The arguments. */                                                                                              \
  X(unknown_argument, "argomento non riconosciuto: %s")                                                             \
  X(missing_db_path, "ti sei dimenticato --db-path ?")                                                              \
  X(missing_xml_path, "ti sei dimenticato --xml-path ?")                                                            \
  X(missing_gtfs_url, "ti sei dimenticato --gtfs-url ?")                                                            \
  X(bad_route_type, "valore non valido per --gtfs-route-type: %s")                                                  \
  X(bad_gtfs_url, "valore non valido per --gtfs-url: %s")                                                           \
  X(bad_path, "percorso non valido per %s: '%s'")                                                                   \
  X(missing_compare_db, "ti sei dimenticato il secondo DB di --compare ?")                                          \
  X(bad_compare_metres, "valore non valido per --compare-metres: %s")                                               \
  X(bad_compare_week, "valore non valido per --compare-week: %s")                                                   \
  X(same_file, "%s e %s indicano lo stesso file: '%s'")                                                             \
  /* Files that cannot be opened or written. */                                                                     \
  X(cannot_open, "impossibile aprire '%s'")                                                                         \
  X(cannot_open_because, "impossibile aprire '%s': %s")                                                             \
  X(not_a_database, "impossibile aprire '%s': file is not a database")                                              \
  X(not_a_report, "impossibile aprire '%s': non è un rapporto dei problemi")                                        \
  X(not_an_archive, "impossibile aprire '%s': non è un archivio ZIP")                                               \
  X(not_a_comparison, "impossibile aprire '%s': non è un rapporto di confronto")                                    \
  X(compare_not_ours, "impossibile confrontare '%s': non è un DB di vetrix")                                        \
  X(compare_incomplete, "impossibile confrontare '%s': il DB non è completo")                                       \
  X(database_gone, "impossibile aprire '%s': database rimosso o sostituito da un altro programma")                  \
  X(cannot_write, "impossibile scrivere '%s'")                                                                      \
  X(cannot_write_because, "impossibile scrivere '%s': %s")                                                          \
  X(cannot_write_archive, "impossibile scrivere l'archivio '%s': %s")                                               \
  X(cannot_write_stdout, "impossibile scrivere sullo standard output: %s")                                          \
  X(cannot_create_shapefile, "Impossibile creare '%s.shp'")                                                         \
  X(shapefile_record_refused, "shapefile write error")                                                              \
  /* The database. */                                                                                               \
  X(sql_error, "SQL error: %s")                                                                                     \
  X(spatial_metadata_error, "InitSpatialMetaData error: %s")                                                        \
  X(refused_standard_line, "<%s><%s><%s> %s")                                                                       \
  X(service_days_unmet, "giorni di servizio non calcolati: %s")                                                     \
  /* The document. */                                                                                               \
  X(xml_read_error, "errore di lettura del file XML: %s")                                                           \
  X(xml_parse_error, "%s at line %d")                                                                               \
  X(invalid_xml, "invalid XML")                                                                                     \
  X(structure_broken_at, "riga %ld, colonna %ld: %s")                                                               \
  /* The exports. */                                                                                                \
  X(export_skipped, "esportazione %s non eseguita: il DB non è completo")                                           \
  X(netex_incomplete_database, "NeTEx: il DB non è completo, documento '%s' non scritto")                           \
  X(no_wgs84_transformation, "%s: trasformazione EPSG:3003 -> EPSG:4326 non disponibile")                           \
  X(stop_without_point, "%s: fermata '%s' senza coordinate: esclusa con le sue corse")                              \
  X(stop_outside_italy, "%s: fermata '%s' fuori dall'Italia (x=%.2f y=%.2f): esclusa con le sue corse")             \
  X(trips_skipped_for_stops, "%s: %lld corse escluse perché servono fermate escluse")                               \
  X(bad_dates_skipped, "%s: %lld date non valide di TPL_GIORNI escluse")                                            \
  X(trips_skipped_for_departure, "%s: %lld corse escluse per un orario di partenza non valido")                   \
  X(route_not_placeable, "GTFS: percorso '%s' con coordinate non trasformabili: le sue corse senza shape")          \
  X(netex_lone_stop, "NeTEx: corsa standard %lld con una sola fermata: esclusa con le sue corse")                  \
  X(netex_not_valid, "NeTEx: il documento non sarebbe valido (%s): non scritto")                                    \
  /* The run's last line: the counts, then where the details are. */                                              \
  X(run_summary, "riepilogo: %s%ld righe rifiutate, %ld non caricate, %ld valori sostituiti, %ld avvisi; %s")       \
  X(run_summary_load_stopped, "caricamento interrotto, ")                                                           \
  X(run_summary_details, "dettagli in '%s'")                                                                        \
  X(run_summary_hint, "per i dettagli usa -r FILE")                                                                 \
  /* A line another library printed, shown as it printed it (SpatiaLite's failure of its metadata). */              \
  X(relayed, "%s")

// Standard output: the progress lines of the stages (a tab first) and the
// closing lines of the database and of each output (an empty line after).
#define VETRIX_OUTPUT_LINES(X)                                                                                       \
  X(creating_metadata, "\tcreazione tavole Spatial MetaData ...")                                                  \
  X(enabling_foreign_keys, "\tabilitazione vincoli Foreign Keys ...")                                              \
  /* The converter's own schema ("VELTARO" its name in this line; see setup/schema.cpp). */                      \
  X(creating_schema, "\tcreazione tavole VELTARO ...")                                                             \
  X(seeding_reference_systems, "\tinizializzazione tavola SPATIAL_REF_SYS ...")                                    \
  X(seeding_companies, "\tinizializzazione tavola TPL_AZIENDE ...")                                                \
  X(seeding_public_bodies, "\tinizializzazione tavola TPL_ENTI ...")                                               \
  X(seeding_lots, "\tinizializzazione tavola TPL_LOTTI ...")                                                       \
  X(loading_header, "\talimentazione tavola TPL_COMUNICAZIONE ...")                                                \
  X(loading_stops, "\talimentazione tavola TPL_FERMATE ...")                                                       \
  X(loading_sales_points, "\talimentazione tavola TPL_RIVENDITE ...")                                              \
  X(loading_cadences, "\talimentazione tavola TPL_CADENZE ...")                                                    \
  X(loading_calendar, "\talimentazione tavola TPL_CALENDARIO ...")                                                 \
  X(loading_road_sections, "\talimentazione tavole TPL_TRATTE ...")                                                \
  X(loading_routes, "\talimentazione tavole TPL_PERCORSI / TPL_CORSE_STANDARD e derivate ...")                     \
  X(loading_lot, "\talimentazione tavole TPL_CORSE / TPL_PERIODI ...")                                             \
  X(rebuilding_route_lines, "\tricostruzione geometrie TPL_PERCORSI ...")                                          \
  X(expanding_service_days, "\talimentazione tavola TPL_GIORNI ...")                                               \
  X(writing_file, "\tgenerazione %s")                                                                              \
  X(writing_shapefile, "\tgenerazione %s.SHP")                                                                     \
  X(packing_archive, "\tgenerazione archivio %s")                                                                  \
  X(writing_qgis_project, "\tgenerazione progetto QGIS %s")                                                        \
  X(database_done, "Generazione DB SpatiaLite terminata\n")                                                        \
  X(orxtxt_done, "Generazione files OrxTxt terminata\n")                                                           \
  X(gtfs_done, "Generazione files GTFS terminata\n")                                                               \
  X(netex_done, "Generazione file NeTEx terminata\n")                                                              \
  X(qgis_project_done, "Generazione progetto QGIS terminata\n")                                                   \
  /* The comparison of two databases: the summary, then its one closing line. */                                  \
  X(compare_count, "\t%s, %s: %ld")                                                                                 \
  X(compare_most_affected, "\tlinee più toccate: %s")                                                              \
  X(compare_week, "\tcorse per giorno confrontate dal %s al %s")                                                    \
  X(compare_identical, "Confronto terminato: nessuna differenza")                                                  \
  X(compare_one, "Confronto terminato: 1 differenza")                                                              \
  X(compare_many, "Confronto terminato: %ld differenze")

// The usage text of -h and of wrong arguments; its first seven pieces are
// the documented options and stay as they are.
constexpr const char kUsage[] =
    "\n\nuso: vetrix ARGLIST\n"
    "==============================================================\n"
    "-h or --help               stampa questo messaggio di help\n"
    "-d or --db-path  pathname  path del DB SpatiaLite [output]\n"
    "-x or --xml-path pathname  path del file XML [input]\n"
    "\nse si desidera esportare i files nel vecchio formato OrxTxt:\n"
    "-t or --dir-txt-path dir   path DIR per OrxTxt [output]\n"
    "\nse si desidera esportare il servizio come feed GTFS:\n"
    "-g or --dir-gtfs-path path path DIR o archivio .zip per GTFS [output]\n"
    "   --gtfs-url URL          URL di azienda ed editore [obbligatorio con -g]\n"
    "   --gtfs-route-type N     tipo GTFS delle linee (predefinito 3, autobus)\n"
    "\nse si desidera esportare il servizio in NeTEx (profilo EPIP):\n"
    "-n or --netex-path path    path del file XML o archivio .zip per NeTEx [output]\n"
    "\nse si desidera ricominciare su un DB lasciato da un'esecuzione fallita:\n"
    "   --overwrite             cancella il DB e il suo journal prima di convertire\n"
    "\nse si desidera un rapporto dei problemi del documento:\n"
    "-r or --report-path file   path del rapporto CSV [output]\n"
    "   --no-progress           nessuna riga di avanzamento sul terminale\n"
    "\nse si desidera un progetto QGIS del DB, con stili e relazioni:\n"
    "   --qgis-project file     path del progetto QGIS .qgz [output]\n"
    "\nse si desidera solo controllare il documento (DB temporaneo, poi cancellato):\n"
    "   --check                 carica e controlla, scrive solo rapporto e riepilogo\n"
    "\nse si desidera sapere cosa cambia tra due consegne (due DB completi):\n"
    "   --compare OLD NEW       confronta i due DB, riepilogo e rapporto CSV (-r)\n"
    "   --compare-metres N      metri oltre i quali fermate e linee sono spostate (1)\n"
    "   --compare-week DATA     un giorno GG/MM/AAAA della settimana delle corse per giorno\n"
    "\nstato di uscita: 0 tutto eseguito, 1 una fase non completata,\n"
    "255 argomenti errati o file non apribili\n"
    "3 (con --compare) i due DB sono diversi\n";

// The message names, in catalogue order.
enum class Id : unsigned char {
#define VETRIX_MESSAGE_ID(name, text) name,
  VETRIX_ERROR_MESSAGES(VETRIX_MESSAGE_ID)
#undef VETRIX_MESSAGE_ID
};

// The texts, indexed by Id.
inline constexpr const char* kTexts[] = {
#define VETRIX_MESSAGE_TEXT(name, text) text,
    VETRIX_ERROR_MESSAGES(VETRIX_MESSAGE_TEXT)
#undef VETRIX_MESSAGE_TEXT
};

inline constexpr unsigned kMessageCount = sizeof kTexts / sizeof kTexts[0];

// The names, indexed by Id (for tests and the catalogue's own checks).
inline constexpr const char* kNames[] = {
#define VETRIX_MESSAGE_NAME(name, text) #name,
    VETRIX_ERROR_MESSAGES(VETRIX_MESSAGE_NAME)
#undef VETRIX_MESSAGE_NAME
};

constexpr const char* text_of(Id id) { return kTexts[static_cast<unsigned>(id)]; }

// The standard-output lines, by name, and their texts.
enum class Line : unsigned char {
#define VETRIX_LINE_ID(name, text) name,
  VETRIX_OUTPUT_LINES(VETRIX_LINE_ID)
#undef VETRIX_LINE_ID
};

inline constexpr const char* kLineTexts[] = {
#define VETRIX_LINE_TEXT(name, text) text,
    VETRIX_OUTPUT_LINES(VETRIX_LINE_TEXT)
#undef VETRIX_LINE_TEXT
};

constexpr const char* text_of(Line id) { return kLineTexts[static_cast<unsigned>(id)]; }

// How many arguments the message's format takes ("%%" takes none).
constexpr int arguments_of(const char* format) {
  int n = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    ++n;
  }
  return n;
}

}  // namespace vetrix::diag
