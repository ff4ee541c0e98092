// The statement texts made from the table descriptions (tables.hpp). The
// schema's texts are what sqlite_master keeps, so their layout is part of the
// database the converter makes: one line per column and table constraint.
#include "db/tables.hpp"

#include <cstdlib>

namespace vetrix::db {

int unknown_column(const char*) { std::abort(); }

namespace {
const char* type_name(Type type) {
  switch (type) {
    case Type::integer:
      return "INTEGER";
    case Type::text:
      return "TEXT";
    case Type::real:
      return "DOUBLE";
    case Type::datetime:
      return "DATETIME";
    case Type::timestamp:
      return "TIMESTAMP";
    case Type::point:
      return "POINT";
    case Type::linestring:
      return "LINESTRING";
  }
  return "";
}

std::string create_table(const Table& table) {
  std::string sql = std::string("CREATE TABLE ") + table.name + " (";
  const char* separator = "\n";
  for (int k = 0; k < table.column_count(); ++k) {
    const Column& c = table.columns[k];
    if (&c == table.geometry()) continue;  // added by SpatiaLite after the table
    sql += separator;
    sql += std::string(c.name) + " " + type_name(c.type);
    if (c.constraint != Constraint::none) sql += " NOT NULL";
    if (c.constraint == Constraint::primary_key) sql += " PRIMARY KEY";
    separator = ",\n";
  }
  if (table.primary_key.name)
    sql += std::string(separator) + "CONSTRAINT " + table.primary_key.name + " PRIMARY KEY (" +
           table.primary_key.columns + ")";
  for (const Key& fk : table.foreign_keys) {
    if (!fk.name) break;
    sql += std::string(separator) + "CONSTRAINT " + fk.name + " FOREIGN KEY (" + fk.columns + ") REFERENCES " +
           fk.table + " (" + fk.references + ")";
  }
  return sql + ")";
}
}  // namespace

std::vector<std::string> create_statements(const Table& table) {
  std::vector<std::string> statements{create_table(table)};
  if (const Column* g = table.geometry()) {
    const std::string on = std::string("'") + table.name + "', '" + g->name + "'";
    statements.push_back("SELECT AddGeometryColumn(" + on + ", 3003, '" + type_name(g->type) + "', 'XY')");
    statements.push_back("SELECT CreateSpatialIndex(" + on + ")");
  }
  for (const Index& index : table.indexes) {
    if (!index.name) break;
    statements.push_back(std::string("CREATE INDEX ") + index.name + " \nON " + table.name + " (" + index.columns +
                         ")");
  }
  return statements;
}

std::string insert_sql(const Table& table, OnConflict on_conflict) {
  std::string columns, params;
  for (int k = 0; k < table.column_count(); ++k) {
    columns += (k ? ", " : "") + std::string(table.columns[k].name);
    params += k ? ", ?" : "?";
  }
  const char* verb = on_conflict == OnConflict::replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ";
  return verb + std::string(table.name) + " (" + columns + ") VALUES (" + params + ")";
}

std::string update_sql(const Table& table, int param) {
  return std::string("UPDATE ") + table.name + " SET " + table.columns[param - 1].name + " = ?";
}

std::string layer_statistics_sql() {
  // One statement for every layer: SpatiaLite's own UpdateLayerStatistics()
  // swallows the reason of a failure (or prints it itself), so that a full
  // disk would be told twice or not at all.
  std::string sql =
      "INSERT OR REPLACE INTO geometry_columns_statistics (f_table_name, f_geometry_column, last_verified, "
      "row_count, extent_min_x, extent_min_y, extent_max_x, extent_max_y) ";
  const char* separator = "";
  for (const Table* table : kDocumentTables) {
    const Column* g = table->geometry();
    if (!g) continue;
    const std::string column = g->name;
    sql += std::string(separator) + "SELECT '" + table->name + "', '" + column +
           "', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), count(*), min(MbrMinX(" + column + ")), min(MbrMinY(" + column +
           ")), max(MbrMaxX(" + column + ")), max(MbrMaxY(" + column + ")) FROM " + table->name;
    separator = " UNION ALL ";
  }
  return sql;
}

}  // namespace vetrix::db
