// The paths a run is given, resolved before any file is created, truncated
// or removed, so that no output ever lands on the document, the database or
// another output. Each option registers the names it will touch; check()
// compares them all, by device and inode where the file exists and by the
// resolved parent directory and name otherwise.
//
// A new output is one more line where run.cpp registers the others, e.g.
//   claims.file("--netex-path", options.netex_path);
//   claims.directory("--some-dir", dir, {"a.xml", "b.xml"});
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "context/diagnostics.hpp"

namespace vetrix::files {

// The absolute form of `path`, its parent directory resolved and a symbolic
// link at its last name followed: the file the run would write.
std::string resolved_path(const std::string& path);

class PathClaims {
 public:
  // The document: only read.
  void input(const char* option, const std::string& path);
  // A file the run writes, and the names formed from it by each suffix that
  // go with it (a database's journals).
  void file(const char* option, const std::string& path, const std::vector<std::string>& suffixes = {});
  // A directory the run writes `names` into; a file claimed at the
  // directory's own path overlaps it too.
  void directory(const char* option, const std::string& path, const std::vector<std::string>& names);

  // False after saying the first overlap on `diag` ("OPTION e OPTION
  // indicano lo stesso file: 'PATH'").
  bool check(diag::Channel& diag) const;

 private:
  // What a claimed name stands for: a name the run reads or writes, or a
  // directory's own path (which clashes only with files: two outputs may
  // share a directory, each writing its own names there).
  enum class Claim : std::uint8_t { name, directory };
  struct Name {
    const char* option;
    std::string given;      // as given on the command line (for the message)
    std::string resolved;   // resolved parent directory and name
    bool exists = false;    // then dev and ino identify it
    dev_t dev = 0;
    ino_t ino = 0;
    Claim claim = Claim::name;
  };
  // `at`, when given, is where the name lies (else `path` itself).
  void add(const char* option, const std::string& path, Claim claim, const std::string& at = "");
  std::vector<Name> names_;
};

// How the file at a database path stands before a run: absent, an empty
// file or an SQLite database without tables (a conversion may fill it), a
// database of this program that is complete (user_version 1) or was left
// incomplete by a failed or killed run (user_version 0), or anything else.
enum class DatabaseState { absent, empty, complete, incomplete, other };
DatabaseState database_state(const char* path);

// What is written at an output's path.
enum class Place {
  file,       // a file renamed into place: its directory must take a new name
  directory,  // a directory replaced as a whole, or written in place when it exists
  database,   // the database and its journal, beside it
};
// True when the output at `path` can be written there: its parent directory
// exists, is one and may be written (an existing directory output may
// instead be written itself; something other than a regular file at the
// path is written in place). False after saying why on `diag`: "impossibile scrivere
// 'PATH': la cartella 'DIR' non esiste" (for the database "impossibile
// aprire ...").
bool has_a_place(diag::Channel& diag, const char* path, Place kind);

}  // namespace vetrix::files
