// Files of the OrxTxt directory written whole or not at all. Each file is
// written under a temporary name in the target directory, flushed to the
// disk and renamed onto its final name only when it is complete, so that a
// failed or killed export never leaves a partial file under a final name:
// the earlier file of that name stays as it was, or there is none.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vetrix::exporter {

// True when `path` names a directory, which no file of the export replaces.
bool is_directory(const std::string& path);

// Flushes, syncs and closes a stdio file another library wrote, and sets it
// to null; false when any earlier write, the flush, the sync or the close
// failed.
bool close_synced(std::FILE*& file);

// Temporary files waiting for their final names. Dropped without commit(),
// it removes every temporary file it still holds.
class PendingFiles {
 public:
  PendingFiles() = default;
  ~PendingFiles();
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;

  // Reserves a fresh, unused temporary name in the directory of
  // `final_path` (an empty file, removed again by commit()); empty when the
  // directory refuses it.
  std::string reserve(const std::string& final_path);
  // Adds a temporary file that someone else created, to be renamed onto
  // `final_path` by commit().
  void add(const std::string& temp_path, const std::string& final_path);
  // Adds a temporary file that only helps build the others: commit() removes it.
  void add_scratch(const std::string& temp_path) { add(temp_path, ""); }
  // Renames every held file onto its final name (or removes it, for a
  // scratch file), in the order they were added, and makes the renames
  // durable; false (with the final name in `failed_path`) when one cannot be
  // renamed, the rest removed.
  bool commit(std::string& failed_path);
  // Moves every file `other` holds into this set.
  void take(PendingFiles& other);

 private:
  struct Entry {
    std::string temp;
    std::string final_path;
  };
  std::vector<Entry> entries_;
};

// One file of the export: records appended through a buffer, checked at
// every write; commit() puts it on the disk under its final name.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for `path`; false when `path` is a directory
  // or the directory refuses a new file.
  bool open(const std::string& path);
  // Appends bytes; false once anything could not be written.
  bool write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferSize && !drain()) return false;
    buffer_.append(bytes.data(), bytes.size());
    return true;
  }
  // Writes what is buffered, syncs, closes and renames the file onto its
  // final name; false when any of it failed (the temporary file is removed
  // and the earlier file of that name, if any, stays).
  bool commit();
  // The same without the rename: the synced, closed file joins `into`, to be
  // renamed with the other files of a group.
  bool finish(PendingFiles& into);
  const std::string& path() const { return path_; }

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;
  bool drain();

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  std::string buffer_;
  PendingFiles pending_;
};

}  // namespace vetrix::exporter
