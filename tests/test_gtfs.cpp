// The GTFS export's own pieces: the calendar and Europe/Rome clock arithmetic,
// the CSV writer, the command-line options and the archive's failure path.
// The feed's content is judged by the real consumers in
// tests/scripts/test_gtfs_consumers.sh.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "calendar/calendar.hpp"
#include "calendar/service_time.hpp"
#include "export/gtfs/gtfs_csv.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

using calendar::clock_change_near;
using calendar::compact_date;
using calendar::parse_iso_date;
using calendar::service_minutes;

// The failure is recorded with EXPECT_TRUE because ASSERT_* cannot be used in a function that
// returns a value, so the caller goes on with whatever number is in `day`. The length is fixed at
// 10: pass full YYYY-MM-DD dates.
int day_of(const char* iso) {
  int day = 0;
  EXPECT_TRUE(parse_iso_date(iso, 10, day)) << iso;
  return day;
}

TEST(GtfsDates, RealDatesOnlyAndTheirCompactForm) {
  // 2000 is a leap year because it divides by 400, 2024 because it divides by 4 and not by 100.
  for (const char* good : {"2026-01-01", "2024-02-29", "2000-02-29", "2026-12-31"}) {
    int day = 0;
    ASSERT_TRUE(parse_iso_date(good, 10, day)) << good;
    // Drops the two dashes by position: "2024-02-29" gives "2024", "02" and "29", so "20240229".
    std::string compact = std::string(good, 4) + std::string(good + 5, 2) + std::string(good + 8, 2);
    EXPECT_EQ(compact_date(day), compact);
  }
  // These strings all have the right length, so only the content can refuse them: 1900 divides by
  // 100 but not by 400 and has no 29 February, April has 30 days, and "26-01-2026" has its dashes
  // in the wrong places.
  for (const char* bad : {"0000-00-00", "2026-02-29", "1900-02-29", "2026-13-01", "2026-04-31", "2026-00-10",
                          "2026/01/01", "2026-01-0a", "26-01-2026"}) {
    int day = 0;
    EXPECT_FALSE(parse_iso_date(bad, 10, day)) << bad;
  }
  int day = 0;
  // The length argument counts too: nine characters are refused, and so is a null pointer with
  // length 0.
  EXPECT_FALSE(parse_iso_date("2026-1-01", 9, day));
  EXPECT_FALSE(parse_iso_date(nullptr, 0, day));
  EXPECT_EQ(day_of("2026-01-02") - day_of("2026-01-01"), 1);
  EXPECT_EQ(day_of("2027-01-01") - day_of("2026-01-01"), 365);
}

// GTFS minutes of a plan time: `service` is the service day, `plan` + `minutes`
// the wall-clock time the plan gives.
struct ClockCase {
  const char* what;
  const char* service;
  const char* plan;
  // Minutes from midnight of `plan`, not wrapped at 1440: 1479 is 24:39, still counted from that
  // day.
  long long minutes;
  // Minutes from noon minus 12 hours of `service`. That origin is midnight except on a change day:
  // on 2026-03-29 it is 23:00 of the Saturday, so 01:30 is 150 minutes later.
  long long gtfs;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label instead of the
// struct's raw bytes.
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.what; }

class GtfsClock : public testing::TestWithParam<ClockCase> {};

TEST_P(GtfsClock, EveryStopHappensAtThePlansWallClockTime) {
  const ClockCase& c = GetParam();
  // Worked for the Saturday 2026-03-28 and 1650 minutes: the plan means 03:30 on the Sunday, one
  // hour of that night does not exist, so the elapsed time is 1650 - 60 = 1590. In autumn the
  // night has an hour more, and 1650 becomes 1710.
  EXPECT_EQ(service_minutes(day_of(c.service), day_of(c.plan), c.minutes), c.gtfs) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GtfsClock,
    testing::Values(
        ClockCase{"an ordinary winter day", "2026-01-15", "2026-01-15", 390, 390},
        ClockCase{"an ordinary summer day", "2026-07-15", "2026-07-15", 90, 90},
        ClockCase{"past midnight, unwrapped", "2026-07-15", "2026-07-15", 1479, 1479},
        ClockCase{"01:30 on the spring Sunday is 02:30 from noon minus 12 h", "2026-03-29", "2026-03-29", 90, 150},
        ClockCase{"03:30 on the spring Sunday is unchanged", "2026-03-29", "2026-03-29", 210, 210},
        ClockCase{"02:30, skipped in spring, becomes the change (03:00)", "2026-03-29", "2026-03-29", 150, 180},
        ClockCase{"01:30 on the autumn Sunday is 00:30", "2026-10-25", "2026-10-25", 90, 30},
        ClockCase{"02:30, shown twice in autumn, is its first occurrence", "2026-10-25", "2026-10-25", 150, 90},
        ClockCase{"03:30 on the autumn Sunday is unchanged", "2026-10-25", "2026-10-25", 210, 210},
        ClockCase{"00:30 on the autumn Sunday, from the Saturday", "2026-10-24", "2026-10-25", 30, 1470},
        ClockCase{"Saturday night into the spring Sunday, before the change", "2026-03-28", "2026-03-28", 1470, 1470},
        ClockCase{"Saturday night into the spring Sunday, after the change", "2026-03-28", "2026-03-28", 1650, 1590},
        ClockCase{"Saturday night into the autumn Sunday, after the change", "2026-10-24", "2026-10-24", 1650, 1710},
        ClockCase{"the EU rule in another year (2027-03-28)", "2027-03-28", "2027-03-28", 60, 120}),
    NameFromWhat());

// The range is widened by one day at both ends: 20 to 24 October is near the change of the 25th,
// while 31 March to 23 October reaches only 30 March and 24 October and misses both changes.
TEST(GtfsClock, ChangeDaysAreFoundWithTheirNeighbours) {
  EXPECT_TRUE(clock_change_near(day_of("2026-03-29"), day_of("2026-03-29")));
  EXPECT_TRUE(clock_change_near(day_of("2026-03-28"), day_of("2026-03-28")));
  EXPECT_TRUE(clock_change_near(day_of("2026-10-26"), day_of("2026-10-26")));
  EXPECT_TRUE(clock_change_near(day_of("2026-10-20"), day_of("2026-10-24")));
  EXPECT_FALSE(clock_change_near(day_of("2026-03-31"), day_of("2026-10-23")));
  EXPECT_FALSE(clock_change_near(day_of("2026-01-15"), day_of("2026-01-16")));
}

// A clock change day found without the calendar code under test: a Sunday of
// March or October whose next week is in the next month.
bool is_change_day(int day) {
  const std::string date = compact_date(day), week_later = compact_date(day + 7);
  const std::string month = date.substr(4, 2);
  // Sunday gives 0 here when day 0 is a Thursday, as 1970-01-01 was: day 3 is a Sunday and (3 + 4)
  // % 7 is 0. The second + 7 and % 7 keep the remainder in 0..6 for negative days. Both months
  // have 31 days, so the last Sunday is the one whose next week changes month: 25 October plus 7
  // is 1 November.
  return (month == "03" || month == "10") && ((day + 4) % 7 + 7) % 7 == 0 && week_later.substr(4, 2) != month;
}

// The date and clock functions remember the last year or month they looked
// at; answers must not depend on the order of the questions.
TEST(GtfsClock, AnswersDoNotDependOnTheOrderOfQuestions) {
  // A fixed seed makes the sequence the same in each run, so a failure can be repeated. The type
  // must stay unsigned, since the multiplication relies on wrapping.
  unsigned state = 12345;
  const auto next = [&state](int n) {
    state = state * 1103515245u + 12345u;
    // Drops the low 8 bits, which repeat with short periods in a generator of this kind. The
    // result is in 0..n-1, so `n` must be positive.
    return static_cast<int>((state >> 8) % static_cast<unsigned>(n));
  };
  const int from = day_of("1990-01-01"), span = day_of("2060-12-31") - from;
  for (int i = 0; i < 20000; ++i) {
    // Odd rounds ask about ranges of one to three days, where the one-day widening decides the
    // answer; even rounds span up to 400 days and can cross years.
    const int first = from + next(span), last = first + next(i % 2 ? 3 : 400);
    bool expected = false;
    // The same widening by one day as the function under test, done by brute force and stopped at
    // the first change day.
    for (int d = first - 1; d <= last + 1 && !expected; ++d) expected = is_change_day(d);
    ASSERT_EQ(clock_change_near(first, last), expected) << compact_date(first) << ".." << compact_date(last);

    // A second, unrelated day, so that the date functions jump between years too. It must survive
    // the trip from number to text and back.
    const int day = from + next(span);
    const std::string compact = compact_date(day);
    const std::string iso = compact.substr(0, 4) + "-" + compact.substr(4, 2) + "-" + compact.substr(6, 2);
    int parsed = 0;
    ASSERT_TRUE(parse_iso_date(iso.c_str(), 10, parsed)) << iso;
    ASSERT_EQ(parsed, day) << iso;
    // The 31st of the same month: real only in months that have it.
    const std::string last_of_month = iso.substr(0, 8) + "31";
    // The first of the month plus 30 days stays in the month only when it has 31: 1 April plus 30
    // is 1 May, so 2026-04-31 must be refused.
    const bool has_31 = compact_date(day_of((iso.substr(0, 8) + "01").c_str()) + 30).substr(4, 2) == compact.substr(4, 2);
    ASSERT_EQ(parse_iso_date(last_of_month.c_str(), 10, parsed), has_31) << last_of_month;
  }
  // 01:30 on each spring change Sunday is 02:30 in GTFS, 01:30 the Sunday
  // after; the years asked out of order.
  for (int year : {2031, 2026, 2044, 1995, 2026, 2030}) {
    // Walks back from 31 March to the last Sunday, at most six steps: in 2026 it stops at the
    // 29th.
    int sunday = day_of((std::to_string(year) + "-03-31").c_str());
    while (!is_change_day(sunday)) --sunday;
    EXPECT_EQ(service_minutes(sunday, sunday, 90), 150) << year;
    EXPECT_EQ(service_minutes(sunday + 7, sunday + 7, 90), 90) << year;
  }
}

TEST(GtfsCsv, QuotesOnlyWhatNeedsItAndWritesUnwrappedTimes) {
  TempDir dir;
  {
    // The inner block ends the writer's life before the file is read back below.
    exporter::gtfs::CsvFile f;
    // Opening the file prints a progress line, captured here so that it can be compared.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(f.open(diag::channel(), dir.path(), "t.txt", "a,b,c,d,e,f"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tgenerazione t.txt\n");
    f.text("Piazza della Libertà");
    f.text("Via Po, 3");
    // A quote inside a field is doubled and the field quoted; the accented letter above needs no
    // quotes.
    f.text("Liceo \"Dante\"");
    f.text("due\nrighe");
    // 1479 is 24 * 60 + 39, written 24:39:00 and not 00:39:00.
    f.time(1479);
    f.real(45.4841818, 6);
    ASSERT_TRUE(f.end_row());
    f.empty();
    f.integer(-7);
    f.text("");
    f.time(0);
    f.real(1500.0, 2);
    f.empty();
    ASSERT_TRUE(f.end_row());
    // The header line is not counted.
    EXPECT_EQ(f.rows(), 2);
    ASSERT_TRUE(f.close());
  }
  EXPECT_EQ(read_file(dir.file("t.txt")),
            "a,b,c,d,e,f\n"
            "Piazza della Libertà,\"Via Po, 3\",\"Liceo \"\"Dante\"\"\",\"due\nrighe\",24:39:00,45.484182\n"
            ",-7,,00:00:00,1500.00,\n");
}

const std::string kMinimalPlan = source_path("examples/valdora-level2.xml");

TEST(GtfsOptions, GtfsPathWithoutUrlIsAnArgumentErrorAndConvertsNothing) {
  TempDir dir;
  const std::string db = dir.file("out.sqlite");
  RunResult r = run_vetrix({"-x", kMinimalPlan, "-d", db, "-g", dir.file("feed")});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 tests for a prefix: the message must open the error output, with the
  // usage text after it.
  EXPECT_EQ(r.err.rfind("ti sei dimenticato --gtfs-url ?\n\n\nuso: vetrix ARGLIST\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("\n   --gtfs-url URL          URL"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(db));
  EXPECT_FALSE(file_exists(dir.file("feed")));
}

TEST(GtfsOptions, RouteTypeMustBeDigits) {
  // "12345" is digits only and still refused, so the length is limited as well; the empty value is
  // refused rather than taken as absent.
  for (const char* bad : {"bus", "-1", "", "12345", "3x"}) {
    TempDir dir;
    RunResult r = run_vetrix({"-x", kMinimalPlan, "-d", dir.file("out.sqlite"), "-g", dir.file("feed"), "--gtfs-url",
                              "https://example.org", "--gtfs-route-type", bad});
    EXPECT_EQ(r.status, 255) << bad;
    EXPECT_EQ(r.err.rfind(std::string("valore non valido per --gtfs-route-type: ") + bad + "\n", 0), 0u) << r.err;
    EXPECT_FALSE(file_exists(dir.file("out.sqlite"))) << bad;
  }
}

TEST(GtfsOptions, RouteTypeAndUrlReachTheFeed) {
  TempDir dir;
  RunResult r = run_vetrix({"-x", kMinimalPlan, "-d", dir.file("out.sqlite"), "--DIR-GTFS-PATH", dir.file("feed"),
                            "--gtfs-url", "https://example.org/a,b", "--gtfs-route-type", "700"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Generazione files GTFS terminata\n"), std::string::npos);
  const std::string routes = read_file(dir.file("feed/routes.txt"));
  EXPECT_NE(routes.find(",700\n"), std::string::npos) << routes;
  EXPECT_EQ(routes.find(",3\n"), std::string::npos) << routes;
  // The URL holds a comma on purpose: it must arrive quoted, or the row would gain a column.
  EXPECT_NE(read_file(dir.file("feed/agency.txt")).find(",\"https://example.org/a,b\",Europe/Rome,it\n"),
            std::string::npos);
}

TEST(GtfsArchive, AnArchiveInAFolderThatMayNotBeWrittenIsRefusedFirst) {
  TempDir dir;
  // The archive's directory cannot be written by the unprivileged run.
  const std::string locked = dir.file("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  // mkdir's mode is cut by the umask, so chmod sets the bits exactly; the other user must be able
  // to pass through this directory and write in "out".
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.file("out").c_str(), 0777), 0);
  // The document, copied where the unprivileged run can read it whatever the
  // clone's location.
  const std::string plan = dir.file("plan.xml");
  write_file(plan, read_file(kMinimalPlan));
  ASSERT_EQ(::chmod(plan.c_str(), 0644), 0);
  RunEnv env;
  // Root ignores permission bits, so the refusal can only be seen as another user.
  env.user = RunEnv::User::unprivileged;
  RunResult r = run_vetrix({"-x", plan, "-d", dir.file("out/db.sqlite"), "-g", locked + "/feed.zip",
                            "--gtfs-url", "https://example.org"},
                           env);
  // Found before the conversion: no database is made.
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "impossibile scrivere '" + locked + "/feed.zip': permesso negato nella cartella '" + locked + "'\n");
  EXPECT_FALSE(file_exists(locked + "/feed.zip"));
  // The database's own folder is writable, so its absence shows that the run stopped early and not
  // that the database failed.
  EXPECT_FALSE(file_exists(dir.file("out/db.sqlite")));
}

TEST(GtfsArchive, AFeedDirectoryThatCannotBeMadeFailsTheStage) {
  TempDir dir;
  const std::string taken = dir.file("taken");
  // A regular file holds the name, so no directory can be made there. The database stage still
  // completes, and the status is 1, not the 255 of a refused command line.
  write_file(taken, "a file where the feed directory should go");
  RunResult r =
      run_vetrix({"-x", kMinimalPlan, "-d", dir.file("db.sqlite"), "-g", taken, "--gtfs-url", "https://example.org"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Generazione DB SpatiaLite terminata\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Generazione files GTFS terminata"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("impossibile aprire '" + taken + "/agency.txt'"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vetrix::test
