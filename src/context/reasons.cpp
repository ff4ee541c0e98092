/*
 * Turns an error number or an SQLite result code into text for a message; database codes with a
 * system counterpart go through the errno switch, so both kinds of failure read alike.
 */
#include "context/reasons.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include "context/messages.hpp"

namespace vetrix::diag {

std::string reason(int err) {
  switch (err) {
    case ENOENT:
      return text_of(Id::reason_missing);
    case EACCES:
    case EPERM:
      return text_of(Id::reason_denied);
    case EISDIR:
      return text_of(Id::reason_directory);
    case ENOTDIR:
      return text_of(Id::reason_not_directory);
    case ENOSPC:
    case EDQUOT:
      return text_of(Id::reason_disk_full);
    case EROFS:
      return text_of(Id::reason_read_only);
    case EFBIG:
      return text_of(Id::reason_too_big);
    case EIO:
      return text_of(Id::reason_io);
    case ENAMETOOLONG:
      return text_of(Id::reason_name_too_long);
    case ELOOP:
      return text_of(Id::reason_link_loop);
    case EMFILE:
    case ENFILE:
      return text_of(Id::reason_too_many_files);
    case ENOMEM:
      return text_of(Id::reason_no_memory);
  }
  // The returned string is a copy, so a later strerror call that reuses its buffer cannot change
  // it.
  return std::strerror(err);
}

std::string database_reason(int code, int err) {
  // Extended codes keep the primary code in the low byte: SQLITE_IOERR_WRITE is 778, and 778 &
  // 0xff gives 10, SQLITE_IOERR.
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return text_of(Id::reason_database_in_use);
    case SQLITE_NOTADB:
      return text_of(Id::reason_not_a_database);
    case SQLITE_FULL:
      return reason(ENOSPC);
    case SQLITE_READONLY:
      // A zero err means no system error is known; reason(0) would give strerror's text for
      // success, hence the fallback.
      return err ? reason(err) : text_of(Id::reason_database_read_only);
    case SQLITE_IOERR:
      return err ? reason(err) : reason(EIO);
    case SQLITE_CORRUPT:
      return text_of(Id::reason_database_damaged);
    case SQLITE_NOMEM:
      return reason(ENOMEM);
    case SQLITE_CANTOPEN:
      return err ? reason(err) : text_of(Id::reason_cannot_open);
  }
  return sqlite3_errstr(code);
}

}  // namespace vetrix::diag
