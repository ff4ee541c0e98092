// orxgen: generator of large, realistic, referentially consistent OrxXml
// transport documents (level 1 or level 2), written as a stream.
//
// Everything the document contains is derived from small deterministic
// functions of the seed and of an entity index (stop, section, route,
// standard trip, trip), so nothing is accumulated while writing: memory
// stays flat whatever the size of the output.  At the end the program
// prints the number of rows each tpl_ table should receive from the
// converter, one "table<TAB>count" line each, followed by
// "document_bytes<TAB>N".
//
// Usage: orxgen [--preset town|province|region] [options] [-o FILE]

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Deterministic pseudo-random numbers (splitmix64), independent of the
// standard library's distributions.

inline uint64_t splitmix(uint64_t& s) {
  // The caller's state moves on by one fixed step and the output is mixed from the new value, so
  // equal states replay equal sequences. Each mixing step can be inverted on 64 bits, so different
  // states cannot give the same output.
  uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Folds the three words in one after another, with a splitmix step between them. The second and
// third use different multipliers, so they are not interchangeable: tag 2 with index 3 does not
// stand for the same stream as tag 3 with index 2.
inline uint64_t hash3(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t s = a ^ 0x243F6A8885A308D3ULL;
  uint64_t x = splitmix(s);
  s ^= b * 0xD6E8FEB86659FD93ULL + x;
  x = splitmix(s);
  s ^= c * 0x9E3779B97F4A7C15ULL + x;
  return splitmix(s);
}

// Each tag opens its own family of random streams, so drawing more numbers for stops does not
// disturb trips or sections. The values enter the hash: inserting a tag in the middle renumbers
// the later ones and changes the document that a given seed produces.
enum Tag : uint64_t {
  kTagGlobal = 1,
  kTagStop,
  kTagWalk,
  kTagSection,
  kTagRoute,
  kTagStd,
  kTagTrip,
  kTagStrike,
  kTagCadence,
  kTagFamily,
  kTagSales,
  kTagBody,
};

// A stream is rebuilt on the spot from seed, tag and index, and a rebuilt one repeats the same
// draws. That is how several writers agree on a stop or a route without storing it. Within a
// stream the order of draws matters: adding one early shifts every later value of that item.
struct Rng {
  uint64_t s;
  Rng(uint64_t seed, uint64_t tag, uint64_t idx) : s(hash3(seed, tag, idx)) {}
  uint64_t next() { return splitmix(s); }
  // Uniform in [0, n).
  uint32_t below(uint32_t n) {
    // Scales the upper 32 bits of a draw by n and keeps the high half, so the result stays below
    // n: with n = 100 and an upper half of 0x80000000 it gives 50. For n = 0 it returns 0 without
    // drawing, which leaves the stream where it was.
    return n ? static_cast<uint32_t>(((next() >> 32) * static_cast<uint64_t>(n)) >> 32) : 0;
  }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  // Takes one draw whatever the outcome; 0 percent cannot succeed and 100 percent cannot fail.
  bool chance(uint32_t percent) { return below(100) < percent; }
};

// ---------------------------------------------------------------------------
// Buffered output.

class Writer {
 public:
  // The buffer gets its full size here and is not resized later; n_ tells how much of it is
  // filled.
  Writer() : buf_(kCap) {}
  bool open(const std::string& path) {
    // With no path the document goes to stdout and own_ stays false, so close() flushes the stream
    // but leaves it open.
    if (path.empty()) {
      f_ = stdout;
      return true;
    }
    f_ = std::fopen(path.c_str(), "wb");
    own_ = f_ != nullptr;
    return own_;
  }
  // Must be called once at the end, since the last partly filled buffer is written out here. It
  // also gathers every failure: short writes remembered in err_, errors of the stdio flush, and
  // those reported by fclose on an owned file.
  bool close() {
    flush();
    bool ok = !err_ && std::fflush(f_) == 0 && !std::ferror(f_);
    if (own_ && std::fclose(f_) != 0) ok = false;
    f_ = nullptr;
    return ok;
  }
  // Adds what is still in the buffer to what was already handed over, so the figure is right at
  // any moment, before or after a flush.
  uint64_t bytes() const { return total_ + n_; }

  void put(char c) {
    // Flushing before the store, not after, keeps the index below kCap.
    if (n_ == kCap) flush();
    buf_[n_++] = c;
  }
  void raw(const char* s, size_t len) {
    // Comparing with the free space avoids an addition that could overflow. After the flush the
    // piece either fits into the empty buffer or, if larger than the whole buffer, goes straight
    // to the stream, and total_ is raised by hand because flush() counts buffered bytes alone.
    if (len > kCap - n_) {
      flush();
      if (len > kCap) {
        if (std::fwrite(s, 1, len, f_) != len) err_ = true;
        total_ += len;
        return;
      }
    }
    std::memcpy(buf_.data() + n_, s, len);
    n_ += len;
  }
  // The length comes from the array type, so there is no strlen at run time; N - 1 leaves out the
  // terminating zero.
  template <size_t N>
  void lit(const char (&s)[N]) { raw(s, N - 1); }
  void str(const std::string& s) { raw(s.data(), s.size()); }
  // Digits are produced from the lowest up and laid down from the end of tmp backwards. The loop
  // runs once even for 0, which therefore prints as "0", and 24 bytes are enough for the 20 digits
  // of the largest value.
  void u(uint64_t v) {
    char tmp[24];
    char* p = tmp + sizeof tmp;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    raw(p, static_cast<size_t>(tmp + sizeof tmp - p));
  }
  void i(int64_t v) {
    if (v < 0) {
      put('-');
      // Negating the smallest int64_t directly would overflow. Adding 1 first avoids that: -5
      // becomes -(-4) = 4, then 4 + 1 = 5 as an unsigned value.
      u(static_cast<uint64_t>(-(v + 1)) + 1);
    } else {
      u(static_cast<uint64_t>(v));
    }
  }
  // A fixed-point number: v / 10^dec, always printed with dec decimals.
  void fixed(int64_t v, int dec) {
    // With dec = 2 the scale is 100: 12345 prints as "123.45", 5 as "0.05" and -150 as "-1.50".
    // The sign is written apart, because a value such as -5 has a whole part of 0 that could not
    // carry it.
    uint64_t scale = 1;
    for (int k = 0; k < dec; ++k) scale *= 10;
    if (v < 0) put('-');
    uint64_t a = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
    u(a / scale);
    if (dec > 0) {
      put('.');
      uint64_t frac = a % scale;
      char tmp[20];
      // Filled from the last decimal to the first, so the leading zeros of the fraction are kept:
      // with dec = 2 a remainder of 5 is stored as '5' and then '0' before it. The callers here
      // use one or two decimals, well inside tmp.
      for (int k = dec - 1; k >= 0; --k) {
        tmp[k] = static_cast<char>('0' + frac % 10);
        frac /= 10;
      }
      raw(tmp, static_cast<size_t>(dec));
    }
  }
  // Text escaped for a double-quoted attribute value.
  void esc(const std::string& s) {
    // start marks the first byte not yet written. Runs without special characters are copied
    // whole: "a & b" goes out as "a ", "&amp;" and " b". Looking at single bytes is enough for
    // UTF-8, whose multi-byte characters contain no ASCII bytes.
    size_t start = 0;
    for (size_t k = 0; k < s.size(); ++k) {
      const char* rep = nullptr;
      switch (s[k]) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&quot;"; break;
        default: break;
      }
      if (rep) {
        raw(s.data() + start, k - start);
        raw(rep, std::strlen(rep));
        start = k + 1;
      }
    }
    raw(s.data() + start, s.size() - start);
  }
  void indent(int depth) {
    // Two spaces per level are taken from this literal, so it must be at least twice as long as
    // the greatest depth. The deepest call here is indent(8), for Periodo, which needs 16.
    static const char spaces[] = "                                ";
    // The newline comes before the element, not after it, so an element's closing text can follow
    // on the same line and each caller decides where a line starts.
    put('\n');
    raw(spaces, static_cast<size_t>(2 * depth));
  }

  // Attribute helpers: write ` name="value"`.
  template <size_t N>
  void a_text(const char (&name)[N], const std::string& v) {
    put(' ');
    lit(name);
    lit("=\"");
    esc(v);
    put('"');
  }
  // The value is written without escaping, so callers pass codes, dates and times that hold no
  // markup characters. A length of 0 gives an attribute with an empty value, which write_trip uses
  // for trips without a code.
  template <size_t N>
  void a_raw(const char (&name)[N], const char* v, size_t len) {
    put(' ');
    lit(name);
    lit("=\"");
    raw(v, len);
    put('"');
  }
  template <size_t N>
  void a_int(const char (&name)[N], int64_t v) {
    put(' ');
    lit(name);
    lit("=\"");
    i(v);
    put('"');
  }
  template <size_t N>
  void a_fixed(const char (&name)[N], int64_t v, int dec) {
    put(' ');
    lit(name);
    lit("=\"");
    fixed(v, dec);
    put('"');
  }
  template <size_t N>
  void a_flag(const char (&name)[N], bool v) {
    put(' ');
    lit(name);
    lit(v ? "=\"S\"" : "=\"N\"");
  }

 private:
  // 4 MiB, so the stream sees few large writes instead of one for each short attribute.
  static constexpr size_t kCap = size_t(1) << 22;
  // A short write is recorded in err_ and the run goes on; total_ still grows by the full amount.
  // bytes() therefore tells how much was produced, and close() tells whether it was written.
  void flush() {
    if (n_ && std::fwrite(buf_.data(), 1, n_, f_) != n_) err_ = true;
    total_ += n_;
    n_ = 0;
  }
  std::vector<char> buf_;
  size_t n_ = 0;
  uint64_t total_ = 0;
  FILE* f_ = nullptr;
  bool own_ = false;
  bool err_ = false;
};

// ---------------------------------------------------------------------------
// Civil dates (proleptic Gregorian), days counted from 1970-01-01.

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the very end, where it does not shift any month.
  y -= m <= 2;
  // Rounds down for negative years too, where plain integer division would round towards zero. The
  // year within the 400-year era then stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // (153 * month + 2) / 5 gives the days before a month counted from March: 0 for March, 31 for
  // April, 306 for January.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 moves the origin from 1 March of year 0 to 1 January 1970.
  // For 1 January 2025 the era is 5 and the day of the era 9072: 730485 + 9072 - 719468 = 20089.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, by the same eras and March-based years. For 20089 it finds era
// 5, day of era 9072, year of era 24 and day of year 306, which is 1 January, and the last line
// adds the year back for January and February: 2025.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removing the leap days already passed lets a plain division by 365 give the year; the last
  // term keeps the final day of an era in year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// 0 = Sunday ... 6 = Saturday.
int weekday(int64_t z) { return static_cast<int>(((z % 7) + 11) % 7); }

// Easter Sunday (anonymous Gregorian algorithm).
int64_t easter_day(int64_t y) {
  // For 2025: a = 11, h = 23, l = 6 and m = 0, so the sum is 143. Divided by 31 it gives month 4
  // with remainder 19, that is, 20 April.
  int64_t a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
  int64_t f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
  int64_t i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
  int64_t m = (a + 11 * h + 22 * l) / 451;
  unsigned month = static_cast<unsigned>((h + l - 7 * m + 114) / 31);
  unsigned day = static_cast<unsigned>((h + l - 7 * m + 114) % 31 + 1);
  return days_from_civil(y, month, day);
}

// DD/MM/YYYY, exactly 10 bytes.
void format_date(int64_t z, char out[10]) {
  int64_t y;
  unsigned m, d;
  civil_from_days(z, y, m, d);
  out[0] = static_cast<char>('0' + d / 10);
  out[1] = static_cast<char>('0' + d % 10);
  out[2] = '/';
  out[3] = static_cast<char>('0' + m / 10);
  out[4] = static_cast<char>('0' + m % 10);
  out[5] = '/';
  // Keeps the year within four digits, so that every character stays a digit and the length stays
  // ten. No terminating zero is written; callers pass the length along.
  int64_t yy = y < 0 ? 0 : y % 10000;
  out[6] = static_cast<char>('0' + yy / 1000);
  out[7] = static_cast<char>('0' + yy / 100 % 10);
  out[8] = static_cast<char>('0' + yy / 10 % 10);
  out[9] = static_cast<char>('0' + yy % 10);
}

bool parse_date(const char* s, int64_t& z) {
  unsigned d, m;
  int y;
  char tail;
  // The trailing %c must find nothing: "1/01/2025x" has ten characters too, but converts four
  // items and is refused.
  if (std::strlen(s) != 10 || std::sscanf(s, "%2u/%2u/%4d%c", &d, &m, &y, &tail) != 3) return false;
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1900 || y > 9000) return false;
  // Converting there and back catches days that a month does not have: 31/02/2025 comes back as 3
  // March, so the month differs. z has been overwritten by then, so it counts as a date when the
  // result is true and not otherwise.
  z = days_from_civil(y, m, d);
  int64_t yy;
  unsigned mm, dd;
  civil_from_days(z, yy, mm, dd);
  return mm == m && dd == d;
}

// ---------------------------------------------------------------------------
// Word lists for names (UTF-8, with accented letters, apostrophes and the
// occasional character that needs escaping).

const char* const kStreetTypes[] = {
    "Via", "Viale", "Piazza", "Corso", "Largo", "Piazzale", "Località", "Borgo",
    "Contrada", "Strada Provinciale", "Vicolo", "Lungomare", "Frazione", "Galleria"};
const char* const kStreetNames[] = {
    "Garibaldi", "Mazzini", "Cavour", "Giuseppe Verdi", "della Libertà", "San Nicolò",
    "Sant'Antonio", "dell'Università", "Città di Castello", "Niccolò Tommaseo", "Perù",
    "Forlì", "Cantù", "Mosè Bianchi", "Gioacchino Rossini", "XX Settembre", "IV Novembre",
    "Dante Alighieri", "Leonardo da Vinci", "Galileo Galilei", "Aldo Moro", "della Repubblica",
    "dei Mille", "Vittorio Emanuele II", "Giacomo Matteotti", "Antonio Gramsci",
    "San Francesco d'Assisi", "Sacro Cuore", "Papa Giovanni XXIII", "delle Rimembranze",
    "Sant'Agata", "Santa Maria della Pietà", "Ca' Foscari", "Giosuè Carducci",
    "Enrico Fermi", "Monte Rosa", "Castello Sforzesco", "dell'Ospedale", "della Stazione",
    "Nazario Sauro", "Pio La Torre", "Cesare Beccaria", "Eleonora d'Arborea", "Santa Chiara",
    "Ugo Foscolo", "Alessandro Volta", "Gabriele d'Annunzio", "Nostra Signora di Lourdes",
    "Rosà", "Nardò", "Canicattì", "Tolè", "Padre Pio", "dei Caduti", "Ponte Vecchio"};
const char* const kStopSuffixes[] = {
    "", "", "", "", "", " (Scuole)", " – Stazione FS", " (Ospedale)", " Capolinea",
    " Fronte Chiesa", " Nord", " Sud", " Bivio", " & Mercato", " «Centro»", " Cimitero"};
// write_stops looks for the text "Fronte civico" to append a house number, so a change to that
// entry has to be made there as well.
const char* const kUbic[] = {
    "", "", "Pensilina lato destro", "Palina", "Area di sosta", "Presso bar «Centrale»",
    "Fronte civico", "Banchina lato sinistro", "Golfo di fermata", "Marciapiede nord"};
const char* const kPlaces[] = {
    "Forlì", "Cantù", "Città di Castello", "Sant'Agata de' Goti", "Rosà", "Nardò",
    "Santo Stefano d'Aveto", "Canicattì", "Ponte nelle Alpi", "Melzo", "Paternò", "Brù",
    "Cefalù", "Mondovì", "Agrigento", "Gallarate", "Ivrea", "Abbiategrasso", "Saronno",
    "Carrù", "Bitritto", "Comacchio", "Vigevano", "Lodi", "Novi Ligure", "Asti"};
// The entries end with a space because write_lot joins them directly to a place name.
const char* const kBodyKinds[] = {"Comune di ", "Provincia di ", "Città metropolitana di ",
                                  "Unione dei comuni di ", "Agenzia per la mobilità di "};
const char* const kShopKinds[] = {"Tabaccheria", "Edicola", "Bar", "Cartoleria",
                                  "Biglietteria", "Rivendita", "Caffè"};
const char* const kSurnames[] = {"Rossi", "Bianchi", "Esposito", "Colombo", "Ricci",
                                 "Marino", "Greco", "Bruno", "Gallo", "Conti", "De Luca",
                                 "Mancini", "Costa", "Giordano", "Rizzo", "Lombardi",
                                 "D'Angelo", "Fontana", "Santoro", "Mariani", "Rinaldi"};
const char* const kClosed[] = {"", "", "Lunedì", "Domenica", "Mercoledì pomeriggio",
                               "Sabato e festivi", "Giovedì"};
const char* const kCompanyKinds[] = {"Autolinee ", "Trasporti ", "Autoservizi ",
                                     "Consorzio ", "Azienda Mobilità "};

// The draw is scaled by the length of the list, so adding or removing one word changes names
// throughout the documents of existing seeds. Each pick takes one draw from the stream.
template <size_t N>
const char* pick(const char* const (&arr)[N], Rng& r) { return arr[r.below(N)]; }

// ---------------------------------------------------------------------------
// Parameters.

struct Params {
  // The sizes up to sales repeat the "town" preset, which parse_args applies anyway when no other
  // preset is named. Level, seed, faults, start and output file belong to no preset.
  uint32_t stops = 200;
  uint32_t routes = 24;
  uint32_t spr = 12;         // sections per route
  uint32_t vps = 5;          // vertices per section, both ends included
  uint32_t std_trips = 150;
  uint32_t stops_per_trip = 0;  // 0: every stop of the route
  uint32_t trips = 600;
  uint32_t periods = 3;      // per trip
  uint32_t cadences = 15;
  uint32_t days = 365;
  uint32_t sales = 10;
  uint32_t level = 2;
  uint64_t seed = 1;
  uint32_t faults = 0;       // every N-th of some items carries a planted fault (0: none)
  int64_t start = days_from_civil(2025, 1, 1);
  std::string out;
};

// Sets the sizes and leaves level, seed, faults, start and output file as they are. It must run
// before the explicit options are applied, because it overwrites every size.
void apply_preset(Params& p, const std::string& name) {
  if (name == "town") {
    p.stops = 200; p.routes = 24; p.spr = 12; p.vps = 5; p.std_trips = 150;
    p.stops_per_trip = 0; p.trips = 600; p.periods = 3; p.cadences = 15;
    p.days = 365; p.sales = 10;
  } else if (name == "province") {
    // 660 routes are 220 families of three. Each family owns 24 outbound and 24 return sections,
    // so a level 2 document of this preset has 220 * 48 = 10560 sections.
    p.stops = 5000; p.routes = 660; p.spr = 24; p.vps = 6; p.std_trips = 11060;
    p.stops_per_trip = 0; p.trips = 20000; p.periods = 4; p.cadences = 20;
    p.days = 365; p.sales = 250;
  } else if (name == "region") {
    p.stops = 20000; p.routes = 2640; p.spr = 24; p.vps = 6; p.std_trips = 53100;
    p.stops_per_trip = 0; p.trips = 80000; p.periods = 4; p.cadences = 24;
    p.days = 365; p.sales = 1000;
  } else {
    std::fprintf(stderr, "orxgen: unknown preset '%s' (town, province, region)\n", name.c_str());
    std::exit(2);
  }
}

void usage(FILE* f) {
  std::fprintf(f,
      "usage: orxgen [--preset town|province|region] [options] [-o FILE]\n"
      "  --stops N                 stops (Fermate/Fmt)\n"
      "  --routes N                routes (Itn); grouped in families of 3: outbound,\n"
      "                            return, short outbound sharing the first sections\n"
      "  --sections-per-route N    sections of a full route (its stops are N+1)\n"
      "  --vertices-per-section N  vertices of each section line, ends included (>=2)\n"
      "  --std-trips N             standard trips (CorsaStd), spread over the routes\n"
      "  --stops-per-trip N        stops listed by a standard trip (0: all its route's)\n"
      "  --trips N                 trips (Corsa), spread over the standard trips\n"
      "  --periods N               validity periods per trip (Periodo)\n"
      "  --cadences N              cadences (Cad); the first 15 are built-in classes\n"
      "  --days N                  calendar span in days\n"
      "  --start DD/MM/YYYY        first day of the calendar span (default 01/01/2025)\n"
      "  --sales-points N          ticket sales points (Riv)\n"
      "  --level 1|2               document level\n"
      "  --seed N                  random seed\n"
      "  --faults N                plant faults in every N-th standard-trip stop (an\n"
      "                            unknown stop), validity period (an unknown cadence)\n"
      "                            and standard trip (a stray stop after it); the\n"
      "                            expected counts leave the faulty items out\n"
      "  -o FILE                   write the document to FILE instead of stdout\n"
      "Explicit options override the preset's values whatever their order.\n"
      "Expected row counts go to stderr, or to stdout when -o is given.\n");
}

// Accepts plain decimal integers within lo..hi and ends the program with status 2 otherwise, so
// callers need no check of their own and may narrow the result to the width their hi allows.
uint64_t parse_u64(const char* opt, const char* v, uint64_t lo, uint64_t hi) {
  errno = 0;
  char* end = nullptr;
  unsigned long long x = std::strtoull(v, &end, 10);
  // Covers overflow (errno), trailing characters as in "12k" (*end) and an empty value (end == v).
  // A leading minus is refused by itself, because strtoull would accept it and wrap the number
  // round to a large one.
  if (errno || !end || *end || end == v || v[0] == '-' || x < lo || x > hi) {
    std::fprintf(stderr, "orxgen: %s needs an integer in %llu..%llu, got '%s'\n", opt,
                 static_cast<unsigned long long>(lo), static_cast<unsigned long long>(hi), v);
    std::exit(2);
  }
  return x;
}

Params parse_args(int argc, char** argv) {
  Params p;
  std::string preset = "town";
  // Options are collected here and applied after the loop, when the preset is known. They are
  // applied in the order given, so of two equal options the later one wins.
  std::vector<std::pair<std::string, std::string>> opts;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "-h" || a == "--help") {
      usage(stdout);
      std::exit(0);
    }
    std::string key, val;
    size_t eq = a.find('=');
    // "--key=value" is split at the first equals sign. In any other form the next argument is
    // taken as the value, whatever it looks like, since every option but the help takes one.
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      key = a.substr(0, eq);
      val = a.substr(eq + 1);
    } else {
      key = a;
      if (k + 1 >= argc) {
        std::fprintf(stderr, "orxgen: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      val = argv[++k];
    }
    if (key == "--preset") preset = val;
    else opts.emplace_back(key, val);
  }
  apply_preset(p, preset);
  for (auto& kv : opts) {
    const std::string& key = kv.first;
    const char* v = kv.second.c_str();
    const char* o = key.c_str();
    // At least two stops are required because the walk in family_chain moves to a neighbouring
    // grid cell at each step, and a single stop has none.
    if (key == "--stops") p.stops = static_cast<uint32_t>(parse_u64(o, v, 2, 10000000));
    else if (key == "--routes") p.routes = static_cast<uint32_t>(parse_u64(o, v, 1, 30000000));
    else if (key == "--sections-per-route") p.spr = static_cast<uint32_t>(parse_u64(o, v, 1, 100000));
    else if (key == "--vertices-per-section") p.vps = static_cast<uint32_t>(parse_u64(o, v, 2, 100000));
    else if (key == "--std-trips") p.std_trips = static_cast<uint32_t>(parse_u64(o, v, 0, 1000000000));
    else if (key == "--stops-per-trip") p.stops_per_trip = static_cast<uint32_t>(parse_u64(o, v, 0, 1000000));
    else if (key == "--trips") p.trips = static_cast<uint32_t>(parse_u64(o, v, 0, 300000000));
    else if (key == "--periods") p.periods = static_cast<uint32_t>(parse_u64(o, v, 0, 1000));
    else if (key == "--cadences") p.cadences = static_cast<uint32_t>(parse_u64(o, v, 1, 10000));
    else if (key == "--days") p.days = static_cast<uint32_t>(parse_u64(o, v, 1, 36600));
    else if (key == "--sales-points") p.sales = static_cast<uint32_t>(parse_u64(o, v, 0, 10000000));
    else if (key == "--level") p.level = static_cast<uint32_t>(parse_u64(o, v, 1, 2));
    else if (key == "--seed") p.seed = parse_u64(o, v, 0, UINT64_MAX);
    else if (key == "--faults") p.faults = static_cast<uint32_t>(parse_u64(o, v, 0, 1000000000));
    else if (key == "--start") {
      if (!parse_date(v, p.start)) {
        std::fprintf(stderr, "orxgen: --start needs a date DD/MM/YYYY, got '%s'\n", v);
        std::exit(2);
      }
    } else if (key == "-o" || key == "--output") p.out = kv.second;
    else {
      std::fprintf(stderr, "orxgen: unknown option %s\n", key.c_str());
      usage(stderr);
      std::exit(2);
    }
  }
  // Each trip names the standard trip it follows, so trips without standard trips could not be
  // written consistently.
  if (p.trips > 0 && p.std_trips == 0) {
    std::fprintf(stderr, "orxgen: --trips needs at least one standard trip\n");
    std::exit(2);
  }
  // Rounded up, so a last family with one or two routes counts in full. Section identifiers run up
  // to families * 2 * sections per route (8 * 2 * 12 = 192 for the town) and are held in 32 bits,
  // which this limit respects.
  uint64_t families = (static_cast<uint64_t>(p.routes) + 2) / 3;
  if (families * 2 * p.spr > 2000000000ULL) {
    std::fprintf(stderr, "orxgen: routes x sections-per-route too large\n");
    std::exit(2);
  }
  return p;
}

// ---------------------------------------------------------------------------
// Generator.

struct Pt {
  int64_t x, y;  // centimetres, EPSG:3003
  bool operator==(const Pt& o) const { return x == o.x && y == o.y; }
};

// The order is a contract: codes, names and the in[] table of build_calendar are all indexed by
// it, and kBuiltins gives their length. A new entry must go to the same place in each of them.
enum Builtin : uint32_t {
  kFER, kFES, kLAV, kSAB, kSCO, kNSC, kGIO, kEST, kINV, kNAT, kAGO, kSCI, kMER, kFEL, kPAS,
  kBuiltins
};

// Day k of the span is bit k % 64 of word k / 64. Whole periods can so be combined word by word in
// write_trip, and days counted with a population count.
struct Cadence {
  std::string code, name;
  std::vector<uint64_t> bits;  // one bit per day of the span
};

struct Period {
  int64_t a, b;  // day indexes relative to the span start (may fall outside it)
  uint32_t cad;
  bool excl;
};

// Raised while the elements are written, with planted faults left out. giorni is the exception: no
// element corresponds to it, and write_trip works it out from the validity periods.
struct Counts {
  uint64_t fermate = 0, rivendite = 0, cadenze = 0, calendario = 0, tratte = 0, percorsi = 0,
           percorsi_tratte = 0, corse_standard = 0, corse_standard_orari = 0,
           linee_standard = 0, linee_aziendali = 0, corse = 0, periodi = 0, giorni = 0;
};

// weight is this type's share of the total. An empty inc asks write_trip to choose a cadence
// itself, but exc must have at least one entry, because its size is used as a divisor there.
struct ServiceType {
  uint32_t weight;
  std::vector<uint32_t> inc, exc;
};

class Generator {
 public:
  // Keeps references to the parameters and the writer, so both must outlive the generator. The
  // counts add up over a run and are not reset, so an object serves for one document.
  Generator(const Params& p, Writer& w) : p_(p), w_(w) {}
  void run();
  const Counts& counts() const { return c_; }

 private:
  // Network geometry.
  void setup_grid();
  Pt stop_xy(uint32_t i) const;
  std::string stop_name(uint32_t i) const;
  void stop_code(uint32_t i, char* buf, size_t& len) const;
  void family_chain(uint32_t f, std::vector<uint32_t>& chain) const;
  // Numbers from 1 without gaps inside a direction: with 12 sections per route, the first return
  // section of family 1 is (2 + 1) * 12 + 0 + 1 = 37. write_sections and write_routes both use
  // this formula, which is what makes the references of a level 2 document match.
  uint32_t section_id(uint32_t f, uint32_t dir, uint32_t k) const { return (2 * f + dir) * p_.spr + k + 1; }
  void section_vertices(uint32_t sec_id, Pt a, Pt b, std::vector<Pt>& v) const;
  static int64_t length_dm(const std::vector<Pt>& v);
  // Half of a full route, but at least one section. The short route takes the first sections of
  // the outbound one, with their identifiers.
  uint32_t short_sections() const { return std::max<uint32_t>(1, p_.spr / 2); }
  std::string route_code(uint32_t r) const;
  // Standard trips and trips distribution.
  uint64_t std_first(uint64_t r) const;
  uint64_t trip_first(uint64_t s) const;
  // Calendar.
  void build_calendar();
  // Maps a built-in class to one that exists when fewer cadences were asked for: with 4 cadences
  // kAGO, index 10, becomes 10 % 4 = 2, which is kLAV. Several classes may then share one cadence.
  uint32_t cad(uint32_t builtin) const { return builtin < p_.cadences ? builtin : builtin % p_.cadences; }
  void setup_service_types();

  void write_header();
  void write_stops();
  void write_sales_points();
  void write_cadences();
  void write_calendar();
  void write_sections();
  void write_routes();
  void write_lot();
  void write_trip(uint64_t j, uint64_t s, uint64_t idx_in_std, uint64_t n_in_std, size_t body,
                  bool ret);
  void write_date_attr(const char* name_eq, size_t name_len, int64_t day_index);

  const Params& p_;
  Writer& w_;
  Counts c_;
  uint64_t fault_stops_ = 0, fault_periods_ = 0, fault_std_trips_ = 0;  // items seen, for --faults

  uint32_t gw_ = 0, gh_ = 0;
  int64_t x0_ = 0, y0_ = 0, sp_ = 0;  // grid origin and spacing, cm
  uint32_t families_ = 0;
  uint32_t company_ = 1, lot_ = 1;

  std::vector<Cadence> cads_;
  std::vector<int> holiday_;  // per day: index in holiday names or -1
  std::vector<std::string> holiday_names_;
  std::vector<ServiceType> types_;
  uint32_t type_weight_total_ = 0;
  std::vector<uint32_t> bodies_;  // public body ids used by the lot
  std::vector<std::string> body_names_;
  uint32_t words_ = 0;
};

void Generator::setup_grid() {
  // A nearly square grid filled row by row: 200 stops give 15 columns and 14 rows, with 5 stops in
  // the last row. Code that moves on the grid must therefore check the stop index as well as row
  // and column.
  gw_ = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(p_.stops))));
  if (gw_ < 2) gw_ = 2;
  gh_ = (p_.stops + gw_ - 1) / gw_;
  uint32_t side = std::max(gw_, gh_);
  // Stops lie 600 m apart until the longer side passes 450 cells; then the spacing shrinks to keep
  // that side within 270 km. At the limit of 10,000,000 stops there are 3163 columns 85 m apart,
  // so the floor of 20 m is not reached.
  int64_t sp_m = std::min<int64_t>(600, 270000 / side);
  if (sp_m < 20) sp_m = 20;
  sp_ = sp_m * 100;
  Rng r(p_.seed, kTagGlobal, 1);
  // The box in centimetres in which the grid may be placed. The random origin uses the room that
  // is left, which is cut off at 0 so that a grid as wide as the box starts at its corner.
  int64_t xmin = 145500000, xmax = 174500000, ymin = 490500000, ymax = 519500000;
  int64_t free_x = std::max<int64_t>(0, (xmax - xmin) - static_cast<int64_t>(gw_) * sp_);
  int64_t free_y = std::max<int64_t>(0, (ymax - ymin) - static_cast<int64_t>(gh_) * sp_);
  x0_ = xmin + static_cast<int64_t>(r.unit() * static_cast<double>(free_x));
  y0_ = ymin + static_cast<int64_t>(r.unit() * static_cast<double>(free_y));
  families_ = (p_.routes + 2) / 3;
  company_ = 1 + r.below(209);
  lot_ = 1 + r.below(26);
}

Pt Generator::stop_xy(uint32_t i) const {
  Rng r(p_.seed, kTagStop, i);
  // Stop 17 on a grid of 15 columns is column 2, row 1. The shift is at most 0.3 of the spacing in
  // each direction, so neighbouring stops stay at least 0.4 of it apart and no two stops coincide.
  uint32_t gx = i % gw_, gy = i / gw_;
  double jx = (r.unit() * 2 - 1) * 0.3 * static_cast<double>(sp_);
  double jy = (r.unit() * 2 - 1) * 0.3 * static_cast<double>(sp_);
  return Pt{x0_ + static_cast<int64_t>(gx) * sp_ + static_cast<int64_t>(jx),
            y0_ + static_cast<int64_t>(gy) * sp_ + static_cast<int64_t>(jy)};
}

std::string Generator::stop_name(uint32_t i) const {
  Rng r(p_.seed, kTagStop, i);
  // These two draws are the ones stop_xy uses for the coordinates in the same stream. Skipping
  // them keeps the name independent of the position; a further draw in stop_xy would need one more
  // skip here.
  r.next();
  r.next();
  std::string s = pick(kStreetTypes, r);
  s += ' ';
  s += pick(kStreetNames, r);
  s += pick(kStopSuffixes, r);
  if (r.chance(30)) {
    s += ' ';
    s += std::to_string(1 + r.below(180));
  }
  return s;
}

void Generator::stop_code(uint32_t i, char* buf, size_t& len) const {
  // "F" followed by at least 7 digits: at most 9 bytes for the allowed counts.
  char tmp[16];
  int n = std::snprintf(tmp, sizeof tmp, "F%07u", i + 1);
  // The terminating zero is not copied, so the buffer has to be used together with len.
  std::memcpy(buf, tmp, static_cast<size_t>(n));
  len = static_cast<size_t>(n);
}

// The stops of a route family: a self-avoiding (when possible) walk on the
// stop grid with a preference for going straight on.
void Generator::family_chain(uint32_t f, std::vector<uint32_t>& chain) const {
  // The eight directions are listed in turning order, so adding 1 to an index turns by 45 degrees
  // and adding 4 turns back.
  static const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static const int dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  // The stream depends on the family alone, so write_sections, write_routes and write_lot each
  // rebuild the same chain of spr + 1 stops instead of keeping it.
  Rng r(p_.seed, kTagWalk, f);
  chain.clear();
  // A stride of about 0.618 of the stops scatters the starting points of successive families. With
  // 200 stops it is 123: family 1 starts at stop 123 and family 2 at 246 % 200 = 46, each moved on
  // by up to 16.
  uint32_t stride = static_cast<uint32_t>(static_cast<double>(p_.stops) * 0.6180339887) | 1u;
  uint32_t cur = static_cast<uint32_t>((static_cast<uint64_t>(f) * stride + r.below(17)) % p_.stops);
  chain.push_back(cur);
  int dir = static_cast<int>(r.below(8));
  // The order in which turns are tried: straight on, then 45, 90 and 135 degrees to either side,
  // and going back last. sign decides which side comes first.
  static const int order[8] = {0, 1, -1, 2, -2, 3, -3, 4};
  for (uint32_t step = 0; step < p_.spr; ++step) {
    int sign = r.chance(50) ? 1 : -1;
    // Starting at 1 puts going straight on at the end: t = 8 wraps round to order[0], so all eight
    // directions are still tried.
    int first = r.chance(20) ? 1 : 0;  // sometimes turn
    int chosen = -1, fallback = -1;
    for (int t = first; t < 8 + first; ++t) {
      // The second modulo lifts negative values: direction 0 turned by -1 becomes 7.
      int d = ((dir + sign * order[t % 8]) % 8 + 8) % 8;
      int64_t gx = static_cast<int64_t>(cur % gw_) + dx[d];
      int64_t gy = static_cast<int64_t>(cur / gw_) + dy[d];
      if (gx < 0 || gy < 0 || gx >= gw_ || gy >= gh_) continue;
      uint64_t idx = static_cast<uint64_t>(gy) * gw_ + static_cast<uint64_t>(gx);
      // Cells past the last stop exist in the grid's final row, which may be only partly filled.
      if (idx >= p_.stops) continue;
      // Remembers the first neighbour that exists, visited or not, for when every neighbour has
      // been visited.
      if (fallback < 0) fallback = d;
      // Looks back over the last 512 stops at most, so the cost of a step stays bounded on very
      // long routes. Beyond that distance a route may cross itself.
      size_t from = chain.size() > 512 ? chain.size() - 512 : 0;
      if (std::find(chain.begin() + static_cast<std::ptrdiff_t>(from), chain.end(),
                    static_cast<uint32_t>(idx)) != chain.end())
        continue;
      chosen = d;
      break;
    }
    if (chosen < 0) chosen = fallback;  // boxed in: revisit a stop
    dir = chosen;
    int64_t nx = static_cast<int64_t>(cur % gw_) + dx[dir];
    int64_t ny = static_cast<int64_t>(cur / gw_) + dy[dir];
    cur = static_cast<uint32_t>(ny * gw_ + nx);
    chain.push_back(cur);
  }
}

// Vertices of one section, from stop a to stop b: a gently bowed road with
// some noise.  Consecutive vertices always differ.
void Generator::section_vertices(uint32_t sec_id, Pt a, Pt b, std::vector<Pt>& v) const {
  // Drawn from the section's identifier, so write_routes gets the same vertices as write_sections,
  // and with them the same lengths.
  Rng r(p_.seed, kTagSection, sec_id);
  v.clear();
  v.push_back(a);
  double ddx = static_cast<double>(b.x - a.x), ddy = static_cast<double>(b.y - a.y);
  double len = std::hypot(ddx, ddy);
  // The unit vector across the direct line, along which the road is bent. For two equal end points
  // it falls back to (0, 1) instead of dividing by zero.
  double nx = len > 0 ? -ddy / len : 0, ny = len > 0 ? ddx / len : 1;
  double bow = (r.unit() * 2 - 1) * 0.15 * len;
  double n_seg = static_cast<double>(p_.vps - 1);
  // Inner vertices only: with two vertices per section the loop does not run and the line is
  // straight.
  for (uint32_t k = 1; k + 1 < p_.vps; ++k) {
    // Each vertex is moved by at most 0.3 of a step along the line, so the vertices keep their
    // order. With 5 vertices the first inner one lies between 0.175 and 0.325 of the way.
    double t = (static_cast<double>(k) + (r.unit() - 0.5) * 0.6) / n_seg;
    double off = bow * std::sin(3.14159265358979 * t) + (r.unit() * 2 - 1) * 0.03 * len;
    Pt q{a.x + static_cast<int64_t>(std::llround(t * ddx + off * nx)),
         a.y + static_cast<int64_t>(std::llround(t * ddy + off * ny))};
    // Rounding to centimetres can make two close vertices equal; one centimetre is enough to tell
    // them apart.
    if (q == v.back()) q.x += 1;
    v.push_back(q);
  }
  // The end point has to stay exactly on the stop, so the vertex before it gives way. That move
  // may land on the vertex before that one, hence the second check. The size test keeps the
  // starting stop from being moved.
  if (v.size() >= 2 && b == v.back()) {
    v.back().y += 1;
    if (v.size() >= 2 && v[v.size() - 2] == v.back()) v.back().x += 1;
  }
  v.push_back(b);
}

int64_t Generator::length_dm(const std::vector<Pt>& v) {
  // Measured on the rounded coordinates that are written out, so the length fits the geometry. The
  // result is in tenths of a metre, which the callers print with one decimal.
  double cm = 0;
  for (size_t k = 1; k < v.size(); ++k)
    cm += std::hypot(static_cast<double>(v[k].x - v[k - 1].x), static_cast<double>(v[k].y - v[k - 1].y));
  return std::llround(cm / 10.0);
}

std::string Generator::route_code(uint32_t r) const {
  static const char* const kinds[3] = {"AND", "RIT", "BRV"};
  char tmp[32];
  // Routes 0, 1 and 2 are P00001-AND, P00001-RIT and P00001-BRV; route 3 opens P00002.
  std::snprintf(tmp, sizeof tmp, "P%05u-%s", r / 3 + 1, kinds[r % 3]);
  return tmp;
}

// Standard trips are spread over the routes with weights 2, 2, 1 for the
// outbound, return and short routes of a family.
uint64_t Generator::std_first(uint64_t r) const {
  // Weights of the routes that come before r within its family; a complete family weighs 5. For 24
  // routes the total is 40, and 150 standard trips start at 0, 7, 15 and 18 for routes 0 to 3,
  // which leaves 7, 8 and 3 for the first family. With r equal to the number of routes the result
  // is the number of standard trips, so none is lost to rounding.
  static const uint64_t pre[3] = {0, 2, 4};
  auto wc = [&](uint64_t x) { return 5 * (x / 3) + pre[x % 3]; };
  uint64_t total = wc(p_.routes);
  return static_cast<uint64_t>(p_.std_trips) * wc(r) / total;
}

uint64_t Generator::trip_first(uint64_t s) const {
  if (p_.std_trips == 0) return 0;
  // The trips of standard trip s are those from trip_first(s) up to but not including trip_first(s
  // + 1). Ten trips over four standard trips start at 0, 2, 5 and 7, and end at 10. With fewer
  // trips than standard trips some of these ranges are empty.
  return static_cast<uint64_t>(p_.trips) * s / p_.std_trips;
}

void Generator::build_calendar() {
  const uint32_t D = p_.days;
  // One bit per day, rounded up to whole words: 365 days take 6.
  words_ = (D + 63) / 64;
  Rng g(p_.seed, kTagGlobal, 2);
  struct Fixed { unsigned m, d; const char* name; };
  static const Fixed fixed[] = {
      {1, 1, "Capodanno"}, {1, 6, "Epifania"}, {4, 25, "Festa della Liberazione"},
      {5, 1, "Festa dei Lavoratori"}, {6, 2, "Festa della Repubblica"},
      {8, 15, "Assunzione – Ferragosto"}, {11, 1, "Ognissanti"},
      {12, 8, "Immacolata Concezione"}, {12, 25, "Natale"}, {12, 26, "Santo Stefano"}};
  static const Fixed patrons[] = {
      {6, 24, "San Giovanni Battista, patrono"}, {10, 4, "San Francesco d'Assisi, patrono"},
      {12, 7, "Sant'Ambrogio, patrono"}, {1, 31, "San Geminiano, patrono"},
      {9, 19, "San Gennaro, patrono"}, {6, 29, "Santi Pietro e Paolo, patroni"},
      {4, 23, "San Giorgio, patrono"}, {11, 11, "San Martino, patrono"}};
  const Fixed& patron = patrons[g.below(8)];
  holiday_names_.clear();
  for (const Fixed& f : fixed) holiday_names_.push_back(f.name);
  holiday_names_.push_back(patron.name);
  holiday_names_.push_back("Pasqua");
  holiday_names_.push_back("Lunedì dell'Angelo");
  // Positions in holiday_names_, which holds the ten fixed holidays first and then these three in
  // the order they were added above. A further fixed holiday would move all three.
  const int kPatron = 10, kEaster = 11, kEasterMonday = 12;

  cads_.assign(p_.cadences, Cadence());
  static const char* const codes[kBuiltins] = {"FER", "FES", "LAV", "SAB", "SCO", "NSC", "GIO", "EST",
                                               "INV", "NAT", "AGO", "SCI", "MER", "FEL", "PAS"};
  static const char* const names[kBuiltins] = {
      "Feriale (lunedì–sabato)", "Festivo", "Lunedì–venerdì non festivi", "Sabato non festivo",
      "Scolastico", "Feriale non scolastico", "Giornaliero", "Estivo (15/6–14/9)",
      "Invernale", "Vacanze natalizie", "Settimana di Ferragosto", "Giornate di sciopero",
      "Mercato settimanale del martedì", "Festività infrasettimanali", "Vacanze pasquali"};
  // First day, last day and permitted weekdays of an additional cadence; bit 0 of the mask is
  // Sunday.
  struct Extra { int64_t a, b; unsigned mask; };
  std::vector<Extra> extra;
  for (uint32_t c = 0; c < p_.cadences; ++c) {
    Cadence& cd = cads_[c];
    cd.bits.assign(words_, 0);
    if (c < kBuiltins) {
      cd.code = codes[c];
      cd.name = names[c];
    } else {
      Rng r(p_.seed, kTagCadence, c);
      cd.code = "K" + std::to_string(c - kBuiltins + 1);
      static const char* const kinds[] = {"Servizio straordinario", "Navetta", "Servizio a chiamata",
                                          "Corse bis", "Potenziamento", "Servizio festività"};
      cd.name = std::string(kinds[r.below(6)]) + " n. " + std::to_string(c - kBuiltins + 1) + " – " +
                pick(kPlaces, r);
      // At least a week; for a span of a year, 7 to 206 days. The window may run past the end of
      // the span, where the loop below has no days to set, so such a cadence can end up with few
      // days or none.
      int64_t len = 7 + r.below(std::max<uint32_t>(1, std::min<uint32_t>(D, 200)));
      int64_t a = r.below(D);
      // From 1 to 127, so at least one weekday is permitted.
      unsigned mask = 1 + r.below(127);
      extra.push_back(Extra{a, a + len - 1, mask});
    }
  }
  holiday_.assign(D, -1);
  // Easter is worked out again when the year changes, not for every day.
  int64_t cached_year = INT64_MIN, easter = 0;
  for (uint32_t k = 0; k < D; ++k) {
    int64_t z = p_.start + k;
    int64_t y;
    unsigned m, d;
    civil_from_days(z, y, m, d);
    if (y != cached_year) {
      cached_year = y;
      easter = easter_day(y);
    }
    int wd = weekday(z);
    int hol = -1;
    for (int h = 0; h < 10; ++h)
      if (fixed[h].m == m && fixed[h].d == d) hol = h;
    if (hol < 0 && patron.m == m && patron.d == d) hol = kPatron;
    // Easter and its Monday replace a fixed holiday on the same date, as on 25 April 2011, which
    // was Easter Monday. The patron's day, in contrast, gives way to a fixed holiday.
    if (z == easter) hol = kEaster;
    if (z == easter + 1) hol = kEasterMonday;
    holiday_[k] = hol;
    bool h = hol >= 0;
    int64_t eo = z - easter;
    bool xmas = (m == 12 && d >= 23) || (m == 1 && d <= 6);
    // From the Thursday before Easter to the Tuesday after it.
    bool easter_break = eo >= -3 && eo <= 2;
    // School runs from 15 September to 10 June, while summer starts on 15 June. The days from 11
    // to 14 June are in neither, so they count as winter service without school.
    bool term = m > 9 || (m == 9 && d >= 15) || m < 6 || (m == 6 && d <= 10);
    bool school = term && !xmas && !easter_break && wd != 0 && !h;
    bool summer = (m == 6 && d >= 15) || m == 7 || m == 8 || (m == 9 && d <= 14);
    // Drawn from the absolute date, not from the position in the span, so a strike stays on its
    // day when --start or --days changes. About one ordinary weekday in 45 is affected.
    Rng sr(p_.seed, kTagStrike, static_cast<uint64_t>(z));
    bool strike = wd >= 1 && wd <= 5 && !h && sr.below(45) == 0;
    // The order must be that of Builtin, because the loop below uses the cadence number as the
    // index.
    bool in[kBuiltins] = {
        wd != 0 && !h,                 // FER
        wd == 0 || h,                  // FES
        wd >= 1 && wd <= 5 && !h,      // LAV
        wd == 6 && !h,                 // SAB
        school,                        // SCO
        wd != 0 && !h && !school,      // NSC
        true,                          // GIO
        summer,                        // EST
        !summer,                       // INV
        xmas,                          // NAT
        m == 8 && d >= 9 && d <= 23,   // AGO
        strike,                        // SCI
        wd == 2 && !h,                 // MER
        h && wd != 0,                  // FEL
        easter_break,                  // PAS
    };
    for (uint32_t c = 0; c < p_.cadences; ++c) {
      bool on;
      if (c < kBuiltins) {
        on = in[c];
      } else {
        const Extra& e = extra[c - kBuiltins];
        on = static_cast<int64_t>(k) >= e.a && static_cast<int64_t>(k) <= e.b && !h &&
             ((e.mask >> wd) & 1u);
      }
      if (on) cads_[c].bits[k / 64] |= uint64_t(1) << (k % 64);
    }
  }
}

void Generator::setup_service_types() {
  types_.clear();
  // The weights add up to 100, so each can be read as a percentage of the standard trips.
  types_.push_back({30, {cad(kFER)}, {cad(kAGO), cad(kSCI), cad(kNAT)}});
  types_.push_back({15, {cad(kLAV), cad(kSAB)}, {cad(kSCI), cad(kAGO)}});
  types_.push_back({15, {cad(kSCO)}, {cad(kSCI)}});
  types_.push_back({10, {cad(kFES)}, {cad(kAGO)}});
  types_.push_back({10, {cad(kGIO)}, {cad(kFEL), cad(kNAT)}});
  types_.push_back({10, {cad(kINV), cad(kEST)}, {cad(kSCI), cad(kPAS)}});
  types_.push_back({5, {cad(kMER), cad(kNSC)}, {cad(kAGO)}});
  types_.push_back({5, {}, {cad(kSCI)}});  // inclusion: an extra cadence, chosen per trip
  type_weight_total_ = 0;
  for (auto& t : types_) type_weight_total_ += t.weight;
}

// A random day of a cadence's date set, or -1 when the set is empty.
int64_t pick_day(const std::vector<uint64_t>& bits, Rng& r) {
  // Two passes: the first counts the days of the set and the second finds the k-th of them,
  // passing over whole words by their population count. With 10 days in the first word and 12 in
  // the second, k = 14 leaves 4 and gives the fifth day of the second word.
  uint64_t total = 0;
  for (uint64_t w : bits) total += static_cast<uint64_t>(__builtin_popcountll(w));
  if (total == 0) return -1;
  uint64_t k = r.below(static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)));
  for (size_t wi = 0; wi < bits.size(); ++wi) {
    uint64_t w = bits[wi];
    uint64_t n = static_cast<uint64_t>(__builtin_popcountll(w));
    if (k >= n) {
      k -= n;
      continue;
    }
    for (int b = 0; b < 64; ++b)
      if ((w >> b) & 1u) {
        if (k == 0) return static_cast<int64_t>(wi * 64 + static_cast<size_t>(b));
        --k;
      }
  }
  return -1;
}

// name_eq includes the equals sign and name_len counts it, as in "data=" with 5. The day may lie
// before or after the span, since periods can begin earlier or end later.
void Generator::write_date_attr(const char* name_eq, size_t name_len, int64_t day_index) {
  char d[10];
  format_date(p_.start + day_index, d);
  w_.put(' ');
  w_.raw(name_eq, name_len);
  w_.put('"');
  w_.raw(d, 10);
  w_.put('"');
}

void Generator::write_header() {
  Rng r(p_.seed, kTagGlobal, 3);
  w_.lit("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  w_.lit("<!-- synthetic OrxXml document: orxgen seed ");
  w_.u(p_.seed);
  w_.lit(" level ");
  w_.u(p_.level);
  w_.lit(" stops ");
  w_.u(p_.stops);
  w_.lit(" routes ");
  w_.u(p_.routes);
  w_.lit(" std-trips ");
  w_.u(p_.std_trips);
  w_.lit(" trips ");
  w_.u(p_.trips);
  w_.lit(" -->\n<OrxXml");
  w_.a_int("azienda", company_);
  w_.a_raw("level", p_.level == 1 ? "1.0" : "2.0", 3);
  // The document is dated 10 to 49 days before the first day of the span.
  write_date_attr("data=", 5, -static_cast<int64_t>(10 + r.below(40)));
  write_date_attr("inizio=", 7, 0);
  write_date_attr("fine=", 5, static_cast<int64_t>(p_.days) - 1);
  w_.a_text("agente", std::string("Ufficio Esercizio – ") + pick(kSurnames, r) + " " +
                          (r.chance(50) ? "Nicolò" : "Lucia"));
  w_.a_text("tipo", "ORARIO");
  w_.a_int("nro", 1 + r.below(99999));
  w_.put('>');
}

void Generator::write_stops() {
  w_.indent(1);
  w_.lit("<Fermate>");
  char code[16];
  size_t len;
  for (uint32_t i = 0; i < p_.stops; ++i) {
    Pt q = stop_xy(i);
    stop_code(i, code, len);
    Rng r(p_.seed, kTagStop, i);
    // Passes over the two draws of stop_xy and the up to five of stop_name in the same stream, so
    // the location text does not depend on the values that made the position or the name.
    for (int k = 0; k < 8; ++k) r.next();
    w_.indent(2);
    w_.lit("<Fmt");
    w_.a_raw("code", code, len);
    w_.a_text("name", stop_name(i));
    std::string ubic = pick(kUbic, r);
    if (ubic == "Fronte civico") ubic += " " + std::to_string(1 + r.below(200));
    w_.a_text("ubic", ubic);
    w_.a_fixed("x", q.x, 2);
    w_.a_fixed("y", q.y, 2);
    w_.lit("/>");
    ++c_.fermate;
  }
  w_.indent(1);
  w_.lit("</Fermate>");
}

void Generator::write_sales_points() {
  w_.indent(1);
  w_.lit("<Rivendite>");
  uint32_t stride = static_cast<uint32_t>(static_cast<double>(p_.stops) * 0.7548776662) | 1u;
  for (uint32_t i = 0; i < p_.sales; ++i) {
    Rng r(p_.seed, kTagSales, i);
    // A stride of about 0.755 of the stops spreads the sales points over the network: with 200
    // stops it is 151, so the second point lies near stop 151.
    uint32_t near = static_cast<uint32_t>((static_cast<uint64_t>(i) * stride) % p_.stops);
    Pt q = stop_xy(near);
    // Moves the point off its stop by up to 30 m each way; the coordinates are in centimetres.
    q.x += static_cast<int64_t>(r.below(6000)) - 3000;
    q.y += static_cast<int64_t>(r.below(6000)) - 3000;
    char code[16];
    std::snprintf(code, sizeof code, "R%05u", i + 1);
    std::string surname = pick(kSurnames, r);
    std::string name = std::string(pick(kShopKinds, r)) + " " +
                       (r.chance(30) ? "\"Da " + std::string(r.chance(50) ? "Gino" : "Nicolò") + "\""
                                     : surname);
    std::string rag = r.chance(25) ? "" : surname + (r.chance(50) ? " & Figli S.n.c." : " S.r.l.");
    w_.indent(2);
    w_.lit("<Riv");
    w_.a_raw("code", code, std::strlen(code));
    w_.a_text("name", name);
    w_.a_text("ragsoc", rag);
    w_.a_text("ubic", r.chance(20) ? std::string() : stop_name(near));
    w_.a_text("chiuso", pick(kClosed, r));
    w_.a_fixed("x", q.x, 2);
    w_.a_fixed("y", q.y, 2);
    w_.lit("/>");
    ++c_.rivendite;
  }
  w_.indent(1);
  w_.lit("</Rivendite>");
}

void Generator::write_cadences() {
  w_.indent(1);
  w_.lit("<Cadenze>");
  for (const Cadence& cd : cads_) {
    w_.indent(2);
    w_.lit("<Cad");
    w_.a_text("code", cd.code);
    w_.a_text("name", cd.name);
    w_.lit("/>");
    ++c_.cadenze;
  }
  w_.indent(1);
  w_.lit("</Cadenze>");
}

void Generator::write_calendar() {
  w_.indent(1);
  w_.lit("<Calendario>");
  static const std::string empty;
  static const std::string strike = "Sciopero del trasporto pubblico locale";
  for (uint32_t k = 0; k < p_.days; ++k) {
    char d[10];
    format_date(p_.start + k, d);
    // One element for every pair of day and cadence in force, by day and then by cadence. The
    // total is thus the number of bits set in all cadences.
    for (uint32_t c = 0; c < cads_.size(); ++c) {
      if (!((cads_[c].bits[k / 64] >> (k % 64)) & 1u)) continue;
      const std::string* note = &empty;
      // An ordinary Sunday also belongs to kFES but has no holiday number, so it keeps the empty
      // note.
      if ((c == kFES || c == kFEL) && holiday_[k] >= 0) note = &holiday_names_[static_cast<size_t>(holiday_[k])];
      if (c == kSCI) note = &strike;
      w_.indent(2);
      w_.lit("<Kal");
      w_.a_raw("data", d, 10);
      w_.a_text("code", cads_[c].code);
      w_.a_text("note", *note);
      w_.lit("/>");
      ++c_.calendario;
    }
  }
  w_.indent(1);
  w_.lit("</Calendario>");
}

void Generator::write_sections() {
  w_.indent(1);
  w_.lit("<Tratte>");
  std::vector<uint32_t> chain;
  std::vector<Pt> v;
  char ca[16], cb[16];
  size_t la, lb;
  for (uint32_t f = 0; f < families_; ++f) {
    family_chain(f, chain);
    for (uint32_t dir = 0; dir < 2; ++dir) {
      // Happens in the last family when it has a single route: with 25 routes, family 8 has route
      // 24 alone and 3 * 8 + 1 = 25 is past the end. Writing the sections regardless would leave
      // them without a route; their identifiers are simply not used.
      if (dir == 1 && 3 * f + 1 >= p_.routes) continue;  // no return route in this family
      for (uint32_t k = 0; k < p_.spr; ++k) {
        // The return direction reads the chain from its end: with 12 sections its first one goes
        // from chain[12] to chain[11]. It has its own identifiers, so its bends differ from those
        // of the outbound road between the same stops.
        uint32_t a = dir == 0 ? chain[k] : chain[p_.spr - k];
        uint32_t b = dir == 0 ? chain[k + 1] : chain[p_.spr - k - 1];
        uint32_t id = section_id(f, dir, k);
        section_vertices(id, stop_xy(a), stop_xy(b), v);
        stop_code(a, ca, la);
        stop_code(b, cb, lb);
        w_.indent(2);
        w_.lit("<Trt");
        w_.a_int("id", id);
        w_.a_raw("fmIni", ca, la);
        w_.a_raw("fmFin", cb, lb);
        w_.a_fixed("metri", length_dm(v), 1);
        w_.lit(">");
        w_.indent(3);
        w_.lit("<Geom");
        w_.a_int("pts", static_cast<int64_t>(v.size()));
        w_.lit(">");
        for (size_t n = 0; n < v.size(); ++n) {
          w_.indent(4);
          w_.lit("<Pt");
          // The first point is absolute and each later one is the difference from the point
          // before. The differences are taken between whole centimetres, so adding them up leads
          // back to the exact end point.
          if (n == 0) {
            w_.a_fixed("x", v[0].x, 2);
            w_.a_fixed("y", v[0].y, 2);
          } else {
            w_.a_fixed("x", v[n].x - v[n - 1].x, 2);
            w_.a_fixed("y", v[n].y - v[n - 1].y, 2);
          }
          w_.lit("/>");
        }
        w_.indent(3);
        w_.lit("</Geom>");
        w_.indent(2);
        w_.lit("</Trt>");
        ++c_.tratte;
      }
    }
  }
  w_.indent(1);
  w_.lit("</Tratte>");
}

void Generator::write_routes() {
  w_.indent(1);
  w_.lit("<Percorsi>");
  std::vector<uint32_t> chain, rstops, sids;
  std::vector<Pt> v, line;
  std::vector<int64_t> sec_dm, cum_dm;
  // k is the stop's position on the route, used for both rstops and cum_dm. Times are minutes from
  // the start of the trip, so the first stop has 0 for both.
  struct StopTime { uint32_t k; int64_t arr, dep; bool prim, fac, non; };
  std::vector<StopTime> tt;
  char code[16];
  size_t len;
  for (uint32_t r = 0; r < p_.routes; ++r) {
    uint32_t f = r / 3, kind = r % 3;
    family_chain(f, chain);
    rstops.clear();
    sids.clear();
    // ns sections join ns + 1 stops: a full route of 12 sections has 13 stops and its short
    // version has 6 sections and 7 stops.
    uint32_t ns = kind == 2 ? short_sections() : p_.spr;
    for (uint32_t k = 0; k <= ns; ++k) rstops.push_back(kind == 1 ? chain[p_.spr - k] : chain[k]);
    for (uint32_t k = 0; k < ns; ++k) sids.push_back(section_id(f, kind == 1 ? 1 : 0, k));
    sec_dm.clear();
    // Starts with 0 for the first stop, so cum_dm[k] is the distance at stop k. It adds up rounded
    // section lengths, so the route's total equals the sum of the lengths written for its
    // sections.
    cum_dm.assign(1, 0);
    line.clear();
    for (uint32_t k = 0; k < ns; ++k) {
      section_vertices(sids[k], stop_xy(rstops[k]), stop_xy(rstops[k + 1]), v);
      int64_t dm = length_dm(v);
      sec_dm.push_back(dm);
      cum_dm.push_back(cum_dm.back() + dm);
      // Later sections leave out their first vertex, which is the last one of the section before.
      // Twelve sections of 5 vertices give 12 * 4 + 1 = 49 points. Level 2 refers to the sections
      // instead and needs no line.
      if (p_.level == 1) line.insert(line.end(), v.begin() + (k == 0 ? 0 : 1), v.end());
    }
    Rng rr(p_.seed, kTagRoute, r);
    static const char* const kind_names[3] = {" (andata)", " (ritorno)", " (limitata)"};
    std::string name = rr.chance(5) ? std::string()
                                    : stop_name(rstops.front()) + " – " + stop_name(rstops.back()) +
                                          kind_names[kind];
    std::string rcode = route_code(r);
    w_.indent(2);
    w_.lit("<Itn");
    w_.a_text("code", rcode);
    w_.a_text("name", name);
    w_.a_fixed("metri", cum_dm.back(), 1);
    w_.lit(">");
    ++c_.percorsi;
    if (p_.level == 2) {
      for (uint32_t k = 0; k < ns; ++k) {
        w_.indent(3);
        w_.lit("<ItnTrt");
        w_.a_int("sub", k + 1);
        w_.a_int("idTrt", sids[k]);
        w_.a_fixed("metri", sec_dm[k], 1);
        w_.lit("/>");
        ++c_.percorsi_tratte;
      }
    } else {
      w_.indent(3);
      w_.lit("<Geom");
      w_.a_int("pts", static_cast<int64_t>(line.size()));
      w_.lit(">");
      for (size_t n = 0; n < line.size(); ++n) {
        w_.indent(4);
        w_.lit("<Pt");
        if (n == 0) {
          w_.a_fixed("x", line[0].x, 2);
          w_.a_fixed("y", line[0].y, 2);
        } else {
          w_.a_fixed("x", line[n].x - line[n - 1].x, 2);
          w_.a_fixed("y", line[n].y - line[n - 1].y, 2);
        }
        w_.lit("/>");
      }
      w_.indent(3);
      w_.lit("</Geom>");
    }
    // Standard trips of this route.
    uint64_t s0 = std_first(r), s1 = std_first(r + 1);
    uint32_t n_route = ns + 1;
    for (uint64_t s = s0; s < s1; ++s) {
      Rng rs(p_.seed, kTagStd, s);
      double speed = 250.0 + rs.below(250);  // metres per minute
      // Kept between 2 and the number of stops of the route, so the first and last stops are
      // included and the division by m - 1 below cannot be by zero.
      uint32_t m = p_.stops_per_trip == 0 ? n_route
                                          : std::min(std::max<uint32_t>(p_.stops_per_trip, 2), n_route);
      tt.clear();
      int64_t prev_dep = 0;
      for (uint32_t i = 0; i < m; ++i) {
        // Spreads the chosen stops evenly: 5 out of 13 are stops 0, 3, 6, 9 and 12. With m below
        // n_route the step is more than 1, so no stop is chosen twice.
        uint32_t k = m == n_route ? i : static_cast<uint32_t>(static_cast<uint64_t>(i) * (n_route - 1) / (m - 1));
        StopTime st{k, 0, 0, false, false, false};
        bool last = i + 1 == m;
        st.prim = i == 0 || last || rs.chance(15);
        st.fac = !st.prim && rs.chance(10);
        st.non = !st.prim && !st.fac && rs.chance(3);
        if (i > 0) {
          // Distance over speed: 12000 tenths of a metre are 1200 m, which at 300 m per minute
          // take 4 minutes.
          int64_t t = std::llround(static_cast<double>(cum_dm[k]) / 10.0 / speed);
          // At least a minute after the departure before, so that stops close together do not
          // share a time. If the previous departure is already 4, an arrival worked out as 4
          // becomes 5.
          st.arr = std::max(t, prev_dep + 1);
          // About half of the primary stops between the ends get a one-minute wait. The last stop,
          // and a stop where the vehicle does not halt, leave at the minute of arrival.
          st.dep = (last || st.non) ? st.arr : st.arr + (st.prim && rs.chance(50) ? 1 : 0);
        }
        prev_dep = st.dep;
        tt.push_back(st);
      }
      w_.indent(3);
      w_.lit("<CorsaStd");
      w_.a_int("id", static_cast<int64_t>(s + 1));
      w_.a_int("tempo", tt.back().arr);
      w_.lit(">");
      ++c_.corse_standard;
      for (uint32_t i = 0; i < tt.size(); ++i) {
        const StopTime& st = tt[i];
        stop_code(rstops[st.k], code, len);
        // A planted fault: a stop code that no Fmt has, so the row is refused.
        const bool faulty = p_.faults && ++fault_stops_ % p_.faults == 0;
        w_.indent(4);
        w_.lit("<StdFmt");
        w_.a_int("sub", i + 1);
        if (faulty)
          w_.a_text("code", "NOSUCH");
        else
          w_.a_raw("code", code, len);
        w_.a_fixed("metri", cum_dm[st.k], 1);
        w_.a_int("arriva", st.arr);
        w_.a_int("parte", st.dep);
        w_.a_flag("primaria", st.prim);
        w_.a_flag("facolt", st.fac);
        w_.a_flag("nonferma", st.non);
        w_.lit("/>");
        // The position numbers run on over a refused stop, so the rows that remain keep their own
        // number.
        if (!faulty) ++c_.corse_standard_orari;
      }
      w_.indent(3);
      w_.lit("</CorsaStd>");
      // A planted fault: a stop outside any CorsaStd, which reaches no table.
      if (p_.faults && ++fault_std_trips_ % p_.faults == 0) {
        w_.indent(3);
        w_.lit("<StdFmt sub=\"999\" code=\"NOSUCH\" metri=\"0\" arriva=\"0\" parte=\"0\" primaria=\"N\" "
               "facolt=\"N\" nonferma=\"N\"/>");
      }
    }
    w_.indent(2);
    w_.lit("</Itn>");
  }
  w_.indent(1);
  w_.lit("</Percorsi>");
}

// j is the number of the trip in the whole document, s its standard trip, and idx_in_std its place
// among the n_in_std trips of s. body is an index into bodies_ and not a public body's code, so
// write_lot has to fill bodies_ before the first call.
void Generator::write_trip(uint64_t j, uint64_t s, uint64_t idx_in_std, uint64_t n_in_std,
                           size_t body, bool ret) {
  Rng rt(p_.seed, kTagTrip, j);
  // Keyed by the standard trip, so all its trips share a service type and any additional cadence.
  // The altered index keeps this stream apart from the one write_routes opens for the same s.
  Rng rs(p_.seed, kTagStd, s ^ 0x5A5A5A5AULL);
  // Each trip has three numbers to itself: trip 0 takes one of 1000000 to 1000002 and trip 1 one
  // of 1000003 to 1000005. Identifiers are unique and increasing, but with gaps.
  uint64_t id = 1000000 + 3 * j + rt.below(3);
  // Departures of the trips sharing a standard trip spread over the day.
  uint64_t span = 1080;  // 05:30 .. 23:30
  // Four trips on one standard trip have their base at minutes 330, 600, 870 and 1140, and each is
  // then moved on by up to 269 minutes, so they leave in order.
  uint64_t base = 330 + (n_in_std ? idx_in_std * span / n_in_std : 0);
  // The inner limit keeps the divisor above zero, and the outer one gives at least one minute to
  // choose from when more than 1080 trips share a standard trip.
  uint64_t minute = base + rt.below(static_cast<uint32_t>(std::max<uint64_t>(1, span / std::max<uint64_t>(1, n_in_std))));
  // The window ends before this: the latest minute it can give is 1409, or 23:29. The limit would
  // matter if the window were made longer, as the code below has room for two digits of hours.
  if (minute > 1439) minute = 1439;
  char parte[6];
  parte[0] = static_cast<char>('0' + minute / 60 / 10);
  parte[1] = static_cast<char>('0' + minute / 60 % 10);
  parte[2] = ':';
  parte[3] = static_cast<char>('0' + minute % 60 / 10);
  parte[4] = static_cast<char>('0' + minute % 60 % 10);
  // The funding body is usually the line's own, sometimes another one.
  if (rt.chance(12)) body = rt.below(static_cast<uint32_t>(bodies_.size()));
  uint32_t ente = bodies_[body];
  const std::string& ente_name = body_names_[body];
  char code[16];
  size_t code_len = 0;
  // About 4 percent of the trips keep a length of 0 and get an empty code.
  if (!rt.chance(4)) code_len = static_cast<size_t>(std::snprintf(code, sizeof code, "%06llu", static_cast<unsigned long long>(j + 1)));
  w_.indent(7);
  w_.lit("<Corsa");
  w_.a_int("id", static_cast<int64_t>(id));
  w_.a_raw("v", ret ? "R" : "A", 1);
  w_.a_raw("code", code, code_len);
  w_.a_int("idStd", static_cast<int64_t>(s + 1));
  w_.a_raw("parte", parte, 5);
  w_.a_int("enteCode", ente);
  w_.a_text("enteName", ente_name);
  w_.lit(">");
  ++c_.corse;

  // Validity periods.
  const ServiceType& type = [&]() -> const ServiceType& {
    // Subtracts weights until the number falls inside one: 50 loses 30 and 15, and the 5 that
    // remains is below the third weight, so the third type is chosen.
    uint32_t x = rs.below(type_weight_total_);
    for (const ServiceType& t : types_) {
      if (x < t.weight) return t;
      x -= t.weight;
    }
    return types_[0];
  }();
  std::vector<uint32_t> inc = type.inc;
  if (inc.empty()) {
    // Chosen among the cadences after the built-in ones when there are such, otherwise the
    // working-day class.
    uint32_t extra = p_.cadences > kBuiltins ? kBuiltins + rs.below(p_.cadences - kBuiltins) : cad(kFER);
    inc.push_back(extra);
  }
  const int64_t D = p_.days;
  uint32_t P = p_.periods;
  // About a third of the periods are exclusions, and at least one as soon as there are two
  // periods: 4 periods are 3 inclusions and 1 exclusion. A single period is an inclusion.
  uint32_t n_exc = P >= 2 ? std::max<uint32_t>(1, P / 3) : 0;
  uint32_t n_inc = P - n_exc;
  uint32_t L = static_cast<uint32_t>(inc.size());
  // The span is cut into nseg stretches and each gets the cadences of the type in turn. Three
  // inclusions of a type with two cadences make two stretches: both cadences in the first, the
  // first cadence alone in the second.
  uint32_t nseg = n_inc ? (n_inc + L - 1) / L : 0;
  std::vector<Period> per;
  per.reserve(P);
  // Keeps dates and cadence unique within a trip by moving the end day on until they are. The
  // exclusion flag is not compared, so an inclusion and an exclusion cannot share all three
  // either.
  auto add_unique = [&](Period q) {
    for (;;) {
      bool dup = false;
      for (const Period& o : per)
        if (o.a == q.a && o.b == q.b && o.cad == q.cad) dup = true;
      if (!dup) break;
      ++q.b;
    }
    per.push_back(q);
  };
  for (uint32_t i = 0; i < n_inc; ++i) {
    uint32_t seg = i / L;
    // Neighbouring stretches meet without a gap: 365 days in two parts are days 0 to 181 and 182
    // to 364. With more stretches than days some would come out empty, and the next line makes
    // them one day long.
    int64_t a = D * seg / nseg, b = D * (seg + 1) / nseg - 1;
    if (b < a) b = a;
    if (seg + 1 < nseg && rt.chance(30)) b += 1 + rt.below(5);  // overlaps the next segment
    if (seg == 0 && rt.chance(10)) a -= 1 + rt.below(30);       // declared from before the span
    if (seg + 1 == nseg && rt.chance(10)) b += 1 + rt.below(60);  // and past its end
    add_unique(Period{a, b, inc[i % L], false});
  }
  for (uint32_t i = 0; i < n_exc; ++i) {
    uint32_t c = type.exc[i % type.exc.size()];
    int64_t a, b;
    if (i == 0 && rt.chance(50)) {
      a = 0;
      b = D - 1;
    } else {
      // A window around one of the cadence's own dates (anywhere when it has none).
      int64_t day = pick_day(cads_[c].bits, rt);
      if (day < 0) day = rt.below(static_cast<uint32_t>(D));
      // Cut to the span, so an exclusion begins and ends on days of the calendar, unless
      // add_unique moves its end.
      a = std::max<int64_t>(0, day - rt.below(20));
      b = std::min<int64_t>(D - 1, day + rt.below(40));
    }
    add_unique(Period{a, b, c, true});
  }
  // Exclusions usually come last, but not always.
  if (n_exc && n_inc && rt.chance(20)) std::rotate(per.begin(), per.begin() + n_inc, per.end());

  // Included and excluded days are gathered in two separate sets and combined at the end, so the
  // order of the periods has no influence and an exclusion wins wherever it overlaps.
  std::vector<uint64_t> in(words_, 0), ex(words_, 0);
  for (const Period& q : per) {
    // A planted fault: a cadence that no Cad has, so the period is refused
    // and gives no service days.
    const bool faulty = p_.faults && ++fault_periods_ % p_.faults == 0;
    w_.indent(8);
    w_.lit("<Periodo");
    write_date_attr("inizio=", 7, q.a);
    write_date_attr("fine=", 5, q.b);
    w_.a_text("code", faulty ? "NOSUCH" : cads_[q.cad].code);
    w_.a_flag("excl", q.excl);
    w_.lit("/>");
    if (faulty) continue;
    ++c_.periodi;
    // Periods may reach outside the span, while the bit sets cover its days and no others.
    int64_t lo = std::max<int64_t>(q.a, 0), hi = std::min<int64_t>(q.b, D - 1);
    if (lo > hi) continue;
    std::vector<uint64_t>& dst = q.excl ? ex : in;
    const std::vector<uint64_t>& src = cads_[q.cad].bits;
    // Copies the cadence's days a word at a time, trimming the first and last words. For days 70
    // to 130, word 1 loses its bits below 6 and word 2 keeps bits 0 to 2. When the last day is bit
    // 63 no trimming is needed, and the shift by 64 it would take is undefined.
    for (int64_t wi = lo / 64; wi <= hi / 64; ++wi) {
      uint64_t mask = ~uint64_t(0);
      if (wi == lo / 64) mask &= ~uint64_t(0) << (lo % 64);
      if (wi == hi / 64 && hi % 64 != 63) mask &= (uint64_t(1) << (hi % 64 + 1)) - 1;
      dst[static_cast<size_t>(wi)] |= src[static_cast<size_t>(wi)] & mask;
    }
  }
  for (uint32_t wi = 0; wi < words_; ++wi)
    c_.giorni += static_cast<uint64_t>(__builtin_popcountll(in[wi] & ~ex[wi]));
  w_.indent(7);
  w_.lit("</Corsa>");
}

void Generator::write_lot() {
  Rng g(p_.seed, kTagGlobal, 4);
  // Public bodies: distinct ids from the registry, about one per 25 lines.
  uint32_t n_bodies = std::min<uint32_t>(303, std::max<uint32_t>(1, (families_ + 24) / 25));
  std::vector<uint32_t> all(303);
  for (uint32_t k = 0; k < 303; ++k) all[k] = k + 1;
  // The first n_bodies steps of a shuffle: each position receives one of the numbers not yet used,
  // so the chosen identifiers are distinct.
  for (uint32_t k = 0; k < n_bodies; ++k) std::swap(all[k], all[k + g.below(303 - k)]);
  bodies_.assign(all.begin(), all.begin() + n_bodies);
  body_names_.clear();
  for (uint32_t b = 0; b < n_bodies; ++b) {
    Rng rb(p_.seed, kTagBody, b);
    body_names_.push_back(std::string(pick(kBodyKinds, rb)) + pick(kPlaces, rb));
  }
  w_.indent(1);
  w_.lit("<Lotto");
  w_.a_int("code", lot_);
  w_.a_text("name", "Lotto " + std::to_string(lot_) + " – Bacino di " + pick(kPlaces, g));
  w_.lit(">");
  std::vector<uint32_t> chain;
  for (uint32_t b = 0; b < n_bodies; ++b) {
    w_.indent(2);
    w_.lit("<Ente");
    w_.a_int("code", bodies_[b]);
    w_.a_text("name", body_names_[b]);
    w_.lit(">");
    uint32_t line_no = 0;
    // Families are dealt out in turn: with 9 bodies the first gets families 0, 9, 18 and so on.
    // Each family thus falls under one body and becomes one line.
    for (uint32_t f = b; f < families_; f += n_bodies) {
      Rng rf(p_.seed, kTagFamily, f);
      family_chain(f, chain);
      // Line numbers start again at 1 under each body, so the same number can appear under several
      // of them.
      std::string sigla = std::to_string(++line_no);
      if (rf.chance(10)) sigla += "/";
      std::string from = stop_name(chain.front()), to = stop_name(chain.back());
      w_.indent(3);
      w_.lit("<Linea");
      w_.a_text("sigla", sigla);
      w_.a_text("name", "Linea " + sigla + " " + pick(kPlaces, rf));
      w_.a_text("denom", from + " – " + to);
      w_.lit(">");
      ++c_.linee_standard;
      // Cut at the number of routes, since the last family may have fewer than three.
      uint32_t r0 = 3 * f, r1 = std::min(3 * f + 3, p_.routes);
      uint64_t s0 = std_first(r0), s1 = std_first(r1);
      // Split in two when there are at least two standard trips, so neither half is without any: 5
      // are divided into 2 and 3. The splits by operator and subcontractor below follow the same
      // pattern with trips.
      uint32_t n_az = (s1 - s0 >= 2 && rf.chance(25)) ? 2 : 1;
      for (uint32_t az = 0; az < n_az; ++az) {
        uint64_t sa = s0 + (s1 - s0) * az / n_az, sb = s0 + (s1 - s0) * (az + 1) / n_az;
        char azcode[16];
        std::snprintf(azcode, sizeof azcode, az == 0 ? "L%05u" : "L%05uS", f + 1);
        w_.indent(4);
        w_.lit("<AzLinea");
        w_.a_raw("sigla", azcode, std::strlen(azcode));
        w_.lit(">");
        ++c_.linee_aziendali;
        // The standard trips of a half are consecutive and so are their trips, so the nested
        // ranges below cover every trip from j0 to j1 once, without a list of them.
        uint64_t j0 = trip_first(sa), j1 = trip_first(sb);
        uint32_t n_g = (j1 - j0 >= 4 && rf.chance(15)) ? 2 : 1;
        // Moves forward only, since j does not go back inside an AzLinea, even from one Gestore or
        // Subappalto to the next. It must therefore be set outside those loops. Standard trips
        // without trips are passed over.
        uint64_t s_cur = sa;  // standard trip of the current trip
        for (uint32_t gi = 0; gi < n_g; ++gi) {
          uint64_t ga = j0 + (j1 - j0) * gi / n_g, gb = j0 + (j1 - j0) * (gi + 1) / n_g;
          uint32_t op = (gi == 0 && rf.chance(70)) ? company_ : 1 + rf.below(209);
          w_.indent(5);
          w_.lit("<Gestore");
          w_.a_int("code", op);
          w_.a_text("name", std::string(pick(kCompanyKinds, rf)) + pick(kSurnames, rf) + " S.p.A.");
          w_.lit(">");
          uint32_t n_h = (gb - ga >= 2 && rf.chance(25)) ? 2 : 1;
          for (uint32_t h = 0; h < n_h; ++h) {
            uint64_t ha = ga + (gb - ga) * h / n_h, hb = ga + (gb - ga) * (h + 1) / n_h;
            // The first group has 0, meaning no subcontractor; a second group gets a number from 1
            // to 209.
            uint32_t sub = h == 0 ? 0 : 1 + rf.below(209);
            w_.indent(6);
            w_.lit("<Subappalto");
            w_.a_int("code", sub);
            w_.a_text("name", sub == 0 ? std::string("nessun subappalto")
                                       : std::string(pick(kCompanyKinds, rf)) + pick(kSurnames, rf) + " S.r.l.");
            w_.lit(">");
            for (uint64_t j = ha; j < hb; ++j) {
              while (trip_first(s_cur + 1) <= j) ++s_cur;
              uint64_t t0 = trip_first(s_cur), t1 = trip_first(s_cur + 1);
              // A trip is a return trip when its standard trip belongs to the second route of the
              // family. The first test leaves out a family that has no such route.
              bool ret = r0 + 1 < r1 && s_cur >= std_first(r0 + 1) && s_cur < std_first(r0 + 2);
              write_trip(j, s_cur, j - t0, t1 - t0, b, ret);
            }
            w_.indent(6);
            w_.lit("</Subappalto>");
          }
          w_.indent(5);
          w_.lit("</Gestore>");
        }
        w_.indent(4);
        w_.lit("</AzLinea>");
      }
      w_.indent(3);
      w_.lit("</Linea>");
    }
    w_.indent(2);
    w_.lit("</Ente>");
  }
  w_.indent(1);
  w_.lit("</Lotto>");
}

// The three steps before the header prepare what the writers read: the grid for every coordinate,
// the cadences and holidays for the calendar, and the service types for the trips. Among the
// writers the order is that of the document, and since streams do not depend on it, one section
// does not change the contents of another.
void Generator::run() {
  setup_grid();
  build_calendar();
  setup_service_types();
  write_header();
  write_stops();
  write_sales_points();
  write_cadences();
  write_calendar();
  // A level 1 document carries the line inside each route, so its count of sections stays 0.
  if (p_.level == 2) write_sections();
  write_routes();
  write_lot();
  w_.lit("\n</OrxXml>\n");
}

}  // namespace

int main(int argc, char** argv) {
  Params p = parse_args(argc, argv);
  Writer w;
  if (!w.open(p.out)) {
    std::fprintf(stderr, "orxgen: cannot open %s: %s\n", p.out.c_str(), std::strerror(errno));
    return 1;
  }
  Generator g(p, w);
  g.run();
  uint64_t bytes = w.bytes();
  if (!w.close()) {
    // Returns before the table is printed, so expected counts appear only for a document that was
    // written in full.
    std::fprintf(stderr, "orxgen: write error\n");
    return 1;
  }
  const Counts& c = g.counts();
  // The counts go to the stream that does not carry the document, so the two are not mixed when
  // the document is piped.
  FILE* rep = p.out.empty() ? stderr : stdout;
  // The first count is fixed at 1, because a document has a single root element.
  const struct { const char* table; uint64_t n; } rows[] = {
      {"tpl_comunicazione", 1},
      {"tpl_fermate", c.fermate},
      {"tpl_rivendite", c.rivendite},
      {"tpl_cadenze", c.cadenze},
      {"tpl_calendario", c.calendario},
      {"tpl_tratte", c.tratte},
      {"tpl_percorsi", c.percorsi},
      {"tpl_percorsi_tratte", c.percorsi_tratte},
      {"tpl_corse_standard", c.corse_standard},
      {"tpl_corse_standard_orari", c.corse_standard_orari},
      {"tpl_linee_standard", c.linee_standard},
      {"tpl_linee_aziendali", c.linee_aziendali},
      {"tpl_corse", c.corse},
      {"tpl_periodi", c.periodi},
      {"tpl_giorni", c.giorni},
  };
  for (const auto& r : rows) std::fprintf(rep, "%s\t%llu\n", r.table, static_cast<unsigned long long>(r.n));
  std::fprintf(rep, "document_bytes\t%llu\n", static_cast<unsigned long long>(bytes));
  return 0;
}
