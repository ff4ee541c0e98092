#include "db/row_source.hpp"

#include "db/db.hpp"

namespace vetrix::db {

namespace {

// The table and cursor objects SQLite holds; plain structs allocated with
// SQLite's allocator, so nothing can throw inside a callback.
struct VirtualTable {
  sqlite3_vtab base;
  SourceTable::Binding* binding;
};

struct Cursor {
  sqlite3_vtab_cursor base;
  sqlite3_int64 rowid;
  bool eof;
};

VirtualTable* table_of(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<VirtualTable*>(cursor->pVtab); }

int x_connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
  auto* binding = static_cast<SourceTable::Binding*>(aux);
  const int rc = sqlite3_declare_vtab(db, binding->declaration.c_str());
  if (rc != SQLITE_OK) return rc;
  auto* table = static_cast<VirtualTable*>(sqlite3_malloc(sizeof(VirtualTable)));
  if (!table) return SQLITE_NOMEM;
  *table = VirtualTable{};
  table->binding = binding;
  *out = &table->base;
  return SQLITE_OK;
}

int x_disconnect(sqlite3_vtab* vtab) {
  sqlite3_free(vtab);
  return SQLITE_OK;
}

// No constraint is used and no order is promised: the only plan is a full scan.
int x_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  info->estimatedCost = 1e9;
  return SQLITE_OK;
}

int x_open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cursor = static_cast<Cursor*>(sqlite3_malloc(sizeof(Cursor)));
  if (!cursor) return SQLITE_NOMEM;
  *cursor = Cursor{};
  cursor->eof = true;
  *out = &cursor->base;
  return SQLITE_OK;
}

int x_close(sqlite3_vtab_cursor* cursor) {
  sqlite3_free(cursor);
  return SQLITE_OK;
}

// Moves the source on; a failure becomes the statement's error message.
int advance(sqlite3_vtab_cursor* base) {
  auto* cursor = reinterpret_cast<Cursor*>(base);
  VirtualTable* table = table_of(base);
  RowSource& source = *table->binding->source;
  cursor->eof = !source.next();
  ++cursor->rowid;
  if (cursor->eof && source.failure()) {
    sqlite3_free(table->base.zErrMsg);
    table->base.zErrMsg = sqlite3_mprintf("%s", source.failure());
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

int x_filter(sqlite3_vtab_cursor* base, int, const char*, int, sqlite3_value**) {
  VirtualTable* table = table_of(base);
  if (table->binding->scanned) {
    sqlite3_free(table->base.zErrMsg);
    table->base.zErrMsg = sqlite3_mprintf("row source read twice");
    return SQLITE_ERROR;
  }
  table->binding->scanned = true;
  return advance(base);
}

int x_next(sqlite3_vtab_cursor* base) { return advance(base); }

int x_eof(sqlite3_vtab_cursor* base) { return reinterpret_cast<Cursor*>(base)->eof ? 1 : 0; }

int x_column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int col) {
  table_of(base)->binding->source->column(col, ResultValue(ctx));
  return SQLITE_OK;
}

int x_rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
  *rowid = reinterpret_cast<Cursor*>(base)->rowid;
  return SQLITE_OK;
}

// Eponymous-only: no xCreate, so the table cannot be created in the schema.
sqlite3_module make_module() {
  sqlite3_module m{};
  m.xConnect = x_connect;
  m.xBestIndex = x_best_index;
  m.xDisconnect = x_disconnect;
  m.xOpen = x_open;
  m.xClose = x_close;
  m.xFilter = x_filter;
  m.xNext = x_next;
  m.xEof = x_eof;
  m.xColumn = x_column;
  m.xRowid = x_rowid;
  return m;
}

const sqlite3_module kModule = make_module();

}  // namespace

SourceTable::SourceTable(sqlite3* db, const char* name, const char* columns, RowSource& source)
    : db_(db), name_(name), binding_{&source, std::string("CREATE TABLE x(") + columns + ")", false} {
  registered_ = sqlite3_create_module_v2(db_, name, &kModule, &binding_, nullptr) == SQLITE_OK;
  if (!registered_) print_error(db_);
}

SourceTable::~SourceTable() {
  // A null module removes the registration and the eponymous table with it.
  if (registered_) sqlite3_create_module_v2(db_, name_.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace vetrix::db
