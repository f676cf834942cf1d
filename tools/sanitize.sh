#!/usr/bin/env bash
# Builds everything again with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
# and runs every test there, desktop tests included. Any report, from a test or from the
# program a desktop test starts, fails the run; the reports are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tools/deps.sh test
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINGS_SANITIZE=ON \
  -DRINGS_BENCHMARKS=OFF >/dev/null

# Reports go to files as well as ending their process: a report from the program under a
# desktop test counts even where the test stopped it or did not look at how it ended.
reports="$root/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Full stacks on allocation, so that the suppressions can name the functions that allocated.
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$reports/ubsan:halt_on_error=1:print_stacktrace=1"

# The build runs the description checker, so it is under the sanitizers too.
cmake --build build-asan
status=0
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 240 -L unit || status=1
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 240 -L x11 || status=1

if compgen -G "$reports/*" >/dev/null; then
  echo "sanitizer reports:" >&2
  for f in "$reports"/*; do
    echo "== $f" >&2
    cat "$f" >&2
  done
  status=1
fi
exit $status
