#!/usr/bin/env bash
# Fuzzes for a bounded time (default 60 s, shared between the targets) with libFuzzer, in
# build-fuzz/ with clang: the description reader and applier (seeds: the four real
# descriptions and the tests' broken ones), and the readers of other clients' properties,
# replies and messages. Each target's corpus grows in build-fuzz/corpus/TARGET across runs;
# a finding is saved in build-fuzz/findings/ and fails the run.
# Usage: tools/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
tools/deps.sh fuzz
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DRINGS_FUZZ=ON -DBUILD_TESTING=OFF -DRINGS_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --target description_fuzz description_seeds readers_fuzz

rm -rf build-fuzz/seeds
mkdir -p build-fuzz/seeds build-fuzz/corpus/description build-fuzz/corpus/readers \
  build-fuzz/findings
# The description corpus of earlier runs, kept before the targets had folders of their own.
find build-fuzz/corpus -maxdepth 1 -type f -exec mv -t build-fuzz/corpus/description {} +
build-fuzz/tests/fuzz/description_seeds build-fuzz/seeds
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The description reader has far more to explore than the readers: two thirds of the time.
readers_seconds=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))
description_seconds=$(( seconds - readers_seconds > 0 ? seconds - readers_seconds : 1 ))
build-fuzz/tests/fuzz/description_fuzz -max_total_time="$description_seconds" \
  -print_final_stats=1 -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus/description \
  build-fuzz/seeds
build-fuzz/tests/fuzz/readers_fuzz -max_total_time="$readers_seconds" -print_final_stats=1 \
  -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus/readers
