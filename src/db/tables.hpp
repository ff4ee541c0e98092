// The converter's tables, each described once: its name, its columns with
// their types and keys, its composite primary key, its foreign keys and its
// indexes. The schema's statements, the loaders' INSERTs and the positions of
// their parameters, the problem report's table list and the layer statistics
// are all made from these descriptions, so that a column added to a table is
// one line here (and the attribute or value that fills it).
//
// The descriptions are constants: a parameter position is looked up by column
// name when the program is compiled (`param`), and a name that is not a
// column of the table does not compile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vetrix::db {

// A column's declared type, as the CREATE TABLE writes it; the geometry
// types are SpatiaLite geometry columns (SRID 3003, XY), added after the
// table with their spatial index.
enum class Type : std::uint8_t { integer, text, real, datetime, timestamp, point, linestring };

// What the column declaration says beyond its type.
enum class Constraint : std::uint8_t {
  none,         // nullable
  not_null,     // NOT NULL
  primary_key,  // NOT NULL PRIMARY KEY: the table's key on its own
};

struct Column {
  const char* name = nullptr;
  Type type = Type::integer;
  Constraint constraint = Constraint::none;
};

// A named table constraint over a column list ("a, b"): the composite
// primary key, or a foreign key into `table` (`references` its columns).
struct Key {
  const char* name = nullptr;
  const char* columns = nullptr;
  const char* table = nullptr;
  const char* references = nullptr;
};

struct Index {
  const char* name = nullptr;
  const char* columns = nullptr;
};

constexpr int kMaxColumns = 10;
constexpr int kMaxForeignKeys = 5;
constexpr int kMaxIndexes = 5;

// Reached only when a column name is not in the table: not a constant
// expression, so such a lookup at compile time fails to compile.
int unknown_column(const char* name);

struct Table {
  const char* name;
  Column columns[kMaxColumns];  // in the table's order, a geometry column last
  Key primary_key;              // composite key (a single-column key is the column's constraint)
  Key foreign_keys[kMaxForeignKeys];
  Index indexes[kMaxIndexes];

  constexpr int column_count() const {
    int n = 0;
    while (n < kMaxColumns && columns[n].name) ++n;
    return n;
  }

  // The statement parameter of `column` in the table's INSERT (insert_sql):
  // its position among the columns, from 1.
  constexpr int param(const char* column) const {
    for (int k = 0; k < column_count(); ++k)
      if (same(columns[k].name, column)) return k + 1;
    return unknown_column(column);
  }

  // The geometry column, or null when the table has none.
  constexpr const Column* geometry() const {
    for (int k = 0; k < column_count(); ++k)
      if (columns[k].type == Type::point || columns[k].type == Type::linestring) return &columns[k];
    return nullptr;
  }

 private:
  static constexpr bool same(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
  }
};

namespace tables {

using T = Type;
using C = Constraint;
constexpr C kNotNull = C::not_null;
constexpr C kKey = C::primary_key;

// The registries the reference seeds fill.
inline constexpr Table kCompanies{"tpl_aziende",
                                  {{"id_azienda", T::integer, kKey},
                                   {"denominazione", T::text, kNotNull},
                                   {"scarl", T::integer, kNotNull},
                                   {"obsoleta", T::integer, kNotNull},
                                   {"nome_breve", T::text}},
                                  {},
                                  {},
                                  {}};
inline constexpr Table kPublicBodies{"tpl_enti",
                                     {{"id_ente", T::integer, kKey},
                                      {"denominazione", T::text, kNotNull},
                                      {"obsoleto", T::integer, kNotNull}},
                                     {},
                                     {},
                                     {}};
inline constexpr Table kLots{
    "tpl_lotti", {{"id_lotto", T::integer, kKey}, {"denominazione", T::text, kNotNull}}, {}, {}, {}};

// The communication header: one row, its lot set when the Lotto begins.
inline constexpr Table kHeader{"tpl_comunicazione",
                               {{"id_azienda", T::integer, kNotNull},
                                {"id_lotto", T::integer, kNotNull},
                                {"mittente", T::text, kNotNull},
                                {"data_inizio", T::datetime, kNotNull},
                                {"data_fine", T::datetime, kNotNull},
                                {"tipo", T::text, kNotNull},
                                {"livello", T::text, kNotNull},
                                {"data_ricezione", T::timestamp, kNotNull},
                                {"nro_protocollo", T::integer, kNotNull}},
                               {},
                               {{"fk_comunicazione_lotto", "id_lotto", "tpl_lotti", "id_lotto"},
                                {"fk_comunicazione_azienda", "id_azienda", "tpl_aziende", "id_azienda"}},
                               {}};

inline constexpr Table kCadences{
    "tpl_cadenze", {{"cadenza", T::text, kKey}, {"denominazione", T::text, kNotNull}}, {}, {}, {}};

inline constexpr Table kCalendar{"tpl_calendario",
                                 {{"data", T::datetime, kNotNull}, {"cadenza", T::text, kNotNull}, {"note", T::text}},
                                 {"pk_calendario", "data, cadenza"},
                                 {{"fk_calendario_cadenza", "cadenza", "tpl_cadenze", "cadenza"}},
                                 {{"idx_calendario_cadenza", "cadenza"}}};

inline constexpr Table kSalesPoints{"tpl_rivendite",
                                    {{"codice_rivendita", T::text, kKey},
                                     {"denominazione", T::text, kNotNull},
                                     {"ragione_sociale", T::text},
                                     {"ubicazione", T::text},
                                     {"chiusura", T::text},
                                     {"geometry", T::point}},
                                    {},
                                    {},
                                    {}};

inline constexpr Table kStops{"tpl_fermate",
                              {{"codice_fermata", T::text, kKey},
                               {"denominazione", T::text, kNotNull},
                               {"ubicazione", T::text},
                               {"geometry", T::point}},
                              {},
                              {},
                              {}};

inline constexpr Table kRoadSections{
    "tpl_tratte",
    {{"id_tratta", T::integer, kKey},
     {"codice_fermata_inizio", T::text, kNotNull},
     {"codice_fermata_fine", T::text, kNotNull},
     {"lunghezza_metri", T::real, kNotNull},
     {"geometry", T::linestring}},
    {},
    {{"fk_tratte_inizio", "codice_fermata_inizio", "tpl_fermate", "codice_fermata"},
     {"fk_tratte_fine", "codice_fermata_fine", "tpl_fermate", "codice_fermata"}},
    {{"idx_tratte_inizio", "codice_fermata_inizio"}, {"idx_tratte_fine", "codice_fermata_fine"}}};

inline constexpr Table kRoutes{"tpl_percorsi",
                               {{"codice_percorso", T::text, kKey},
                                {"denominazione", T::text},
                                {"lunghezza_metri", T::real, kNotNull},
                                {"geometry", T::linestring}},
                               {},
                               {},
                               {}};

inline constexpr Table kRouteRoadSections{
    "tpl_percorsi_tratte",
    {{"codice_percorso", T::text, kNotNull}, {"sub", T::integer, kNotNull}, {"id_tratta", T::integer, kNotNull}},
    {"pk_percorsi_tratte", "codice_percorso, sub"},
    {{"fk_percorsitratte_percorso", "codice_percorso", "tpl_percorsi", "codice_percorso"},
     {"fk_percorsitratta_tratta", "id_tratta", "tpl_tratte", "id_tratta"}},
    {{"idx_percorsitratte_tratta", "id_tratta"}}};

inline constexpr Table kStdTrips{
    "tpl_corse_standard",
    {{"id_corsa_standard", T::integer, kKey},
     {"codice_percorso", T::text, kNotNull},
     {"durata_minuti", T::integer, kNotNull}},
    {},
    {{"fk_corsestandard_percorso", "codice_percorso", "tpl_percorsi", "codice_percorso"}},
    {{"idx_corsestandard_percorso", "codice_percorso"}}};

inline constexpr Table kStdTripTimes{
    "tpl_corse_standard_orari",
    {{"id_corsa_standard", T::integer, kNotNull},
     {"sub", T::integer, kNotNull},
     {"progressiva_metri", T::real, kNotNull},
     {"codice_fermata", T::text, kNotNull},
     {"arrivo_minuti", T::integer, kNotNull},
     {"partenza_minuti", T::integer, kNotNull},
     {"fermata_primaria", T::integer, kNotNull},
     {"fermata_facoltativa", T::integer, kNotNull},
     {"non_effettua_fermata", T::integer, kNotNull}},
    {"pk_corse_standard_orari", "id_corsa_standard, sub"},
    {{"fk_corsestandardorari_corsastandard", "id_corsa_standard", "tpl_corse_standard", "id_corsa_standard"},
     {"fk_corsestandardorari_fermata", "codice_fermata", "tpl_fermate", "codice_fermata"}},
    {{"idx_corsestandardorari_fermata", "codice_fermata"}}};

inline constexpr Table kStdLines{"tpl_linee_standard",
                                 {{"sigla_linea", T::text, kNotNull},
                                  {"id_ente", T::integer, kNotNull},
                                  {"denominazione", T::text, kNotNull},
                                  {"descrizione_percorso", T::text, kNotNull}},
                                 {"pk_linee_standard", "sigla_linea, id_ente"},
                                 {{"fk_linee_standard_ente", "id_ente", "tpl_enti", "id_ente"}},
                                 {{"idx_linee_standard_ente", "id_ente"}}};

inline constexpr Table kCompanyLines{
    "tpl_linee_aziendali",
    {{"codice_linea_aziendale", T::text, kKey}, {"sigla_linea", T::text, kNotNull}, {"id_ente", T::integer, kNotNull}},
    {},
    {{"fk_linee_aziendali_linea", "sigla_linea, id_ente", "tpl_linee_standard", "sigla_linea, id_ente"}},
    {{"idx_linee_aziendali_linea", "sigla_linea, id_ente"}}};

inline constexpr Table kTrips{
    "tpl_corse",
    {{"id_corsa", T::integer, kKey},
     {"safe_id", T::integer, kNotNull},
     {"codice_corsa_aziendale", T::text},
     {"codice_linea_aziendale", T::text, kNotNull},
     {"verso", T::text, kNotNull},
     {"id_corsa_standard", T::integer, kNotNull},
     {"partenza_minuti", T::integer, kNotNull},
     {"id_azienda_gestione", T::integer, kNotNull},
     {"id_azienda_subappalto", T::integer, kNotNull},
     {"id_ente", T::integer, kNotNull}},
    {},
    {{"fk_corse_linea", "codice_linea_aziendale", "tpl_linee_aziendali", "codice_linea_aziendale"},
     {"fk_corse_corsa_standard", "id_corsa_standard", "tpl_corse_standard", "id_corsa_standard"},
     {"fk_corse_azienda_gestione", "id_azienda_gestione", "tpl_aziende", "id_azienda"},
     {"fk_corse_azienda_subappalto", "id_azienda_subappalto", "tpl_aziende", "id_azienda"},
     {"fk_corse_ente", "id_ente", "tpl_enti", "id_ente"}},
    {{"idx_corse_linea", "codice_linea_aziendale"},
     {"idx_corse_corsastandard", "id_corsa_standard"},
     {"idx_corse_azienda_gestione", "id_azienda_gestione"},
     {"idx_corse_azienda_subappalto", "id_azienda_subappalto"},
     {"idx_corse_ente", "id_ente"}}};

inline constexpr Table kPeriods{"tpl_periodi",
                                {{"id_corsa", T::integer, kNotNull},
                                 {"data_inizio", T::datetime, kNotNull},
                                 {"data_fine", T::datetime, kNotNull},
                                 {"cadenza", T::text, kNotNull},
                                 {"periodo_esclusione", T::integer, kNotNull}},
                                {"pk_periodi", "id_corsa, data_inizio, data_fine, cadenza"},
                                {{"fk_periodi_corsa", "id_corsa", "tpl_corse", "id_corsa"},
                                 {"fk_periodi_cadenza", "cadenza", "tpl_cadenze", "cadenza"}},
                                {{"idx_periodi_cadenza", "cadenza"}}};

// Filled by the service-day expansion, not by the loaders.
inline constexpr Table kServiceDays{"tpl_giorni",
                                    {{"id_corsa", T::integer, kNotNull}, {"data", T::datetime, kNotNull}},
                                    {"pk_giorni", "id_corsa, data"},
                                    {{"fk_giorni_corsa", "id_corsa", "tpl_corse", "id_corsa"}},
                                    {{"idx_giorni_data", "data"}}};

}  // namespace tables

// Every table in the order the schema creates them.
inline constexpr const Table* kSchemaTables[] = {
    &tables::kCompanies,     &tables::kPublicBodies,       &tables::kLots,      &tables::kHeader,
    &tables::kCadences,      &tables::kCalendar,           &tables::kSalesPoints, &tables::kStops,
    &tables::kRoadSections,  &tables::kRoutes,             &tables::kRouteRoadSections, &tables::kStdTrips,
    &tables::kStdTripTimes,  &tables::kStdLines,           &tables::kCompanyLines, &tables::kTrips,
    &tables::kPeriods,       &tables::kServiceDays,
};

// The tables the document's rows (and the expansion's) go to, in the
// document's order: the order of the problem report's summary and of the
// layer statistics. The registries are not among them.
inline constexpr const Table* kDocumentTables[] = {
    &tables::kHeader,        &tables::kStops,         &tables::kSalesPoints, &tables::kCadences,
    &tables::kCalendar,      &tables::kRoadSections,  &tables::kRoutes,      &tables::kRouteRoadSections,
    &tables::kStdTrips,      &tables::kStdTripTimes,  &tables::kStdLines,    &tables::kCompanyLines,
    &tables::kTrips,         &tables::kPeriods,       &tables::kServiceDays,
};

// What an INSERT does with a row whose key is already stored.
enum class OnConflict : std::uint8_t {
  refuse,   // INSERT: the row is refused
  replace,  // INSERT OR REPLACE: the earlier row is replaced
};

// The statements that create the table, in order: its CREATE TABLE, its
// geometry column and that column's spatial index, its indexes.
std::vector<std::string> create_statements(const Table& table);

// The INSERT of one whole row, every column in the table's order, one
// parameter each ("INSERT INTO t (a, b) VALUES (?, ?)"): the parameter of a
// column is Table::param of it.
std::string insert_sql(const Table& table, OnConflict on_conflict = OnConflict::refuse);

// The UPDATE that sets the column of parameter `param` in every row, from
// its one parameter.
std::string update_sql(const Table& table, int param);

// The statement that stores the row count and extent of every geometry
// column in SpatiaLite's geometry_columns_statistics, as its
// UpdateLayerStatistics() would.
std::string layer_statistics_sql();

}  // namespace vetrix::db
