// The one way the tests capture what code under test prints: standard output
// and standard error of a call, with the call's result.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace vetrix::test {

struct Printed {
  std::string out, err;
};

// Runs `call()` with standard output and error captured into `printed`;
// returns what the call returned.
template <typename Call>
auto capture(Printed& printed, Call&& call) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    std::fflush(stdout);
    printed.out = testing::internal::GetCapturedStdout();
    printed.err = testing::internal::GetCapturedStderr();
  } else {
    auto result = call();
    std::fflush(stdout);
    printed.out = testing::internal::GetCapturedStdout();
    printed.err = testing::internal::GetCapturedStderr();
    return result;
  }
}

// Messages and progress lines that many tests expect.
inline const std::string kInvalid = "invalid XML\n";
inline const std::string kFkError = "SQL error: FOREIGN KEY constraint failed\n";
inline const std::string kHeaderLine = "\talimentazione tavola TPL_COMUNICAZIONE ...\n";

}  // namespace vetrix::test
