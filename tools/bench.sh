#!/usr/bin/env bash
# Builds the program and measures it whole on a private desktop (Xvfb, openbox, picom), in one
# run: start-up, settled, the program's and the desktop's CPU per drag move, the lag after a
# burst, the pacing (the pointer's moves, the drag ring's moves, and those a second: the frame
# rate used), memory, the wake-ups while another program's window moves, and instructions
# under callgrind. With `--ref PATH` the direct-Xlib program at PATH is measured run for run beside
# it, and each figure is also given as a ratio to it.
# Arguments go to the benchmark, e.g. `tools/bench.sh --runs 11 --ref PATH`.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh bench
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target rings desktop_bench
exec build/bench/desktop_bench "$@"
