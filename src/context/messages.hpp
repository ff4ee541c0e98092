// Every message the converter shows: one entry per message, its name and its
// text (a printf format, without the line end). The lines on standard error
// are said through the diagnostics channel (diagnostics.hpp), which counts
// each one; the lines on standard output are the stages' progress and
// closing lines (diag::print). The README's "Messages" section describes the
// same lists. After them, every other text the program adds of its own: the
// status line's pieces, the problem report's effects and rows (with their
// codes) and the nouns its refusals name rows by, the report page's words,
// and what it writes into a published document.
#pragma once

namespace vetrix::diag {

// Standard error: each message its name, its severity (an `error` is a
// failure: something was not done; a `warning` is something left out of a
// result that was still written; a `note` helps read the others, or is a
// piece of another line) and its text. A `%s` before a colon that names an
// output ("GTFS", "NeTEx") is the export that says it.
#define VETRIX_ERROR_MESSAGES(X)                                                                                     \
  /* The arguments. */                                                                                               \
  X(unknown_argument, error, "argomento non riconosciuto: %s")                                                       \
  X(missing_db_path, error, "ti sei dimenticato --db-path ?")                                                        \
  X(missing_xml_path, error, "ti sei dimenticato --xml-path ?")                                                      \
  X(missing_gtfs_url, error, "ti sei dimenticato --gtfs-url ?")                                                      \
  X(bad_route_type, error, "valore non valido per --gtfs-route-type: %s")                                            \
  X(bad_gtfs_url, error, "valore non valido per --gtfs-url: %s")                                                     \
  X(bad_path, error, "percorso non valido per %s: '%s'")                                                             \
  X(missing_compare_db, error, "ti sei dimenticato il secondo DB di --compare ?")                                    \
  X(bad_compare_metres, error, "valore non valido per --compare-metres: %s")                                         \
  X(bad_compare_week, error, "valore non valido per --compare-week: %s")                                             \
  X(same_file, error, "%s e %s indicano lo stesso file: '%s'")                                                       \
  X(missing_value, error, "manca il valore di %s")                                                                   \
  X(did_you_mean, note, "forse intendevi %s ?")                                                                      \
  X(not_with_check, error, "%s non si usa con --check: il controllo scrive solo il rapporto")                        \
  X(needs_document, error, "%s non si usa senza --xml-path: serve un documento da convertire")                       \
  /* Files that cannot be opened or written. */                                                                      \
  X(cannot_open, error, "impossibile aprire '%s'")                                                                   \
  X(cannot_open_because, error, "impossibile aprire '%s': %s")                                                       \
  X(document_is_archive, error, "impossibile aprire '%s': è un archivio %s: estrai il documento")                    \
  X(not_a_database, error, "impossibile aprire '%s': non è un database")                                             \
  X(not_a_report, error, "impossibile aprire '%s': non è un rapporto dei problemi")                                  \
  X(not_an_archive, error, "impossibile aprire '%s': non è un archivio ZIP")                                         \
  X(not_a_comparison, error, "impossibile aprire '%s': non è un rapporto di confronto")                              \
  X(compare_not_ours, error, "impossibile confrontare '%s': non è un DB di vetrix")                                  \
  X(compare_incomplete, error, "impossibile confrontare '%s': il DB non è completo")                                 \
  X(not_a_netex_document, error, "impossibile aprire '%s': non è un documento NeTEx")                                \
  X(not_a_netex_archive, error, "impossibile aprire '%s': non è un archivio di documenti NeTEx")                     \
  X(not_a_qgis_project, error, "impossibile aprire '%s': non è un progetto QGIS")                                    \
  X(name_not_for_qgis, error, "percorso non valido per %s: '%s' (il progetto QGIS vuole nomi in UTF-8, senza caratteri di controllo)") \
  X(database_path_too_long, error, "impossibile aprire '%s': percorso di %ld byte, SQLite ne accetta al massimo %d") \
  X(database_name_too_long, error, "impossibile aprire '%s': nome di %ld byte, al massimo %ld perché ci stia il suo journal") \
  X(database_in_use, error, "il DB '%s' è in uso da un altro programma (di solito QGIS): chiudilo e rilancia")       \
  X(encoding_hint, note,                                                                                             \
    "riga %d: il byte 0x%02X non è UTF-8: se il documento è in un'altra codifica, dichiarala "                       \
    "(<?xml version=\"1.0\" encoding=\"windows-1252\"?>)")                                                           \
  X(not_with_compare, error, "%s non si usa con --compare: il confronto scrive solo il rapporto")                    \
  X(database_gone, error, "impossibile aprire '%s': database rimosso o sostituito da un altro programma")            \
  X(cannot_write, error, "impossibile scrivere '%s'")                                                                \
  X(cannot_write_because, error, "impossibile scrivere '%s': %s")                                                    \
  X(cannot_write_archive, error, "impossibile scrivere l'archivio '%s': %s")                                         \
  X(cannot_write_stdout, error, "impossibile scrivere sullo standard output: %s")                                    \
  X(cannot_create_shapefile, error, "Impossibile creare '%s.shp'")                                                   \
  X(shapefile_record_refused, error, "shapefile write error")                                                        \
  /* Why an output has no place (the reason of cannot_write_because). */                                             \
  X(place_missing, note, "la cartella '%s' non esiste")                                                              \
  X(place_not_a_directory, note, "'%s' non è una cartella")                                                          \
  X(place_denied, note, "permesso negato nella cartella '%s'")                                                       \
  X(place_read_only, note, "la cartella '%s' è su un file system di sola lettura")                                   \
  /* An existing database. */                                                                                        \
  X(database_exists, error,                                                                                          \
    "il DB '%s' esiste già: aggiungi --overwrite per convertire di nuovo, oppure togli -x per esportarlo (vetrix -d " \
    "'%s' -g PATH --gtfs-url URL, -n PATH, -t DIR, --qgis-project FILE)")                                            \
  X(database_incomplete, error,                                                                                      \
    "il DB '%s' è incompleto (lasciato da un'esecuzione fallita o interrotta): rilancia con --overwrite")            \
  X(not_a_vetrix_database, error, "impossibile aprire '%s': non è un DB di vetrix")                                  \
  /* The database. */                                                                                                \
  X(sql_error, error, "SQL error: %s")                                                                               \
  X(spatial_metadata_error, error, "InitSpatialMetaData error: %s")                                                  \
  X(refused_standard_line, warning, "<%s><%s><%s> %s")                                                               \
  X(service_days_unmet, warning, "giorni di servizio non calcolati: %s")                                             \
  /* The document. */                                                                                                \
  X(xml_read_error, error, "errore di lettura del file XML: %s")                                                     \
  X(xml_parse_error, error, "%s at line %d")                                                                         \
  X(bom_contradicts_encoding, error, "riga 1: il documento comincia con il BOM di UTF-8 ma dichiara la codifica '%s'") \
  X(invalid_xml, error, "invalid XML")                                                                               \
  X(structure_broken_at, error, "riga %ld, colonna %ld: %s")                                                         \
  /* Why the document's structure is broken (the reason of structure_broken_at). */                                  \
  X(structure_missing_attribute, note, "%s senza l'attributo '%s'")                                                  \
  X(structure_nested_section, note, "%s in una sezione %s dentro un'altra")                                          \
  X(structure_outside, note, "%s fuori da %s")                                                                       \
  X(structure_wrong_level, note, "%s in un documento di livello %d")                                                 \
  X(structure_inside_another, note, "%s dentro un altro %s")                                                         \
  X(structure_bad_part, note, "%s con 'parte' non nel formato HH:MM")                                                \
  X(structure_not_root, note, "%s al posto di OrxXml")                                                               \
  X(structure_unknown_level, note, "livello '%s' sconosciuto")                                                       \
  X(structure_refused_by_database, note, "%s rifiutato dal database")                                                \
  /* The problem of a report row about the document: the load stopped, a section discarded, an item not stored, a value replaced. */ \
  X(row_database_error, note, "errore del DB: %s")                                                                   \
  X(row_invalid_document, note, "documento non valido: %s")                                                          \
  X(row_section_discarded, note, "sezione scartata: il caricamento si è fermato alla riga %ld (%s); il documento da lì in poi non è stato letto") \
  X(row_section_after_unfinished, note, "Trt dopo una Trt senza Geom")                                               \
  X(row_route_holding_route, note, "Itn con un altro Itn dentro")                                                    \
  X(row_route_in_route, note, "Itn dentro un altro Itn")                                                             \
  X(row_route_section_level, note, "ItnTrt in un documento di livello 1")                                            \
  X(row_route_section_outside, note, "ItnTrt fuori da un Itn")                                                       \
  X(row_std_trip_in_std_trip, note, "CorsaStd dentro un'altra CorsaStd")                                             \
  X(row_std_trip_outside, note, "CorsaStd fuori da un Itn")                                                          \
  X(row_std_trip_stop_outside, note, "StdFmt fuori da una CorsaStd (o in una CorsaStd di id negativo)")              \
  X(row_outside_lot, note, "fuori da un Lotto")                                                                      \
  X(row_route_without_line, note, "Itn di livello 1 senza Geom")                                                     \
  X(row_section_without_line, note, "Trt senza Geom")                                                                \
  X(row_sales_point_replaced, note, "sostituita dalla rivendita con lo stesso codice alla riga %ld")                 \
  X(row_not_an_integer, note, "'%s' non è un numero intero: sostituito da %s")                                       \
  X(row_not_a_number, note, "'%s' non è un numero: sostituito da %s")                                                \
  X(row_out_of_range, note, "'%s' è fuori dall'intervallo della colonna: sostituito da %s")                          \
  X(row_no_such_date, note, "la data '%s' non esiste: sostituita da %s")                                             \
  X(row_not_a_time_one, note, "l'orario '%s' non è un'ora del giorno: sostituito da %d minuto")                      \
  X(row_not_a_time, note, "l'orario '%s' non è un'ora del giorno: sostituito da %d minuti")                          \
  /* The exports. */                                                                                                 \
  X(export_skipped, error, "esportazione %s non eseguita: il DB non è completo")                                     \
  X(netex_incomplete_database, error, "NeTEx: il DB non è completo, documento '%s' non scritto")                     \
  X(no_wgs84_transformation, error, "%s: trasformazione EPSG:3003 -> EPSG:4326 non disponibile")                     \
  X(stop_without_point, warning, "%s: fermata '%s' senza coordinate: esclusa con le sue corse")                      \
  X(stop_outside_italy, warning, "%s: fermata '%s' fuori dall'Italia (x=%.2f y=%.2f): esclusa con le sue corse")     \
  X(trips_skipped_for_stops, warning, "%s: %lld corse escluse perché servono fermate escluse")                       \
  X(bad_dates_skipped, warning, "%s: %lld date non valide di TPL_GIORNI escluse")                                    \
  X(trips_skipped_for_departure, warning, "%s: %lld corse escluse per un orario di partenza non valido")             \
  X(route_not_placeable, warning, "GTFS: percorso '%s' con coordinate non trasformabili: le sue corse senza shape")  \
  X(netex_lone_stop, warning, "NeTEx: corsa standard %lld con una sola fermata: esclusa con le sue corse")           \
  X(netex_not_valid, error, "NeTEx: il documento non sarebbe valido (%s): non scritto")                              \
  /* Why the NeTEx document would not be valid (the reason of netex_not_valid). */                                   \
  X(netex_text_unfit, note, "testo non rappresentabile in XML: '%s'")                                                \
  X(netex_duplicate_line, note, "due linee con l'id '%s'")                                                           \
  /* Why a file cannot be opened or written (the reason of cannot_open_because and of cannot_write_because). */      \
  X(reason_missing, note, "il file non esiste")                                                                      \
  X(reason_denied, note, "permesso negato")                                                                          \
  X(reason_directory, note, "è una cartella")                                                                        \
  X(reason_not_directory, note, "una parte del percorso non è una cartella")                                         \
  X(reason_disk_full, note, "disco pieno")                                                                           \
  X(reason_read_only, note, "file system di sola lettura")                                                           \
  X(reason_too_big, note, "file troppo grande")                                                                      \
  X(reason_io, note, "errore di lettura o scrittura sul disco")                                                      \
  X(reason_name_too_long, note, "nome troppo lungo")                                                                 \
  X(reason_link_loop, note, "troppi collegamenti simbolici")                                                         \
  X(reason_too_many_files, note, "troppi file aperti")                                                               \
  X(reason_no_memory, note, "memoria esaurita")                                                                      \
  X(reason_database_in_use, note, "il DB è in uso da un altro programma (di solito QGIS): chiudilo e riprova")       \
  X(reason_not_a_database, note, "non è un database")                                                                \
  X(reason_database_read_only, note, "il DB si può solo leggere")                                                    \
  X(reason_database_damaged, note, "il database è danneggiato")                                                      \
  X(reason_cannot_open, note, "il file non si può aprire")                                                           \
  X(reason_gdal_failed, note, "errore di GDAL")                                                                      \
  X(reason_no_gpkg_driver, note, "driver GPKG di GDAL non disponibile")                                              \
  /* What the service days need of the loaded tables (the reason of service_days_unmet). */                          \
  X(unmet_days_not_empty, note, "tpl_giorni non è vuota")                                                            \
  X(unmet_trip_ids, note, "tpl_corse ha id_corsa oltre 32 bit")                                                      \
  X(unmet_calendar_types, note, "tpl_calendario ha date o cadenze non di testo")                                     \
  X(unmet_period_types, note, "tpl_periodi ha date o cadenze non di testo, o corse o esclusioni non intere")         \
  /* A stage that did not complete, as the report's row says it when the stage said nothing. */                      \
  X(stage_setup_failed, note, "preparazione del DB non completata")                                                  \
  X(stage_route_lines_failed, note, "ricostruzione delle linee dei percorsi non completata")                         \
  X(stage_service_days_failed, note, "calcolo dei giorni di servizio non completato")                                \
  X(stage_layer_statistics_failed, note, "statistiche dei layer non aggiornate")                                     \
  X(stage_mark_failed, note, "segno di DB completo non scritto")                                                     \
  X(stage_database_held, note, "DB in uso da un altro processo")                                                     \
  X(stage_orxtxt_failed, note, "esportazione OrxTxt non completata")                                                 \
  X(stage_gtfs_failed, note, "esportazione GTFS non completata")                                                     \
  X(stage_netex_failed, note, "esportazione NeTEx non completata")                                                   \
  X(stage_qgis_project_failed, note, "progetto QGIS non scritto")                                                    \
  /* The status line's labels of the steps that are not a progress line. */                                          \
  X(label_checks, note, "controlli di plausibilità")                                                                 \
  X(label_layer_statistics, note, "statistiche dei layer")                                                           \
  X(label_packing, note, "compressione archivio %s")                                                                 \
  X(label_route_lines, note, "ricostruzione geometrie: percorsi")                                                    \
  X(label_service_days, note, "giorni di servizio: corse")                                                           \
  X(label_service_day_indexes, note, "giorni di servizio: creazione indici")                                         \
  /* The run's last line: the counts, then where the details are. */                                                 \
  X(run_summary, note, "riepilogo: %s%s, %s, %s, %s; %s")                                                            \
  X(count_refused, note, "%ld righe rifiutate")                                                                      \
  X(count_refused_one, note, "%ld riga rifiutata")                                                                   \
  X(count_not_stored, note, "%ld non caricate")                                                                      \
  X(count_not_stored_one, note, "%ld non caricata")                                                                  \
  X(count_replaced, note, "%ld valori sostituiti")                                                                   \
  X(count_replaced_one, note, "%ld valore sostituito")                                                               \
  X(count_warnings, note, "%ld avvisi")                                                                              \
  X(count_warnings_one, note, "%ld avviso")                                                                          \
  X(run_summary_load_stopped, note, "caricamento interrotto, ")                                                      \
  X(run_summary_details, note, "dettagli in '%s'")                                                                   \
  X(run_summary_hint, note, "per i dettagli usa -r FILE")                                                            \
  /* A run stopped by a signal: its one line, and what it leaves. */                                                 \
  X(interrupted, error, "esecuzione interrotta (%s): %s")                                                            \
  X(written_output, note, "%s '%s'")                                                                                 \
  X(left_nothing, note, "nessun file creato")                                                                        \
  X(left_incomplete_database, note, "il DB '%s' è incompleto: rilancia con --overwrite")                             \
  X(left_complete_database, note,                                                                                    \
    "il DB '%s' è completo, le esportazioni non terminate restano come prima: rifalle con -d '%s' senza -x")         \
  X(left_database_unchanged, note, "il DB '%s' non è cambiato, le esportazioni non terminate restano come prima")    \
  X(left_check, note, "controllo non terminato, nessun file lasciato")                                               \
  /* A line another library printed, shown as it printed it (SpatiaLite's failure of its metadata). */               \
  X(relayed, error, "%s")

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
  X(compare_many, "Confronto terminato: %ld differenze")                                                            \
  /* For people watching a terminal only: the time of each export, and of the whole run with what it wrote. */    \
  X(export_took, "\t%s scritto in %s")                                                                             \
  X(run_done, "Fatto in %s: %s")                                                                                    \
  /* A check that found nothing to say. */                                                                         \
  X(check_clean, "Controllo terminato: nessun problema trovato nel documento")

// The status line on a terminal: the pieces its lines are made of (a `%s`
// a number or a time as the Italian writes it, see progress.hpp), and the
// units of those times and sizes, which the lines for people on standard
// output use as well.
#define VETRIX_STATUS_TEXTS(X)                                                                                       \
  X(reading_document, "lettura documento: %s")                                                                     \
  X(of_total_bytes, " di %s (%lld%%)")                                                                             \
  X(rows_read, ", %s righe")                                                                                       \
  X(rows_read_one, ", %s riga")                                                                                    \
  X(time_left, ", ancora %s circa")                                                                                \
  X(step_done_of_total, "%s: %s di %s")                                                                            \
  X(records_written, "%s: %s record scritti")                                                                      \
  X(seconds, "%s s")                                                                                               \
  X(minutes, "%lld minuti")                                                                                        \
  X(minutes_one, "%lld minuto")                                                                                    \
  X(and_seconds, " e %lld s")                                                                                      \
  X(megabytes, "%s MB")

// The outputs' names, as the messages and the lines for people name them
// ("esportazione GTFS non eseguita", "rapporto 'r.csv'"), and the word that
// joins the last two of a list of them ("GTFS e NeTEx: ...").
#define VETRIX_OUTPUT_NAMES(X)                                                                                       \
  X(database, "DB")                                                                                                \
  X(report, "rapporto")                                                                                            \
  X(orxtxt, "OrxTxt")                                                                                              \
  X(gtfs, "GTFS")                                                                                                  \
  X(netex, "NeTEx")                                                                                                \
  X(qgis_project, "progetto QGIS")                                                                                 \
  X(last_joined_by, " e ")

// The problem report's effects (the column `effetto`): those of the rows
// about the document, the stages and the exports, then those of the
// summary rows and of the one row of a document without problems.
#define VETRIX_REPORT_EFFECTS(X)                                                                                     \
  X(row_refused, "riga rifiutata")                   /* the database refused the row */                             \
  X(row_not_stored, "riga non caricata")             /* the item reached no table for another reason */            \
  X(section_discarded, "sezione scartata")           /* the load stopped inside the section: none of it stored */  \
  X(load_stopped, "caricamento interrotto")          /* the load ended here */                                      \
  X(stage_failed, "fase non completata")             /* a derived stage or an export did not complete */           \
  X(document_unreadable, "documento illeggibile")    /* the document could not be read to its end */               \
  X(value_replaced, "valore sostituito")             /* a malformed value was stored as another */                 \
  X(warning, "avviso")                               /* a plausibility check found what cannot be right */         \
  X(left_out, "escluso dall'esportazione")           /* an export left the item out of what it wrote */            \
  X(summary, "riepilogo")                            /* a summary row: what got into a table */                    \
  X(none, "nessuno")                                 /* the row of a document without problems */

// The problem report's columns, in order (its CSV header; the last three
// hold the figures of a summary row, and with the table the summary sheet's
// columns).
#define VETRIX_REPORT_COLUMNS(X)                                                                                     \
  X(line, "riga")                                                                                                  \
  X(column, "colonna")                                                                                             \
  X(element, "elemento")                                                                                           \
  X(key, "chiave")                                                                                                 \
  X(table, "tabella")                                                                                              \
  X(code, "codice")                                                                                                \
  X(problem, "problema")                                                                                           \
  X(effect, "effetto")                                                                                             \
  X(x, "x")                                                                                                        \
  X(y, "y")                                                                                                        \
  X(longitude, "longitudine")                                                                                      \
  X(latitude, "latitudine")                                                                                        \
  X(stored, "caricate")                                                                                            \
  X(refused, "rifiutate")                                                                                          \
  X(not_stored, "non_caricate")

// The problem report's own rows: each its name, its stable code (the column
// `codice`; empty where the row takes the code of its table, below) and its
// text (the column `problema`, a printf format; SQLite's printf for the
// plausibility checks, whose queries are handed the text as a parameter).
#define VETRIX_REPORT_ROWS(X)                                                                                        \
  /* The one row of a document without problems; the summary row of each table, its counts in words. */            \
  X(no_problem, "nessun_problema", "nessun problema trovato nel documento")                                        \
  X(summary, "riepilogo", "righe: %s, %s, %s")                                                                     \
  X(summary_stored, "", "%ld caricate")                                                                            \
  X(summary_stored_one, "", "%ld caricata")                                                                        \
  X(summary_refused, "", "%ld rifiutate")                                                                          \
  X(summary_refused_one, "", "%ld rifiutata")                                                                      \
  X(summary_not_stored, "", "%ld non caricate")                                                                    \
  X(summary_not_stored_one, "", "%ld non caricata")                                                                \
  /* Why the database refused a row: the parent it names is unknown (the noun of the parent's table, the values), */ \
  /* it repeats a stored row's key, or the engine refused a value. */                                               \
  X(refused_unknown, "", "%s %s sconosciuta")                                                                      \
  X(refused_unknown_masculine, "", "%s %s sconosciuto")                                                            \
  X(refused_unknown_table, "riferimento_sconosciuto", "riferimento %s a %s sconosciuto")                           \
  X(refused_some_reference, "riferimento_sconosciuto", "riga rifiutata dal DB: un riferimento è sconosciuto")     \
  X(refused_repeated, "chiave_ripetuta", "%s %s ripetuta: ripete una riga già caricata con la stessa chiave")      \
  X(refused_repeated_masculine, "chiave_ripetuta",                                                                 \
    "%s %s ripetuto: ripete una riga già caricata con la stessa chiave")                                           \
  X(refused_repeated_key, "chiave_ripetuta", "%s ripetuta: la sua chiave è già di un'altra riga")                  \
  X(refused_repeated_row, "chiave_ripetuta", "riga ripetuta: la sua chiave è già di un'altra riga")                \
  X(refused_value, "valore_rifiutato", "riga rifiutata dal DB: %s")                                                \
  /* The plausibility checks, in the order they run. */                                                             \
  X(check_far_from_route, "lontana_dal_percorso", "fermata a %.0f m dalla linea del percorso %s che la serve")     \
  X(check_too_fast, "velocita", "%.0f m dalla fermata precedente in %lld minuti: più di %.0f km/h")                \
  X(check_too_fast_one, "velocita", "%.0f m dalla fermata precedente in %lld minuto: più di %.0f km/h")            \
  X(check_backwards, "tempo_a_ritroso",                                                                            \
    "arrivo al minuto %lld, prima della partenza dalla fermata precedente al minuto %lld")                         \
  X(check_section_gap, "buco_tra_tratte", "buco di %.1f m dopo la tratta precedente")                              \
  X(check_no_service_day, "corsa_senza_giorni", "corsa senza giorni di servizio")                                  \
  X(check_outside_validity, "periodo_fuori_validita",                                                              \
    "periodo dal %s al %s fuori dalla validità del piano, dal %s al %s")                                           \
  X(check_point_zero, "punto_zero", "fermata in POINT(0 0)")                                                       \
  X(check_outside_italy, "fuori_italia", "fermata in POINT(%.2f %.2f), fuori dall'Italia")                         \
  X(check_twin_trip, "corsa_doppia", "stessa linea, corsa standard e partenza della corsa %lld in un giorno comune")

// The codes (the report's column `codice`) of the rows whose problem is a
// message of standard error or one of its reasons: an item the reader or a
// loader did not store or stored with another value, the load or a stage
// that stopped, what an export left out.
#define VETRIX_REPORT_CODES(X)                                                                                       \
  /* Items of the document not stored, or stored with a value replaced. */                                          \
  X(out_of_place, "elemento_fuori_posto")                                                                          \
  X(out_of_level, "elemento_fuori_livello")                                                                        \
  X(without_line, "senza_geom")                                                                                    \
  X(sales_point_replaced, "rivendita_sostituita")                                                                  \
  X(not_a_number, "numero_non_valido")                                                                             \
  X(out_of_range, "numero_fuori_intervallo")                                                                       \
  X(not_a_time, "orario_non_valido")                                                                               \
  X(no_such_date, "data_inesistente")                                                                              \
  /* The load that stopped, and why. */                                                                             \
  X(database_error, "errore_del_db")                                                                               \
  X(structure_broken, "struttura_non_valida")                                                                      \
  X(section_discarded, "sezione_scartata")                                                                         \
  X(document_unreadable, "documento_illeggibile")                                                                  \
  X(bom_contradicted, "bom_contraddittorio")                                                                       \
  X(xml_malformed, "xml_malformato")                                                                               \
  /* A stage or an export that did not complete, or was not run. */                                                 \
  X(stage_failed, "fase_non_completata")                                                                           \
  X(export_skipped, "esportazione_non_eseguita")                                                                   \
  /* What the published feeds left out. */                                                                          \
  X(stop_without_point, "esclusa_senza_coordinate")                                                                \
  X(stop_outside_italy, "esclusa_fuori_italia")                                                                    \
  X(trips_left_out, "corse_escluse")                                                                               \
  X(trips_left_out_departure, "corse_escluse_partenza")                                                            \
  X(dates_left_out, "date_escluse")                                                                                \
  X(route_without_shape, "percorso_senza_shape")                                                                   \
  X(lone_stop_standard_trip, "corsa_standard_una_fermata")

// The tables whose rows a refusal names: the noun of one row, its gender
// (the adjective's ending, the refused_*_masculine texts) and the code of a
// row that names one unknown.
#define VETRIX_TABLE_NOUNS(X)                                                                                        \
  X(tpl_fermate, "fermata", feminine, "fermata_sconosciuta")                                                       \
  X(tpl_rivendite, "rivendita", feminine, "rivendita_sconosciuta")                                                 \
  X(tpl_cadenze, "cadenza", feminine, "cadenza_sconosciuta")                                                       \
  X(tpl_calendario, "data di calendario", feminine, "data_sconosciuta")                                            \
  X(tpl_tratte, "tratta", feminine, "tratta_sconosciuta")                                                          \
  X(tpl_percorsi, "percorso", masculine, "percorso_sconosciuto")                                                   \
  X(tpl_percorsi_tratte, "tratta del percorso", feminine, "tratta_sconosciuta")                                    \
  X(tpl_corse_standard, "corsa standard", feminine, "corsa_standard_sconosciuta")                                  \
  X(tpl_corse_standard_orari, "fermata della corsa standard", feminine, "fermata_sconosciuta")                     \
  X(tpl_corse, "corsa", feminine, "corsa_sconosciuta")                                                             \
  X(tpl_periodi, "periodo", masculine, "periodo_sconosciuto")                                                      \
  X(tpl_linee_standard, "linea", feminine, "linea_sconosciuta")                                                    \
  X(tpl_linee_aziendali, "linea aziendale", feminine, "linea_aziendale_sconosciuta")                               \
  X(tpl_aziende, "azienda", feminine, "azienda_sconosciuta")                                                       \
  X(tpl_enti, "ente", masculine, "ente_sconosciuto")                                                               \
  X(tpl_lotti, "lotto", masculine, "lotto_sconosciuto")                                                            \
  X(tpl_comunicazione, "intestazione", feminine, "intestazione_sconosciuta")

// The report page's own words (a `%s` the code of what a tooltip names):
// its kind (in the comment after the doctype, and in the workbook's title
// after "vetrix: "), its title and headings, the filters' choices, the
// tooltips of the network drawn, and the count of the rows shown.
#define VETRIX_PAGE_TEXTS(X)                                                                                         \
  X(report_kind, "rapporto dei problemi")                                                                          \
  X(report_title, "Rapporto dei problemi")                                                                         \
  X(rows_heading, "Problemi")                                                                                      \
  X(summary_heading, "Riepilogo per tavola")                                                                       \
  X(row_number, "n.")                                                                                              \
  X(filter_all, "tutti")                                                                                           \
  X(filter_empty, "(vuoto)")                                                                                       \
  X(section_tooltip, "tratta %s")                                                                                  \
  X(route_tooltip, "percorso %s")                                                                                  \
  X(sales_point_tooltip, "rivendita %s")                                                                           \
  X(stop_tooltip, "fermata %s")                                                                                    \
  X(rows_shown_of, " di ")

// What the program writes into a published document of its own words (a
// `%s` a text of the plan or a number): the NeTEx document's description of
// the plan, and the name and description of a route's variant.
#define VETRIX_WRITTEN_TEXTS(X)                                                                                      \
  X(netex_plan_description, "Programma di esercizio %s di %s")                                                     \
  X(netex_variant_name, "%s (variante %s di %s)")                                                                  \
  X(netex_variant_description, "da %s a %s, %s fermate")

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
    "-r or --report-path file   path del rapporto: CSV, .xlsx, .html o .gpkg [output]\n"
    "                           (uno per forma, anche insieme)\n"
    "   --no-progress           nessuna riga di avanzamento sul terminale\n"
    "\nse si desidera un progetto QGIS del DB, con stili e relazioni:\n"
    "   --qgis-project file     path del progetto QGIS .qgz [output]\n"
    "\nse si desidera solo controllare il documento (DB temporaneo, poi cancellato):\n"
    "   --check                 carica e controlla, scrive solo rapporto e riepilogo\n"
    "\nse si desidera sapere cosa cambia tra due consegne (due DB completi):\n"
    "   --compare OLD NEW       confronta i due DB, riepilogo e rapporto (-r, ogni forma)\n"
    "   --compare-metres N      metri oltre i quali fermate e linee sono spostate (1)\n"
    "   --compare-week DATA     un giorno GG/MM/AAAA della settimana delle corse per giorno\n"
    "\nse si desidera esportare un DB completo senza convertire di nuovo:\n"
    "-d DB senza -x, con -t, -g, -n o --qgis-project (il DB resta com'è)\n"
    "\n   --version               stampa la versione del programma\n"
    "\nstato di uscita: 0 tutto eseguito, 1 una fase non completata,\n"
    "255 argomenti errati o file non apribili, 128+N interrotto dal segnale N\n"
    "(130 SIGINT, 143 SIGTERM, 129 SIGHUP); con --check: 0 nessun problema,\n"
    "1 documento non caricato, 2 solo avvisi, 3 righe rifiutate o non caricate\n"
    "o valori sostituiti; con --compare: 0 nessuna differenza,\n"
    "3 i due DB sono diversi\n";

// The comparison of two deliveries: the words of its report (its rows, the
// sheets, the page), each its name and its text (a printf format). A text
// used in a query is made an SQL expression with each `%s` an expression of
// the query (compare::sql_text); a pair `_one` / plain is the singular and
// the plural of a count.
#define VETRIX_COMPARE_TEXTS(X)                                                                                      \
  /* The report's columns, in order: the CSV's header, the sheets' and the layers' columns. */                       \
  X(column_kind, "tipo")                                                                                             \
  X(column_code, "codice")                                                                                           \
  X(column_change, "modifica")                                                                                       \
  X(column_field, "campo")                                                                                           \
  X(column_before, "prima")                                                                                          \
  X(column_after, "dopo")                                                                                            \
  X(column_detail, "dettaglio")                                                                                      \
  X(column_line, "linea")                                                                                            \
  /* The kinds of thing compared (`tipo`), in the report's order. */                                                 \
  X(kind_header, "intestazione")                                                                                     \
  X(kind_lot, "lotto")                                                                                               \
  X(kind_stop, "fermata")                                                                                            \
  X(kind_sales_point, "rivendita")                                                                                   \
  X(kind_section, "tratta")                                                                                          \
  X(kind_route, "percorso")                                                                                          \
  X(kind_line, "linea")                                                                                              \
  X(kind_company_line, "linea aziendale")                                                                            \
  X(kind_standard_trip, "corsa standard")                                                                            \
  X(kind_trip, "corsa")                                                                                              \
  X(kind_service_days, "giorni di servizio")                                                                         \
  X(kind_trips_per_day, "corse per giorno")                                                                          \
  /* The kinds of change (`modifica`). */                                                                            \
  X(change_added, "aggiunta")                                                                                        \
  X(change_removed, "rimozione")                                                                                     \
  X(change_moved, "spostamento")                                                                                     \
  X(change_renamed, "cambio nome")                                                                                   \
  X(change_changed, "modifica")                                                                                      \
  X(change_geometry, "geometria")                                                                                    \
  X(change_stops, "fermate")                                                                                         \
  X(change_timetable, "orario")                                                                                      \
  X(change_days_added, "giorni aggiunti")                                                                            \
  X(change_days_removed, "giorni rimossi")                                                                           \
  /* The compared fields (`campo`) that are no column of the plan. */                                                \
  X(field_stops, "fermate")                                                                                          \
  X(field_minutes, "minuti")                                                                                         \
  X(field_week, "settimana dal %s")                                                                                  \
  X(field_standard_line, "linea_standard")                                                                           \
  X(field_periods, "periodi")                                                                                        \
  /* The summary (its rows' `tipo`, its sheet), its row when nothing differs, the lines most affected. */            \
  X(summary, "riepilogo")                                                                                            \
  X(no_difference, "nessuna differenza")                                                                             \
  X(most_affected, "linee più toccate")                                                                              \
  /* The code of a standard line, and what an added or removed thing says of itself (in SQL). */                     \
  X(line_code, "%s (ente %s)")                                                                                       \
  X(section_detail, "%s – %s")                                                                                       \
  X(company_line_detail, "linea %s (ente %s)")                                                                       \
  X(standard_trip_detail, "percorso %s, %s min")                                                                     \
  X(trip_detail, "linea %s, partenza %s, corsa standard %s, %s")                                                     \
  X(trip_days_one, "1 giorno")                                                                                       \
  X(trip_days, "%s giorni")                                                                                          \
  /* A trip's period, and one of exclusion (in SQL). */                                                              \
  X(period, "%s–%s %s")                                                                                              \
  X(period_excluded, "escluso %s")                                                                                   \
  /* Where a point is, how far it moved; a line's shape, how far it moved (SQL's printf). */                         \
  X(point_at, "%.2f %.2f")                                                                                           \
  X(moved_by, "%.1f m")                                                                                              \
  X(line_shape, "%d vertici, %.1f m")                                                                                \
  X(line_moved_by, "scarto massimo %.1f m")                                                                          \
  /* A changed stop sequence. */                                                                                     \
  X(stops_in, "entrano: %s")                                                                                         \
  X(stops_out, "escono: %s")                                                                                         \
  X(stops_in_and_out, "%s; %s")                                                                                      \
  X(stops_reordered, "stesse fermate in altro ordine")                                                               \
  /* A standard trip's shifted timetable: how many stops, by how much, from where to where, which. */                \
  X(timetable_shift, "%s, %s, %s: %s")                                                                               \
  X(shifted_stops_one, "%ld fermata")                                                                                \
  X(shifted_stops, "%ld fermate")                                                                                    \
  X(shift_by, "%s min")                                                                                              \
  X(shift_between, "da %s a %s min")                                                                                 \
  X(shift_at, "alla fermata %s")                                                                                     \
  X(shift_from_to, "dalla fermata %s alla %s")                                                                       \
  X(shifted_stop, "%s %s")                                                                                           \
  /* The weekdays, Monday first, and all seven. */                                                                   \
  X(monday, "lun")                                                                                                   \
  X(tuesday, "mar")                                                                                                  \
  X(wednesday, "mer")                                                                                                \
  X(thursday, "gio")                                                                                                 \
  X(friday, "ven")                                                                                                   \
  X(saturday, "sab")                                                                                                 \
  X(sunday, "dom")                                                                                                   \
  X(every_day, "tutti i giorni")                                                                                     \
  /* A run of service days added or removed: one date, or a range with its weekdays; then how many. */               \
  X(days_on, "il %s (%s): %s")                                                                                       \
  X(days_from_to, "dal %s al %s, %s: %s")                                                                            \
  X(days_added_one, "aggiunto %ld giorno")                                                                           \
  X(days_added, "aggiunti %ld giorni")                                                                               \
  X(days_removed_one, "rimosso %ld giorno")                                                                          \
  X(days_removed, "rimossi %ld giorni")                                                                              \
  /* The trips of one weekday, and how they changed. */                                                              \
  X(day_trips, "%s %ld")                                                                                             \
  X(day_trips_changed, "%s %ld → %ld")                                                                               \
  /* The page and the workbook: the mark that tells a comparison's from other files, the title, the headings, */     \
  /* the sheet (and table, and layers) of the changes. */                                                            \
  X(report_kind, "confronto di due consegne")                                                                        \
  X(page_title, "Confronto di due consegne")                                                                         \
  X(summary_heading, "Riepilogo")                                                                                    \
  X(changes_heading, "Modifiche")                                                                                    \
  X(changes_sheet, "modifiche")

// The lists but the messages', by name: their texts (and the report rows' codes).
#define VETRIX_TEXT_NAME(name, ...) name,
#define VETRIX_TEXT_OF(name, text, ...) text,
#define VETRIX_ROW_TEXT(name, code, text) text,
#define VETRIX_ROW_CODE(name, code, text) code,
// A list's names as `Enum`, its texts as `texts` and text_of(Enum).
#define VETRIX_TEXT_LIST(Enum, texts, LIST, TEXT)                                            \
  enum class Enum : unsigned char { LIST(VETRIX_TEXT_NAME) };                                \
  inline constexpr const char* texts[] = {LIST(TEXT)};                                       \
  constexpr const char* text_of(Enum id) { return texts[static_cast<unsigned>(id)]; }

// The comparison's words, by name, and their texts.
VETRIX_TEXT_LIST(CompareText, kCompareTexts, VETRIX_COMPARE_TEXTS, VETRIX_TEXT_OF)

// The message names, in catalogue order.
enum class Id : unsigned char {
#define VETRIX_MESSAGE_ID(name, severity, text) name,
  VETRIX_ERROR_MESSAGES(VETRIX_MESSAGE_ID)
#undef VETRIX_MESSAGE_ID
};

// The texts, indexed by Id.
inline constexpr const char* kTexts[] = {
#define VETRIX_MESSAGE_TEXT(name, severity, text) text,
    VETRIX_ERROR_MESSAGES(VETRIX_MESSAGE_TEXT)
#undef VETRIX_MESSAGE_TEXT
};

inline constexpr unsigned kMessageCount = sizeof kTexts / sizeof kTexts[0];

// The names, indexed by Id (for tests and the catalogue's own checks).
inline constexpr const char* kNames[] = {
#define VETRIX_MESSAGE_NAME(name, severity, text) #name,
    VETRIX_ERROR_MESSAGES(VETRIX_MESSAGE_NAME)
#undef VETRIX_MESSAGE_NAME
};

constexpr const char* text_of(Id id) { return kTexts[static_cast<unsigned>(id)]; }

// How grave a message is.
enum class Severity : unsigned char { error, warning, note };

// The severities, indexed by Id.
inline constexpr Severity kSeverities[] = {
#define VETRIX_MESSAGE_SEVERITY(name, severity, text) Severity::severity,
    VETRIX_ERROR_MESSAGES(VETRIX_MESSAGE_SEVERITY)
#undef VETRIX_MESSAGE_SEVERITY
};

constexpr Severity severity_of(Id id) { return kSeverities[static_cast<unsigned>(id)]; }

// The standard-output lines, by name, and their texts.
VETRIX_TEXT_LIST(Line, kLineTexts, VETRIX_OUTPUT_LINES, VETRIX_TEXT_OF)

// The other lists.
VETRIX_TEXT_LIST(Status, kStatusTexts, VETRIX_STATUS_TEXTS, VETRIX_TEXT_OF)
VETRIX_TEXT_LIST(OutputName, kOutputNames, VETRIX_OUTPUT_NAMES, VETRIX_TEXT_OF)
VETRIX_TEXT_LIST(Effect, kEffectTexts, VETRIX_REPORT_EFFECTS, VETRIX_TEXT_OF)
VETRIX_TEXT_LIST(Problem, kProblemTexts, VETRIX_REPORT_ROWS, VETRIX_ROW_TEXT)
VETRIX_TEXT_LIST(PageText, kPageTexts, VETRIX_PAGE_TEXTS, VETRIX_TEXT_OF)
VETRIX_TEXT_LIST(Written, kWrittenTexts, VETRIX_WRITTEN_TEXTS, VETRIX_TEXT_OF)

VETRIX_TEXT_LIST(ReportColumn, kReportColumns, VETRIX_REPORT_COLUMNS, VETRIX_TEXT_OF)
VETRIX_TEXT_LIST(Code, kReportCodes, VETRIX_REPORT_CODES, VETRIX_TEXT_OF)
inline constexpr const char* kProblemCodes[] = {VETRIX_REPORT_ROWS(VETRIX_ROW_CODE)};
constexpr const char* code_of(Problem id) { return kProblemCodes[static_cast<unsigned>(id)]; }
constexpr const char* code_of(Code id) { return text_of(id); }

enum class Gender : unsigned char { feminine, masculine };
struct TableNoun {
  const char* table;
  const char* noun;
  Gender gender;
  const char* unknown_code;
};
inline constexpr TableNoun kTableNouns[] = {
#define VETRIX_TABLE_NOUN(table, noun, gender, code) {#table, noun, Gender::gender, code},
    VETRIX_TABLE_NOUNS(VETRIX_TABLE_NOUN)
#undef VETRIX_TABLE_NOUN
};

#undef VETRIX_TEXT_LIST
#undef VETRIX_TEXT_NAME
#undef VETRIX_TEXT_OF
#undef VETRIX_ROW_TEXT
#undef VETRIX_ROW_CODE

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

// Whether every conversion of the format is a `%s` (a text that takes its
// arguments as pieces of text, whatever bytes they hold).
constexpr bool only_texts(const char* format) {
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%' || p[1] == 's') {
      ++p;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace vetrix::diag
