#!/usr/bin/env bash
# Builds everything and runs all tests: the unit tests, and the tests against a private X
# server with a window manager and a compositor, which the tests start themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 120 -L unit
# Each desktop test runs its own X server, window manager and compositor; two at a time
# keeps their timing close to a person's desktop. A test whose input raced the window
# manager under load gets one more try.
ctest --test-dir build --output-on-failure -j 2 --timeout 120 -L x11 --repeat until-pass:2
# Everything again under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/.
tools/sanitize.sh
# A minute of fuzzing the description reader (tools/fuzz.sh, in build-fuzz/).
tools/fuzz.sh 60
