#!/usr/bin/env bash
# Installs the build into a fresh prefix (with a space in its path) and checks the tree a
# desktop expects: the program, its menu entry, its icon at each size, its software-centre
# entry and its manual page, all under one id and one version. Runs the desktop-entry and
# AppStream validators and man's own checks where they are installed.
# Usage: install_test.sh BUILD_DIR VERSION APP_ID
set -uo pipefail
build=$1 version=$2 id=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/rings install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cat "$prefix.log" >&2
    rm -f "$prefix.log"
    echo "FAIL: cmake --install" >&2
    exit 1
fi
rm -f "$prefix.log"

want="bin/rings
share/applications/$id.desktop
share/icons/hicolor/16x16/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/64x64/apps/$id.png
share/icons/hicolor/96x96/apps/$id.png
share/man/man1/rings.1
share/metainfo/$id.metainfo.xml"
got=$(cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "installed files differ:$(diff <(echo "$want") <(echo "$got") | sed 's/^/\n  /')"

[ -x "$prefix/bin/rings" ] || fail "bin/rings is not executable"
[ "$(env -u DISPLAY "$prefix/bin/rings" --version 2>&1)" = "rings $version" ] ||
    fail "installed rings --version: $(env -u DISPLAY "$prefix/bin/rings" --version 2>&1)"

# The menu entry starts the installed program and names the icon and the window class.
desktop="$prefix/share/applications/$id.desktop"
for line in "Type=Application" "Exec=rings" "Icon=$id" "StartupNotify=true" \
    "StartupWMClass=Rings" "Terminal=false"; do
    grep -qx "$line" "$desktop" || fail "$id.desktop lacks $line"
done
for key in Name Comment Categories; do
    grep -q "^$key=." "$desktop" || fail "$id.desktop lacks $key"
done

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
for text in "<id>$id</id>" "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "<binary>rings</binary>" "<release version=\"$version\""; do
    grep -qF "$text" "$metainfo" || fail "$id.metainfo.xml lacks $text"
done
grep -q '@[A-Z_]*@' "$metainfo" "$prefix/share/man/man1/rings.1" && fail "a placeholder was left unfilled"

man_page="$prefix/share/man/man1/rings.1"
grep -q "^\.TH RINGS 1 .*\"rings $version\"" "$man_page" || fail "rings.1 does not carry version $version"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT "EXIT STATUS"; do
    grep -qx "\.SH \"\{0,1\}$section\"\{0,1\}" "$man_page" || fail "rings.1 lacks section $section"
done
grep -qx '\.B DISPLAY' "$man_page" || fail "rings.1 does not describe DISPLAY"

# Each icon is a PNG of the size its folder names.
for size in 16 32 48 64 96; do
    png="$prefix/share/icons/hicolor/${size}x$size/apps/$id.png"
    [ -f "$png" ] || continue
    [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
    width=$(od -An -tu4 --endian=big -j16 -N4 "$png" | tr -d ' ')
    height=$(od -An -tu4 --endian=big -j20 -N4 "$png" | tr -d ' ')
    [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height"
done

validated=()
if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$desktop" 2>&1)
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    validated+=(desktop-file-validate)
fi
if command -v appstreamcli >/dev/null; then
    out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
    validated+=(appstreamcli)
fi
if command -v man >/dev/null; then
    out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
        "$man_page" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man --warnings: $out"
    validated+=(man)
fi

[ "$failures" -eq 0 ] && echo "install tree as expected; checked with: ${validated[*]:-no validators}"
exit $((failures > 0))
