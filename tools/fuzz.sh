#!/usr/bin/env bash
# Fuzzes the description reader and applier for a bounded time (default 60 s) with libFuzzer,
# in build-fuzz/ with clang. Seeds: the four real descriptions and the tests' broken ones.
# The corpus grows in build-fuzz/corpus across runs; a finding is saved in
# build-fuzz/findings/ and fails the run.
# Usage: tools/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
tools/deps.sh fuzz
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DRINGS_FUZZ=ON -DBUILD_TESTING=OFF -DRINGS_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --target description_fuzz description_seeds

rm -rf build-fuzz/seeds
mkdir -p build-fuzz/seeds build-fuzz/corpus build-fuzz/findings
build-fuzz/tests/fuzz/description_seeds build-fuzz/seeds
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
build-fuzz/tests/fuzz/description_fuzz -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus build-fuzz/seeds
