// The files of every output and of the report, written whole or not at
// all. Each file is written under a temporary name in the target directory,
// flushed to the disk and renamed onto its final name only when it is complete, so that a
// failed or killed export never leaves a partial file under a final name:
// the earlier file of that name stays as it was, or there is none.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "context/diagnostics.hpp"

namespace vetrix::files {

// True when `path` names a directory, which no file of the export replaces.
bool is_directory(const std::string& path);

// The hidden name beside `final_path` under which it is written:
// "<dir>/.<name>.XXXXXX" (mkstemp's pattern); a name too long for that
// within the file system's limit on one name (NAME_MAX) keeps its first 224
// bytes followed by "~" and a 16-digit hash of the whole name
// ("<dir>/.<start>~<hash>.XXXXXX"), so that two names never share a
// staging name. A live staging is locked (flock) by its run for as long as
// it lives; remove_leftovers removes only those nobody holds.
std::string staging_template(const std::string& final_path);

// Where a file written at `path` lands: the file a symbolic link at `path`
// names (followed through a chain of links, also to a name not yet
// created), else `path` itself. The link stays.
std::string final_name(const std::string& path);

// Makes a unique file from `pattern` (mkstemp's, private), locked the same
// way as a staging; returns its descriptor (or -1, errno set).
int create_locked(std::string& pattern);

// A staging (or another locked temporary file) left at `path`: locked here
// when no live run holds it and still at `path`; -1 when it is alive or
// gone. The descriptor holds the lock while the caller removes the file.
int claim_leftover(const std::string& path);

// Makes a unique staging directory from `pattern` (mkdtemp's), locked as a
// live staging; returns the descriptor holding the lock (or -1, errno set)
// and leaves the name in `pattern`.
int create_staging_directory(std::string& pattern);

// Makes the entries of directory `dir` durable (a rename, a new name); a
// file system that cannot sync a directory has the files on the disk already.
void sync_directory(const std::string& dir);
// The directory part of a path ("." for a bare name).
std::string directory_of(const std::string& path);

// How a path of the run is named in messages: a file written in a staging
// directory is named at the place the user gave. A Shown registers the
// staging directory `staged` as `as` for its lifetime.
std::string shown(const std::string& path);
class Shown {
 public:
  Shown(std::string staged, std::string as);
  ~Shown();
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;
};

// A directory of the run's outputs replaced as a whole: the files are
// written into a hidden staging directory beside the target, and commit()
// exchanges the two in one rename, so that a reader finds the old set or
// the new one at every moment, never a mix. Entries of the target that the
// export does not write (a user's own files, the database, other outputs)
// are carried into the new directory (hard links; subdirectories moved) just
// before the exchange. Dropped without commit(), the staging is removed and
// the target stays as it was; open() first removes what a killed run left
// beside the target (see README, "Exit status and recovery").
//
// Any export that writes a set of files into a directory of its own can use
// it: `own` lists the names it writes there; its failures are said on `diag`.
class StagedDirectory {
 public:
  StagedDirectory(diag::Channel& diag, std::string target, std::vector<std::string> own);
  ~StagedDirectory();
  StagedDirectory(const StagedDirectory&) = delete;
  StagedDirectory& operator=(const StagedDirectory&) = delete;

  // Clears leftovers and makes the staging directory; false after printing
  // why not (`impossibile aprire 'TARGET/FIRST'`). An existing directory
  // whose parent may not be written is written in place instead, each file
  // whole but the set file by file, as nothing can be staged beside it.
  bool open();
  // Where the files are to be written.
  const std::string& path() const { return where_; }
  // Carries the other entries over, syncs, swaps and removes the old set;
  // false after printing why not (the target then stays as it was).
  bool commit();

 private:
  bool is_own(const std::string& name) const;

  diag::Channel& diag_;
  std::string target_;
  std::string staging_;
  std::string where_;  // the staging, or the target itself when its parent takes none
  std::vector<std::string> own_;
  std::unique_ptr<Shown> shown_;
  int lock_ = -1;  // holds the staging directory's lock while it lives
};

// Removes what a killed run left beside `final_path`: hidden staging files
// and directories named after it (staging_template) that no live run holds
// locked (a run writing the same path at the same time keeps its own). A staging directory is
// emptied of the names in `own`; any other entry is moved back into the
// target when the target lacks it, or dropped when the target holds the same
// file (a carried hard link); a directory that is not empty then stays.
void remove_leftovers(const std::string& final_path, const std::vector<std::string>& own);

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
  // `lock`, when given, is a descriptor holding the file's staging lock,
  // closed once the file has its name (or is removed).
  void add(const std::string& temp_path, const std::string& final_path, int lock = -1);
  // Adds a temporary file that only helps build the others: commit() removes it.
  void add_scratch(const std::string& temp_path);
  // Gives the last file added the descriptor `lock` holding its staging lock.
  void hold(int lock) {
    if (!entries_.empty() && entries_.back().lock < 0) entries_.back().lock = lock;
    else if (lock >= 0) ::close(lock);
  }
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
    std::string final_path;  // none for a scratch file
    int lock = -1;           // holds the staging's lock (flock) while it waits
    bool scratch = false;    // only helps build the others: commit() removes it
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
  // For a path that is not a regular file (a terminal, a pipe, a device):
  // writes straight into it, as nothing can be renamed onto it; commit()
  // then only writes, syncs where it can, and closes.
  bool open_in_place(const std::string& path);
  // Appends bytes; false once anything could not be written.
  bool write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferSize && !drain()) return false;
    buffer_.append(bytes.data(), bytes.size());
    return true;
  }
  // Starts putting on the disk what has reached the file so far, without
  // waiting for it: a large file's final sync then waits only for its last
  // part, and the disk writes while the rest is made.
  void write_behind();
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
  bool in_place_ = false;
  std::string buffer_;
  long long written_ = 0, behind_ = 0;  // bytes handed to the file, and those asked to go to the disk
  PendingFiles pending_;
};

}  // namespace vetrix::files
