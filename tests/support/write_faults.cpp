#include "support/write_faults.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <vector>

namespace vetrix::test {
namespace {

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs fault_vfs;
long long write_count = 0;
long long first_failing = 0;
int watched_fd = -1;
std::vector<long long> offsets;

// Our file, with the real VFS's file right behind it in the same allocation.
struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
FaultFile* of(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return of(f)->real(); }

int fault_write(sqlite3_file* f, const void* data, int n, sqlite3_int64 offset) {
  ++write_count;
  if (watched_fd >= 0) offsets.push_back(static_cast<long long>(::lseek(watched_fd, 0, SEEK_CUR)));
  if (first_failing > 0 && write_count >= first_failing) return SQLITE_IOERR_WRITE;
  return real(f)->pMethods->xWrite(real(f), data, n, offset);
}
int fault_close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int fault_read(sqlite3_file* f, void* data, int n, sqlite3_int64 offset) {
  return real(f)->pMethods->xRead(real(f), data, n, offset);
}
int fault_truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int fault_sync(sqlite3_file*, int) { return SQLITE_OK; }
int fault_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int fault_lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int fault_unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int fault_check_lock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int fault_control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int fault_sector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int fault_characteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int fault_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, p);
}
int fault_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void fault_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int fault_shm_unmap(sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); }
// No memory-mapped pages: every change goes through xWrite, where it is counted.
int fault_fetch(sqlite3_file*, sqlite3_int64, int, void** p) {
  *p = nullptr;
  return SQLITE_OK;
}
int fault_unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods fault_methods = {
    3,
    fault_close,
    fault_read,
    fault_write,
    fault_truncate,
    fault_sync,
    fault_size,
    fault_lock,
    fault_unlock,
    fault_check_lock,
    fault_control,
    fault_sector,
    fault_characteristics,
    fault_shm_map,
    fault_shm_lock,
    fault_shm_barrier,
    fault_shm_unmap,
    fault_fetch,
    fault_unfetch,
};

int fault_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  f->pMethods = nullptr;
  const int rc = real_vfs->xOpen(real_vfs, name, real(f), flags, out_flags);
  // SQLite calls xClose only on a file whose methods are set.
  if (real(f)->pMethods) f->pMethods = &fault_methods;
  return rc;
}

int fault_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (watched_fd >= 0) offsets.push_back(-1);
  (void)sync_dir;  // no sync of the directory either
  return real_vfs->xDelete(real_vfs, name, 0);
}

// A wait for a lock another connection holds ends at once: SQLite counts
// the time asked for, not the time slept.
int no_sleep(sqlite3_vfs*, int microseconds) { return microseconds; }

}  // namespace

void WriteFaults::install(long long fail_from) {
  if (!real_vfs) {
    real_vfs = sqlite3_vfs_find(nullptr);
    fault_vfs = *real_vfs;
    fault_vfs.zName = "vetrix-write-faults";
    fault_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs->szOsFile;
    fault_vfs.xOpen = fault_open;
    fault_vfs.xDelete = fault_delete;
    fault_vfs.xSleep = no_sleep;
    sqlite3_vfs_register(&fault_vfs, 1);
  }
  write_count = 0;
  first_failing = fail_from;
}

long long WriteFaults::writes() { return write_count; }

void WriteFaults::watch(int fd) {
  watched_fd = fd;
  offsets.clear();
}

const std::vector<long long>& WriteFaults::watched() { return offsets; }

}  // namespace vetrix::test
