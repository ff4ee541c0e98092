#include "context/reasons.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace vetrix::diag {

std::string reason(int err) {
  switch (err) {
    case ENOENT:
      return "il file non esiste";
    case EACCES:
    case EPERM:
      return "permesso negato";
    case EISDIR:
      return "è una cartella";
    case ENOTDIR:
      return "una parte del percorso non è una cartella";
    case ENOSPC:
    case EDQUOT:
      return "disco pieno";
    case EROFS:
      return "file system di sola lettura";
    case EFBIG:
      return "file troppo grande";
    case EIO:
      return "errore di lettura o scrittura sul disco";
    case ENAMETOOLONG:
      return "nome troppo lungo";
    case ELOOP:
      return "troppi collegamenti simbolici";
    case EMFILE:
    case ENFILE:
      return "troppi file aperti";
    case ENOMEM:
      return "memoria esaurita";
  }
  return std::strerror(err);
}

std::string database_reason(int code, int err) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "il DB è in uso da un altro programma (di solito QGIS): chiudilo e riprova";
    case SQLITE_NOTADB:
      return "non è un database";
    case SQLITE_FULL:
      return reason(ENOSPC);
    case SQLITE_READONLY:
      return err ? reason(err) : "il DB si può solo leggere";
    case SQLITE_IOERR:
      return err ? reason(err) : reason(EIO);
    case SQLITE_CORRUPT:
      return "il database è danneggiato";
    case SQLITE_NOMEM:
      return reason(ENOMEM);
    case SQLITE_CANTOPEN:
      return err ? reason(err) : "il file non si può aprire";
  }
  return sqlite3_errstr(code);
}

}  // namespace vetrix::diag
