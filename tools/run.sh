#!/usr/bin/env bash
# Builds the program and runs it on your display. Where there is no display, it runs it on a
# private virtual one instead, drags the ring once, and saves pictures of before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target rings demo_driver
if [ -n "${DISPLAY:-}" ] && build/demo_driver --probe 2>/dev/null; then
  exec build/rings
fi
exec build/demo_driver --demo build/rings build/demo
