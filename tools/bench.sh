#!/usr/bin/env bash
# Builds the program and measures it whole on a private desktop (Xvfb, openbox, picom):
# start-up, memory, drag lag, and instructions under callgrind. Arguments go to the
# benchmark, e.g. `tools/bench.sh --runs 7 --ref /tmp/ref/rings-ref`.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh bench
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target rings desktop_bench
exec build/bench/desktop_bench "$@"
