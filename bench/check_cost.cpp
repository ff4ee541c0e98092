// The cost of the plausibility checks on a converted database: runs them as
// a conversion does, on the same connection settings, and prints
// "findings seconds".
//   check_cost CONVERTED.sqlite
#include <chrono>
#include <cstdio>

#include "db/connection.hpp"
#include "context/context.hpp"
#include "derive/checks.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: check_cost CONVERTED.sqlite\n", stderr);
    return 2;
  }
  vetrix::db::configure_library();
  vetrix::db::Connection connection;
  if (connection.open(argv[1], vetrix::db::Connection::Access::read_only) != 0) return 1;
  vetrix::progress::Progress progress;
  vetrix::RunContext context{connection, vetrix::diag::channel(), progress};
  const auto start = std::chrono::steady_clock::now();
  const auto findings = vetrix::derive::find_implausibilities(context);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%zu %.3f\n", findings.size(), took.count());
  return 0;
}
