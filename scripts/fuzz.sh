#!/usr/bin/env bash
# Builds the libFuzzer target of the XML stage and runs it for SECONDS
# (default 60) on WORKERS processes (default 1), starting from the test
# seed documents and the test fixtures. Findings are written to fuzz-out/.
#   bash scripts/fuzz.sh [SECONDS] [WORKERS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVETRIX_FUZZ=ON -DVETRIX_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_load_xml
mkdir -p fuzz-out/corpus fuzz-out/artifacts
seeds=(../tests/fuzz/seeds ../tests/data)
[ -d tests/fuzz/regressions ] && seeds+=(../tests/fuzz/regressions)
# Regression inputs of earlier findings must pass first.
if [ -d tests/fuzz/regressions ] && ls tests/fuzz/regressions/* >/dev/null 2>&1; then
  ./build-fuzz/tests/fuzz/fuzz_load_xml tests/fuzz/regressions/*
fi
# Run inside fuzz-out: with several jobs libFuzzer writes its logs to the current directory.
cd fuzz-out
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  ../build-fuzz/tests/fuzz/fuzz_load_xml corpus "${seeds[@]}" \
  -max_total_time="$seconds" -workers="$workers" -jobs="$workers" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix=artifacts/ -print_final_stats=1
cd ..
# With several jobs the parent does not always fail on a finding: check the artifacts.
if ls fuzz-out/artifacts/* >/dev/null 2>&1; then
  echo "fuzzing found failing inputs:" >&2
  ls -l fuzz-out/artifacts >&2
  exit 1
fi
