// libFuzzer target: runs the XML stage on arbitrary bytes and aborts when an
// input breaks one of the harness's invariants (see harness.hpp), so that a
// logic fault is a finding as much as a crash is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/harness.hpp"

namespace {
vetrix::fuzz::Harness* g_harness = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_harness = new vetrix::fuzz::Harness(std::getenv("VETRIX_FUZZ_VERBOSE") == nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string violation = g_harness->run(data, size);
  if (!violation.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", violation.c_str());
    std::abort();
  }
  return 0;
}
