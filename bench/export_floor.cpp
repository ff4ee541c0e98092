// Lower bound of the OrxTxt text export: the same seven queries as the export
// (taken from its registry), on the same connection settings, producing the
// same records, written as plainly as possible: each record laid out in a
// fixed buffer with hand-made digits and copied texts, one fwrite per row into
// a stdio file, each file synced to the disk at its end as the export does.
//   export_floor CONVERTED.sqlite DIR
// Writes DIR/QV_*.TXT and prints "rows seconds".
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "db/db.hpp"
#include "export/orxtxt/exporters.hpp"

namespace {

using vetrix::db::Row;

// One record, built in a fixed buffer with the plainest conversions that give
// the export's bytes: digits by hand, texts copied and blank-padded, then
// handed to stdio in one fwrite.
struct Line {
  char bytes[1024];
  int size = 0;

  void put(const char* p, int n) {
    std::memcpy(bytes + size, p, static_cast<std::size_t>(n));
    size += n;
  }
  void fill(char c, int n) {
    if (n <= 0) return;
    std::memset(bytes + size, c, static_cast<std::size_t>(n));
    size += n;
  }
  // "%0*lld"
  void number(long long value, int width) {
    char digits[20];
    int n = 0;
    unsigned long long m = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    do digits[n++] = static_cast<char>('0' + m % 10); while ((m /= 10) != 0);
    if (value < 0) bytes[size++] = '-';
    fill('0', width - n - (value < 0));
    while (n > 0) bytes[size++] = digits[--n];
  }
  // "%0*.0f"
  void real(double value, int width) {
    if (std::isfinite(value) && std::fabs(value) < 9.0e18) {
      const double whole = std::nearbyint(value);
      char digits[20];
      int n = 0;
      unsigned long long m = static_cast<unsigned long long>(std::fabs(whole));
      do digits[n++] = static_cast<char>('0' + m % 10); while ((m /= 10) != 0);
      const bool negative = std::signbit(value);
      if (negative) bytes[size++] = '-';
      fill('0', width - n - negative);
      while (n > 0) bytes[size++] = digits[--n];
    } else {
      size += std::snprintf(bytes + size, 400, "%0*.0f", width, value);
    }
  }
  // "%-*s" of the text cut without splitting a UTF-8 character.
  void text(const Row& row, int col, int width) {
    const std::string_view t = row.text(col);
    const int kept = static_cast<int>(vetrix::exporter::utf8_cut_length(t.data(), t.size(), width));
    put(t.data(), kept);
    fill(' ', width - kept);
  }
  // YYYYMMDD of a stored YYYY-MM-DD date, "00000000" for anything else.
  void date(const Row& row, int col) {
    const char* iso = row.c_text(col);
    if (iso && std::strlen(iso) == 10 && iso[4] == '-' && iso[7] == '-') {
      put(iso, 4);
      put(iso + 5, 2);
      put(iso + 8, 2);
    } else {
      put("00000000", 8);
    }
  }
  void clock(long long minutes) {
    const long long m = minutes % 1440;
    number(m / 60 * 100 + m % 60, 4);
  }
  void flag(const Row& row, int col) { bytes[size++] = row.integer(col) != 0 ? '1' : '0'; }
  void integer(const Row& row, int col, int width) { number(static_cast<long long>(row.integer(col)), width); }
};

void proto(Line& l, const Row& r) {
  l.integer(r, 0, 4);
  l.date(r, 1);
  l.integer(r, 2, 6);
  l.date(r, 3);
  l.date(r, 4);
  l.text(r, 5, 40);
}
void caden(Line& l, const Row& r) {
  l.integer(r, 0, 4);
  l.text(r, 1, 10);
  l.text(r, 2, 60);
}
void calen(Line& l, const Row& r) {
  l.integer(r, 0, 4);
  l.date(r, 1);
  l.text(r, 3, 20);
  l.text(r, 2, 10);
}
void hdora(Line& l, const Row& r) {
  l.integer(r, 0, 4);
  l.integer(r, 1, 6);
  l.text(r, 2, 20);
  l.fill(' ', 10);
  l.integer(r, 3, 4);
  l.put("0000", 4);
  const double length = r.real(4);
  l.real(length, 8);
  l.integer(r, 5, 4);
  l.real(length, 8);
  l.integer(r, 5, 4);
  l.text(r, 6, 10);
  l.text(r, 7, 1);
  l.text(r, 8, 20);
  l.put("000000", 6);
  l.text(r, 9, 120);
}
void extcod(Line& l, const Row& r) {
  l.integer(r, 0, 4);
  l.integer(r, 1, 6);
  l.integer(r, 2, 4);
  l.integer(r, 3, 4);
  l.integer(r, 4, 4);
}
void period(Line& l, const Row& r) {
  l.integer(r, 0, 4);
  l.integer(r, 1, 6);
  l.text(r, 2, 10);
  l.date(r, 3);
  l.date(r, 4);
  l.flag(r, 5);
}
void dtora(Line& l, const Row& r) {
  l.integer(r, 0, 4);
  l.integer(r, 1, 6);
  l.integer(r, 2, 4);
  l.text(r, 3, 10);
  l.put("0000000000000000", 16);
  l.text(r, 4, 40);
  l.text(r, 5, 40);
  l.real(r.real(6), 8);
  l.clock(static_cast<long long>(r.integer(7)));
  l.clock(static_cast<long long>(r.integer(8)));
  l.flag(r, 9);
  l.flag(r, 10);
  l.flag(r, 11);
}

// The plain writer of each file, by name.
const struct {
  const char* name;
  void (*write)(Line&, const Row&);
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
  if (db.open(argv[1], vetrix::db::Connection::Access::read_only) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], db.last_error());
    return 1;
  }
  db.set_page_cache(vetrix::db::kExportPageCacheKiB);
  long long rows = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const vetrix::exporter::TextFile& file : vetrix::exporter::text_files()) {
    void (*write)(Line&, const Row&) = nullptr;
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
    static char buffer[256 * 1024];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    Line line;
    if (!query.each_row([&](const Row& row) {
          line.size = 0;
          write(line, row);
          line.put("\r\n", 2);
          std::fwrite(line.bytes, 1, static_cast<std::size_t>(line.size), out);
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
