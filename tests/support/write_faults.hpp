// A failing disk for the tests: a VFS over SQLite's default one that counts
// every write SQLite makes (database, journals, temporary files) and fails the
// N-th one and every later one, as a disk that has filled up does, with
// SQLite's I/O error. Installed as the default VFS, it serves every
// connection opened afterwards in the process, the converter's own included.
// Its syncs return at once: what is tested is what the program does when a
// write fails, not what reaches the platter. So do its sleeps: a connection
// that waits for another one's lock gives up as soon as the waits it would
// make add up to its timeout.
#pragma once

#include <vector>

namespace vetrix::test {

class WriteFaults {
 public:
  // Makes the counting VFS the default (once per process) and starts
  // counting from zero; `fail_from` is the first write that fails (0: none).
  static void install(long long fail_from);
  // The writes asked for since install(), the failed ones included.
  static long long writes();
  // From now on, before each write, the offset of the file descriptor `fd`
  // (a regular file) is noted: how much the program had printed there; and
  // each file SQLite deletes (a rollback journal: a transaction has ended)
  // is noted as -1.
  static void watch(int fd);
  // What was noted since watch(), in order.
  static const std::vector<long long>& watched();
};

}  // namespace vetrix::test
