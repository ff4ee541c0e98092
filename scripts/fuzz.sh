#!/usr/bin/env bash
# Builds the libFuzzer target of the XML stage and runs it for SECONDS
# (default 60) on WORKERS processes (default 1), starting from the test seed
# documents, the test fixtures and the saved findings. The target aborts on a
# crash and on a broken invariant of the harness (tests/fuzz/harness.hpp).
# Each run writes its findings and logs to a fresh directory
# fuzz-out/run-DATE-PID/ and fails only on what it found itself; the corpus
# in fuzz-out/corpus grows across runs.
#   bash scripts/fuzz.sh [SECONDS] [WORKERS]
# A finding becomes a regression input, replayed by the test suite
# (FuzzRegressions) and before every fuzz run, only when asked:
#   bash scripts/fuzz.sh --keep FINDING...
set -euo pipefail
cd "$(dirname "$0")/.."
regressions=tests/fuzz/regressions

if [ "${1:-}" = "--keep" ]; then
  shift
  [ $# -gt 0 ] || { echo "usage: bash scripts/fuzz.sh --keep FINDING..." >&2; exit 2; }
  mkdir -p "$regressions"
  for finding in "$@"; do
    name=$(basename "$finding")
    cp -- "$finding" "$regressions/${name%%-*}-$(sha1sum "$finding" | cut -c1-16)"
    echo "kept $finding as $regressions/${name%%-*}-$(sha1sum "$finding" | cut -c1-16)"
  done
  exit 0
fi

seconds=${1:-60}
workers=${2:-1}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVETRIX_FUZZ=ON -DVETRIX_TESTS=OFF -DVETRIX_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_load_xml
fuzzer=$PWD/build-fuzz/tests/fuzz/fuzz_load_xml
run=fuzz-out/run-$(date +%Y%m%d-%H%M%S)-$$
mkdir -p fuzz-out/corpus "$run/artifacts"
seeds=("$PWD/tests/fuzz/seeds" "$PWD/tests/data")
# Regression inputs of earlier findings must pass first.
if ls "$regressions"/* >/dev/null 2>&1; then
  seeds+=("$PWD/$regressions")
  "$fuzzer" "$regressions"/*
fi
# Run inside the run's directory: with several jobs libFuzzer writes its logs to the current directory.
cd "$run"
status=0
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  "$fuzzer" ../corpus "${seeds[@]}" \
  -max_total_time="$seconds" -workers="$workers" -jobs="$workers" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix=artifacts/ -print_final_stats=1 || status=$?
cd - >/dev/null
# Executions of every job, from libFuzzer's final statistics.
grep -h 'stat::number_of_executed_units' "$run"/fuzz-*.log 2>/dev/null |
  awk '{ n += $2 } END { if (NR) print "executions: " n }'
# With several jobs the parent does not always fail on a finding: check this run's artifacts.
if ls "$run"/artifacts/* >/dev/null 2>&1; then
  echo "fuzzing found failing inputs (keep one as a regression: bash scripts/fuzz.sh --keep FILE):" >&2
  ls -l "$run"/artifacts >&2
  exit 1
fi
exit "$status"
