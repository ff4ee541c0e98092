/*
 * Holds each form's output in a temporary file until the run ends, and recognises files written
 * earlier. open() picks the form from the path and prepares where it is written, the writers fill
 * that in and set `failed`, and commit() syncs and renames, or copies when the target is a special
 * file. The two functions at the end only read, and serve the check of whether a file may be
 * replaced.
 */
#include "report/staging.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "context/diagnostics.hpp"

namespace vetrix::report {

namespace {

// Copies the file at `from` into the open output file.
bool copy_into(const std::string& from, files::OutputFile& into) {
  std::FILE* f = std::fopen(from.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  bool ok = true;
  std::size_t n;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) ok = into.write(std::string_view(buffer, n));
  // fread returns 0 both at the end and on an error, so only ferror tells a whole copy from a
  // broken one.
  ok = ok && !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Syncs the file a library wrote at `temp` and renames it onto `path`.
bool put_in_place(const std::string& temp, const std::string& path) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  // The sync must come before the rename, or a crash could leave `path` naming a file whose
  // contents never reached the disk.
  if (!synced || ::rename(temp.c_str(), path.c_str()) != 0) return false;
  // The rename is an entry in the directory, which needs a sync of its own to last.
  files::sync_directory(files::directory_of(path));
  return true;
}

}  // namespace

bool FormFiles::open(const char* path) {
  auto out = std::make_unique<FormFile>();
  out->form = form_of(path);
  out->path = path;
  struct stat st;
  // A path that does not exist yet is not special, and neither is a directory.
  out->special = ::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  if (!out->special) files::remove_leftovers(path, {});
  bool opened;
  if (out->special)
    opened = out->file.open_in_place(path);
  else if (out->text_form())
    opened = out->file.open(path);
  else
    opened = !files::is_directory(path) && !(out->temp = out->pending.reserve(path)).empty();
  if (!opened) return false;
  // A library form into a special file is made in a temporary file first.
  if (out->special && !out->text_form()) {
    // An empty TMPDIR counts as unset.
    const char* dir = std::getenv("TMPDIR");
    out->temp = out->pending.reserve(std::string(dir && *dir ? dir : "/tmp") + "/vetrix-rapporto");
    if (out->temp.empty()) return false;
  }
  for (auto& o : files_)
    if (o->form == out->form) {
      // The earlier form is dropped only here, after the new one has opened, so a failed open
      // leaves it as it was.
      o = std::move(out);
      return true;
    }
  files_.push_back(std::move(out));
  return true;
}

bool FormFiles::commit(diag::Channel& diag, bool written) {
  bool all = true;
  for (auto& out : files_) {
    // One failed form does not stop the others; each is tried and reported by itself.
    bool ok = !out->failed && written;
    if (ok && !out->text_form() && out->special) ok = copy_into(out->temp, out->file);
    if (ok && (out->text_form() || out->special)) {
      ok = out->file.commit();
    } else if (ok) {
      ok = put_in_place(out->temp, out->path);
    }
    if (!ok) {
      diag.say<diag::Id::cannot_write>(out->path.c_str());
      all = false;
    }
  }
  // The temporary files left (of a form not put in place) are removed with their outputs.
  files_.clear();
  return all;
}

bool starts_with_file(const char* path, const std::string& head) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return true;
  std::string got(head.size(), '\0');
  // A file shorter than `head` does not match.
  const bool read = std::fread(got.data(), 1, got.size(), f) == got.size();
  std::fclose(f);
  return read && got == head;
}

bool has_layers(const char* path, const std::vector<std::string>& layers) {
  sqlite3* db = nullptr;
  bool found = false;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM gpkg_contents WHERE table_name = ?", -1, &stmt, nullptr) ==
        SQLITE_OK) {
      // Reached only if the contents table can be queried; a file that is no GeoPackage keeps
      // false.
      found = true;
      for (const std::string& layer : layers) {
        sqlite3_reset(stmt);
        sqlite3_bind_text(stmt, 1, layer.c_str(), -1, SQLITE_TRANSIENT);
        found = found && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 1;
      }
    }
    sqlite3_finalize(stmt);
  }
  // Closed even after a failed open, since SQLite usually hands back a handle then too.
  sqlite3_close(db);
  return found;
}

}  // namespace vetrix::report
