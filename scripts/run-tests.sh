#!/usr/bin/env bash
# The whole test suite: installs (and updates) the packages it uses, then runs
# every phase, whatever became of the ones before: the normal build's tests,
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, a
# valgrind memcheck of whole runs, and a short fuzz run of the XML stage.
# Ends with one line per phase (passed or failed, and its time) and exits
# non-zero when any phase failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

summary=()
failed=0
phase() {  # phase NAME COMMAND...: runs COMMAND, records how it went
  local name=$1 start=$SECONDS status=0
  shift
  echo "=== $name"
  "$@" || status=$?
  local took=$((SECONDS - start))
  if [ "$status" -eq 0 ]; then
    summary+=("$(printf '%-9s passed  %4d s' "$name" "$took")")
  else
    summary+=("$(printf '%-9s FAILED  %4d s  (exit status %d)' "$name" "$took" "$status")")
    failed=$((failed + 1))
  fi
}

build_and_test() {  # build_and_test BUILD_DIR CMAKE_OPTION...
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null &&
    cmake --build "$dir" -j"$jobs" &&
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}
sanitized() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
}

phase install bash scripts/install-deps.sh --tests
phase normal build_and_test build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The consumers judge the normal build's GTFS feeds; the sanitizer build's
# must be the same, byte for byte.
phase asan sanitized build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DVETRIX_SANITIZE=ON \
  -DVETRIX_GTFS_REFERENCE="$PWD/build-test/vetrix"
# Memory errors and leaks of whole runs of the normal build, under valgrind.
phase memcheck bash scripts/memcheck.sh build-test
# A short bounded fuzz run of the XML stage (a longer one: bash scripts/fuzz.sh 7200 8).
phase fuzz bash scripts/fuzz.sh 60 4

echo "=== summary"
printf '%s\n' "${summary[@]}"
if [ "$failed" -gt 0 ]; then
  echo "test command: $failed of ${#summary[@]} phases failed"
  exit 1
fi
echo "test command: all ${#summary[@]} phases passed"
