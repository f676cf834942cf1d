#!/usr/bin/env bash
# Builds the Debian package in its own build folder (build-deb/) with Debian's default
# hardening flags, as dpkg-buildflags gives them. With --check it also checks the package:
# lintian without errors or warnings, its dependencies and files, a stripped and hardened
# program, and that the packed program runs.
# Usage: tools/package.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
case "${1:-}" in
  "") ;;
  --check) check=true ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
tools/deps.sh package

# bindnow is in Debian's hardening set but not on by default; PIE is the compiler's default.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# Build type None: Debian's flags alone set the optimisation, as for any Debian package; the
# C++ runtime is shared, as Debian wants of its packages.
# NOTE: CMake takes no CPPFLAGS, so Debian's preprocessor flags go with the compiler's.
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DRINGS_DEMO=OFF -DRINGS_STATIC_LIBSTDCXX=OFF "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS" "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" \
  >/dev/null
cmake --build build-deb
rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(echo build-deb/*.deb)
echo "package: $deb ($(stat -c %s "$deb") bytes)"
$check || exit 0

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# lintian as root warns that it runs as root; that line is about the check, not the package.
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'root privileges' >&2) ||
  fail "lintian found errors or warnings"

version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libcairo2 libxcb1 libxcb-shape0 libxcb-icccm4 libxcb-ewmh2 libsm6 libice6; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
done
[[ $depends == *-dev* ]] && fail "Depends names a -dev package: $depends"

# The menu entry's id names the icon and the software-centre entry too.
got=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
id=$(echo "$got" | sed -n 's|^usr/share/applications/\(.*\)\.desktop$|\1|p')
want="usr/bin/rings
usr/share/applications/$id.desktop
usr/share/doc/rings/changelog.gz
usr/share/doc/rings/copyright
usr/share/icons/hicolor/16x16/apps/$id.png
usr/share/icons/hicolor/32x32/apps/$id.png
usr/share/icons/hicolor/48x48/apps/$id.png
usr/share/icons/hicolor/64x64/apps/$id.png
usr/share/icons/hicolor/96x96/apps/$id.png
usr/share/man/man1/rings.1.gz
usr/share/metainfo/$id.metainfo.xml"
[ "$got" = "$want" ] || fail "packed files differ:$(diff <(echo "$want") <(echo "$got") | sed 's/^/\n  /')"

dpkg-deb -x "$deb" "$tmp"
program="$tmp/usr/bin/rings"
[ "$(env -u DISPLAY "$program" --version)" = "rings $version" ] || fail "packed rings --version"
[ "$(zcat "$tmp/usr/share/doc/rings/changelog.gz" | sed -n '1s/.*(\(.*\)).*/\1/p')" = "$version" ] ||
  fail "the changelog's newest entry is not version $version"
# Each tool's answer is read whole first: grep -q stopping early would fail the pipe.
kind=$(file -b "$program") header=$(readelf -h "$program") dynamic=$(readelf -d "$program")
segments=$(readelf -lW "$program") symbols=$(readelf --dyn-syms -W "$program")
[[ $kind == *", stripped"* ]] || fail "rings is not stripped: $kind"
[[ $header =~ Type:\ +DYN ]] || fail "rings is not position-independent"
[[ $dynamic == *BIND_NOW* ]] || fail "rings is not bound now"
[[ $segments == *GNU_RELRO* ]] || fail "rings has no read-only relocations"
[[ $symbols == *__stack_chk_fail@* ]] || fail "rings has no stack protector"
[[ $symbols =~ __[a-z]+_chk@ ]] || fail "rings uses no fortified functions"

[ "$failures" -eq 0 ] && echo "package check: lintian clean, dependencies, files and hardening as expected"
exit $((failures > 0))
