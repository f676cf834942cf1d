#!/usr/bin/env bash
# Checks the sources' format, builds everything and runs all tests: the unit tests, the
# install tree, the Debian package, and the tests against a private X server with a window
# manager and a compositor, which the tests start themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
# Every tracked source is laid out as .clang-format says; a line that differs fails the run.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINGS_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 120 -L '^(unit|install)$'
tools/package.sh --check
# Each desktop test runs its own X server, window manager and compositor, and syncs with
# them and with the program after every step, so they run side by side.
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 120 -L x11
# Everything again under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/.
tools/sanitize.sh
# A minute of fuzzing the description reader (tools/fuzz.sh, in build-fuzz/).
tools/fuzz.sh 60
