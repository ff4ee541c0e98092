// A ZIP archive written whole or not at all: its member files are written
// into a hidden staging directory beside the archive, packed into a
// temporary archive there, synced, and renamed onto the archive's path only
// when whole. A failed or killed run leaves the earlier archive as it was;
// its staging is removed at once, or by the next run of the same path.
// Any export that publishes a file set as one archive can use it (the
// members are named by the export; messages name the archive's path).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/output_file.hpp"

namespace vetrix::files {

// True when `path` ends in ".zip" in any letter case.
bool is_archive_path(const std::string& path);
// True when the file at `path` is absent, empty, or begins like a ZIP
// archive: the only files an archive export replaces.
bool may_replace_archive(const std::string& path);

class StagedArchive {
 public:
  // `members`: the names of the files the export writes into dir(); its
  // failures are said on `diag`.
  StagedArchive(diag::Channel& diag, std::string archive_path, std::vector<std::string> members);
  ~StagedArchive();
  StagedArchive(const StagedArchive&) = delete;
  StagedArchive& operator=(const StagedArchive&) = delete;

  // Removes what a killed run left and makes the staging directory; false
  // after printing why not.
  bool open();
  // Where the member files are to be written.
  const std::string& dir() const { return dir_; }
  // Packs the members, in their order, syncs the archive and renames it onto
  // the path, durably; false after printing why not (the earlier archive, if
  // any, stays).
  bool commit();

 private:
  diag::Channel& diag_;
  std::string path_;    // as given, for messages
  std::string target_;  // where it lands: the file a symbolic link at the path names
  std::vector<std::string> members_;
  std::string dir_;
  std::unique_ptr<Shown> shown_;
  int lock_ = -1;  // holds the staging directory's lock while it lives
};

}  // namespace vetrix::files
