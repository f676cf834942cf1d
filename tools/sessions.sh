#!/usr/bin/env bash
# Runs the desktop tests' KDE Plasma and Cinnamon session rows, which CI skips: some 200 and
# 140 packages on Debian 12. Installs them first as root (otherwise prints the apt-get line to
# run), builds if needed, and runs those rows alone.
# Usage: tools/sessions.sh [plasma|cinnamon]   (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-both}" in
  plasma | cinnamon) sessions=("$1") ;;
  both) sessions=(plasma cinnamon) ;;
  *) echo "usage: $0 [plasma|cinnamon]" >&2; exit 2 ;;
esac
for s in "${sessions[@]}"; do tools/deps.sh "$s"; done
[ -f build/build.ninja ] ||
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINGS_WERROR=ON >/dev/null
cmake --build build
# gtest's names in ctest end with the parameter: "... # GetParam() = plasma".
rows=$(IFS='|'; echo "${sessions[*]}")
ctest --test-dir build --output-on-failure -j 4 --timeout 300 -R "SessionDesktopTest\..*= ($rows)\$"
