// The files of a list's forms, each begun under a hidden temporary name
// beside its path and put in place whole at the end, or not at all: one
// file per form (a later path of a form replaces the earlier), a text form
// (CSV, page) written through an output file, a library form (workbook, map
// layer) into a temporary file that is then renamed onto its path (or
// copied into it when the path is a special file such as /dev/stdout).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/output_file.hpp"
#include "report/forms.hpp"

namespace vetrix::report {

// One form being written.
struct FormFile {
  Form form = Form::csv;
  std::string path;
  bool special = false;          // not a regular file: written straight
  files::OutputFile file;     // a text form writes here
  files::PendingFiles pending;
  std::string temp;              // a library form writes its file here
  bool failed = false;           // set by the writer when its form could not be written
  bool text_form() const { return form == Form::csv || form == Form::html; }
};

class FormFiles {
 public:
  // Begins the form of `path` (by its extension); false when its file
  // cannot be created.
  bool open(const char* path);
  std::vector<std::unique_ptr<FormFile>>& files() { return files_; }
  bool empty() const { return files_.empty(); }
  // Puts every form not failed in place; false (after printing
  // `impossibile scrivere 'PATH'` once per form) when any could not be.
  // Without commit() (or with `written` false) nothing replaces an earlier file.
  bool commit(diag::Channel& diag, bool written = true);

 private:
  std::vector<std::unique_ptr<FormFile>> files_;
};

// True when the file at `path` begins with `head` (or cannot be opened:
// opening it for writing will say what is wrong).
bool starts_with_file(const char* path, const std::string& head);

// True when the GeoPackage at `path` holds every one of the layers named.
bool has_layers(const char* path, const std::vector<std::string>& layers);

}  // namespace vetrix::report
