// The NeTEx export of the service plan: one PublicationDelivery document in
// the EPIP frame layout, or a ZIP archive holding it when the path ends in
// ".zip" (any letter case).
#pragma once

#include "context/context.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/output_file.hpp"
#include "export/plan_pass.hpp"

namespace vetrix::exporter {

namespace netex {
// A standard trip whose journeys the document leaves out (one of a single
// stop: no valid pattern holds it), with the line standard error showed.
struct LeftOut {
  long long standard;
  std::string problem;
};
}  // namespace netex

// Writes the document at `path`. Returns true when it is complete, false
// after saying what failed. The file (or archive) is written under a temporary
// name beside `path` and renamed onto it only when whole; a database whose
// run did not complete is not exported, nor a document the schema would
// refuse. The standard trips left out are added to `left_out` when given.
[[nodiscard]] bool export_netex(RunContext& ctx, const char* path,
                                std::vector<netex::LeftOut>* left_out = nullptr);

// The same as a writer of the plan pass (plan_pass.hpp), saying what fails
// on `ctx`.
std::unique_ptr<plan::PlanSink> netex_sink(RunContext& ctx, const char* path,
                                           std::vector<netex::LeftOut>* left_out = nullptr);

namespace netex {
// Receives the document's bytes in order; false stops the writer.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(std::string_view bytes) = 0;
};

// A temporary file beside the output, removed when dropped: parts of the
// document written before the parts that precede them, and the document
// itself before it is packed.
class ScratchFile : public Sink {
 public:
  ScratchFile() = default;
  ~ScratchFile() override;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  // Creates the file under a hidden name beside `beside`; false when the
  // directory refuses it.
  bool open(const std::string& beside);
  bool write(std::string_view bytes) override;
  // Writes everything written so far into `out`; false when it cannot be
  // read back or `out` refuses it.
  bool copy_to(Sink& out);
  // Flushes what was written; false when any of it failed. A scratch file
  // is never synced: it is read back and removed, and only the document
  // made from it must reach the disk.
  bool finish();
  const std::string& path() const { return path_; }

 private:
  files::PendingFiles name_;  // removes the file when dropped
  std::string path_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// Appends `code` as the code part of an id: ASCII letters, digits, `-` and
// `.` as they are, every other byte (`_` too) as `_` and its two upper-case
// hex digits, so that distinct codes never give one id and a reader can undo
// it (`N 01/A` is `N_2001_2FA`, `a_b` is `a_5Fb`).
void append_id_code(std::string& out, std::string_view code);

// The writer of the whole document into `out` as the plan pass hands it the
// trips, with `scratch_beside` naming where it may keep its temporary files
// (beside the final path).
std::unique_ptr<plan::PlanSink> document_writer(RunContext& ctx, Sink& out, const char* scratch_beside,
                                                std::vector<LeftOut>* left_out);
}  // namespace netex

}  // namespace vetrix::exporter
