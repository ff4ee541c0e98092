// Lower bound of the OrxTxt text export: the same seven queries as the export
// (taken from its registry), on the same connection settings, producing the
// same records, written as plainly as possible: one fprintf per row into a
// stdio file, each file synced to the disk at its end as the export does.
//   export_floor CONVERTED.sqlite DIR
// Writes DIR/QV_*.TXT and prints "rows seconds".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "db/db.hpp"
#include "export/exporters.hpp"

namespace {

using vetrix::db::Row;
using vetrix::exporter::utf8_cut_length;

// The text of a column with the precision that keeps whole UTF-8 characters
// within `width` bytes, for "%-*.*s".
struct Cut {
  int width;
  int precision;
  const char* text;
};
Cut cut(const Row& row, int col, int width) {
  const std::string_view t = row.text(col);
  return {width, static_cast<int>(utf8_cut_length(t.data(), t.size(), static_cast<std::size_t>(width))),
          t.empty() ? "" : t.data()};
}

// The stored date as YYYYMMDD, or "00000000".
struct Date {
  char digits[9];
};
Date date(const Row& row, int col) {
  Date d;
  const char* iso = row.c_text(col);
  if (iso && std::strlen(iso) == 10 && iso[4] == '-' && iso[7] == '-')
    std::snprintf(d.digits, sizeof d.digits, "%.4s%.2s%.2s", iso, iso + 5, iso + 8);
  else
    std::memcpy(d.digits, "00000000", 9);
  return d;
}

long long clock_time(long long minutes) {
  const long long m = minutes % 1440;
  return m / 60 * 100 + m % 60;
}

char flag(const Row& row, int col) { return row.integer(col) != 0 ? '1' : '0'; }

long long i64(const Row& row, int col) { return static_cast<long long>(row.integer(col)); }

void proto(std::FILE* f, const Row& r) {
  const Cut sender = cut(r, 5, 40);
  std::fprintf(f, "%04lld%s%06lld%s%s%-*.*s\r\n", i64(r, 0), date(r, 1).digits, i64(r, 2), date(r, 3).digits,
               date(r, 4).digits, sender.width, sender.precision, sender.text);
}
void caden(std::FILE* f, const Row& r) {
  const Cut code = cut(r, 1, 10), name = cut(r, 2, 60);
  std::fprintf(f, "%04lld%-*.*s%-*.*s\r\n", i64(r, 0), code.width, code.precision, code.text, name.width,
               name.precision, name.text);
}
void calen(std::FILE* f, const Row& r) {
  const Cut note = cut(r, 3, 20), cadence = cut(r, 2, 10);
  std::fprintf(f, "%04lld%s%-*.*s%-*.*s\r\n", i64(r, 0), date(r, 1).digits, note.width, note.precision, note.text,
               cadence.width, cadence.precision, cadence.text);
}
void hdora(std::FILE* f, const Row& r) {
  const Cut code = cut(r, 2, 20), line = cut(r, 6, 10), dir = cut(r, 7, 1), route = cut(r, 8, 20),
            name = cut(r, 9, 120);
  const double length = r.real(4);
  const long long minutes = i64(r, 5);
  std::fprintf(f, "%04lld%06lld%-*.*s          %04lld0000%08.0f%04lld%08.0f%04lld%-*.*s%-*.*s%-*.*s000000%-*.*s\r\n",
               i64(r, 0), i64(r, 1), code.width, code.precision, code.text, i64(r, 3), length, minutes, length,
               minutes, line.width, line.precision, line.text, dir.width, dir.precision, dir.text, route.width,
               route.precision, route.text, name.width, name.precision, name.text);
}
void extcod(std::FILE* f, const Row& r) {
  std::fprintf(f, "%04lld%06lld%04lld%04lld%04lld\r\n", i64(r, 0), i64(r, 1), i64(r, 2), i64(r, 3), i64(r, 4));
}
void period(std::FILE* f, const Row& r) {
  const Cut cadence = cut(r, 2, 10);
  std::fprintf(f, "%04lld%06lld%-*.*s%s%s%c\r\n", i64(r, 0), i64(r, 1), cadence.width, cadence.precision,
               cadence.text, date(r, 3).digits, date(r, 4).digits, flag(r, 5));
}
void dtora(std::FILE* f, const Row& r) {
  const Cut stop = cut(r, 3, 10), name = cut(r, 4, 40), place = cut(r, 5, 40);
  std::fprintf(f, "%04lld%06lld%04lld%-*.*s0000000000000000%-*.*s%-*.*s%08.0f%04lld%04lld%c%c%c\r\n", i64(r, 0),
               i64(r, 1), i64(r, 2), stop.width, stop.precision, stop.text, name.width, name.precision, name.text,
               place.width, place.precision, place.text, r.real(6), clock_time(i64(r, 7)), clock_time(i64(r, 8)),
               flag(r, 9), flag(r, 10), flag(r, 11));
}

// The plain writer of each file, by name.
const struct {
  const char* name;
  void (*write)(std::FILE*, const Row&);
} kWriters[] = {{"QV_PROTO.TXT", proto},   {"QV_CADEN.TXT", caden},   {"QV_CALEN.TXT", calen},
                {"QV_HDORA.TXT", hdora},   {"QV_EXTCOD.TXT", extcod}, {"QV_PERIOD.TXT", period},
                {"QV_DTORA.TXT", dtora}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: export_floor CONVERTED.sqlite DIR\n");
    return 2;
  }
  vetrix::db::Connection db;
  if (db.open(argv[1], true) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], db.message());
    return 1;
  }
  db.set_page_cache(vetrix::db::kExportPageCacheKiB);
  long long rows = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const vetrix::exporter::TextFile& file : vetrix::exporter::text_files()) {
    void (*write)(std::FILE*, const Row&) = nullptr;
    for (const auto& w : kWriters)
      if (std::strcmp(w.name, file.name) == 0) write = w.write;
    if (!write) {
      std::fprintf(stderr, "no plain writer for %s\n", file.name);
      return 1;
    }
    const std::string path = std::string(argv[2]) + "/" + file.name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "cannot open %s\n", path.c_str());
      return 1;
    }
    vetrix::db::Statement query;
    if (!query.prepare(db, file.query)) return 1;
    if (!query.each_row([&](const Row& row) {
          write(out, row);
          ++rows;
        }))
      return 1;
    if (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0 || std::fclose(out) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld %.3f\n", rows, seconds);
  return 0;
}
