#!/usr/bin/env bash
# Makes sure the Debian packages a step needs are installed: as root it installs the missing
# ones, otherwise it prints the one apt-get line to run and fails.
# Usage: tools/deps.sh build|test|run|package|fuzz|bench|plasma|cinnamon
set -euo pipefail

build=(cmake ninja-build g++ pkg-config libcairo2-dev libxcb1-dev libxcb-shape0-dev
       libxcb-xfixes0-dev libxcb-randr0-dev libxcb-icccm4-dev libxcb-ewmh-dev libxcb-xtest0-dev libxcb-damage0-dev libsm-dev libice-dev libgtest-dev libbenchmark-dev
       fonts-dejavu-core)
# A private display with a real window manager and compositor, for the tests and the demo.
desktop=(xvfb xauth openbox picom)
# The other window managers the desktop tests run the program under, and two task bars; xfwm4
# and xfce4-panel read their settings from xfconfd over a session bus of the tests' own, as
# mutter (GNOME's) wants one too; marco dies without the mouse settings' schema, which its
# package does not pull in. Two whole sessions, XFCE's and MATE's, whose session managers the
# tests ask over the bus (dbus-send) how many clients they have. The managers after them are
# checked as their packages set them up.
wms=(i3-wm icewm xfwm4 xfconf metacity mutter fluxbox twm fvwm3 wmaker marco
     mate-settings-daemon-common kwin-x11 bspwm cwm jwm dbus-daemon tint2 xfce4-panel
     xfce4-session mate-session-manager mate-panel dbus-bin
     awesome herbstluftwm xmonad pekwm sawfish afterstep enlightenment
     spectrwm matchbox-window-manager notion stumpwm dwm ratpoison ctwm lwm 9wm windowlab
     evilwm blackbox sbcl)
# The two sessions CI does not install (tools/sessions.sh runs their rows): KDE Plasma (its
# session, its manager, and the desktop shell, a package of its own) and Cinnamon.
plasma=(plasma-workspace plasma-desktop kwin-x11)
cinnamon=(cinnamon cinnamon-session)
# The format check of the tracked sources.
format=(clang-format git)
# Making the Debian package and checking it and the install tree.
package=(dpkg-dev binutils file desktop-file-utils appstream man-db lintian)
# The description fuzzer: clang with its libFuzzer and sanitizer runtimes.
fuzz=(clang libclang-rt-14-dev)
# Instructions are counted under callgrind.
bench=(valgrind)

case "${1:-build}" in
  build) wanted=("${build[@]}") ;;
  run) wanted=("${build[@]}" "${desktop[@]}") ;;
  test) wanted=("${build[@]}" "${desktop[@]}" "${wms[@]}" "${package[@]}" "${fuzz[@]}" "${format[@]}") ;;
  package) wanted=("${build[@]}" "${package[@]}") ;;
  fuzz) wanted=("${build[@]}" "${fuzz[@]}") ;;
  bench) wanted=("${build[@]}" "${desktop[@]}" "${bench[@]}") ;;
  plasma) wanted=("${build[@]}" "${desktop[@]}" dbus-daemon dbus-bin "${plasma[@]}") ;;
  cinnamon) wanted=("${build[@]}" "${desktop[@]}" dbus-daemon dbus-bin "${cinnamon[@]}") ;;
  *) echo "usage: $0 build|test|run|package|fuzz|bench|plasma|cinnamon" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
