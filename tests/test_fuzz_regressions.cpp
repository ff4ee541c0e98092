// The fuzz harness's invariants, outside libFuzzer: every saved finding,
// seed and fixture passes them, and each invariant fires on the fault it
// stands for.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fuzz/harness.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

// One harness serves the whole test binary, built on first use, so whatever it keeps between runs
// carries over from one input to the next.
fuzz::Harness& harness() {
  static fuzz::Harness h;
  return h;
}

// Returns the violated invariant as text, or an empty string when all held, which is why the tests
// compare with "".
std::string run(const std::string& bytes, const std::function<void(sqlite3*)>& after_load = nullptr) {
  return harness().run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), after_load);
}

TEST(FuzzRegressions, SavedFindingsSeedsAndFixturesKeepTheInvariants) {
  std::vector<std::filesystem::path> inputs;
  for (const char* dir : {"tests/fuzz/regressions", "tests/fuzz/seeds", "tests/data", "examples"}) {
    // With an error_code a directory that cannot be opened gives an empty range instead of an
    // exception; the count after the loop then catches a run from the wrong place.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(source_path(dir), ec))
      if (e.is_regular_file() && e.path().extension() != ".py") inputs.push_back(e.path());
  }
  ASSERT_GE(inputs.size(), 5u);
  for (const auto& path : inputs) EXPECT_EQ(run(read_file(path)), "") << path;
}

// Cadenze is never closed, so its one row is still uncommitted when the load stops.
const std::string kOpenCadences = doc("<Cadenze><Cad code=\"F\" name=\"Feriale\"/>").substr(0, 300);

TEST(FuzzRegressions, EachInvariantFiresOnItsFault) {
  const struct {
    const char* what;
    std::string input;
    std::function<void(sqlite3*)> fault;
    std::string violation;
  } cases[] = {
      {"a row committed on its own", doc(""),
       [](sqlite3* db) { sqlite3_exec(db, "INSERT INTO tpl_cadenze VALUES ('X', 'x')", nullptr, nullptr, nullptr); },
       "tpl_cadenze written outside a transaction"},
      {"a success that leaves a transaction open", doc(""),
       [](sqlite3* db) { sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr); },
       "the load succeeded with a transaction open"},
      {"the open section committed", kOpenCadences,
       [](sqlite3* db) { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); },
       "tpl_cadenze holds 1 rows, closed sections hold 0 items"},
  };
  for (const auto& c : cases) {
    // The clean run comes first, so that a violation in the next line can only come from the
    // injected fault.
    EXPECT_EQ(run(c.input), "") << c.what;  // without the fault
    EXPECT_EQ(run(c.input, c.fault), c.violation) << c.what;
  }
  sqlite3_stmt* leaked = nullptr;
  // The statement is left unfinalized on purpose; capturing by reference lets the test finalize it
  // after the harness has reported it.
  EXPECT_EQ(run(doc(""), [&](sqlite3* db) { sqlite3_prepare_v2(db, "SELECT 1", -1, &leaked, nullptr); }),
            "statement left: SELECT 1");
  sqlite3_finalize(leaked);
}

}  // namespace
}  // namespace vetrix::test
