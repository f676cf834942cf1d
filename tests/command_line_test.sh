#!/usr/bin/env bash
# The command line: --help and --version answer on stdout without a display, whatever else
# is given; --iconic and --maximized go on to the display; anything else is refused with one
# line on stderr and status 2, before any window system is touched.
# Usage: command_line_test.sh RINGS VERSION
set -uo pipefail
rings=$1 version=$2
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run EXPECTED_STATUS ARGS...: runs the program with no display, so that reaching the
# window system would show as "no display" and status 1.
run() {
    local want=$1 status
    shift
    env -u DISPLAY "$rings" "$@" >"$out" 2>"$err"
    status=$?
    [ "$status" -eq "$want" ] || fail "rings $* exited $status, not $want: $(cat "$err")"
}

run 0 --version
[ "$(cat "$out")" = "rings $version" ] || fail "--version printed '$(cat "$out")'"
[ -s "$err" ] && fail "--version wrote to stderr: $(cat "$err")"

run 0 --help
grep -q '^Usage: rings ' "$out" || fail "--help printed no usage line"
for option in --version --iconic --maximized; do
    grep -q -- "$option" "$out" || fail "--help does not name $option"
done
[ -s "$err" ] && fail "--help wrote to stderr: $(cat "$err")"

# The show options are taken, and the program goes on to the display (none here).
for args in "--iconic" "--maximized" "--iconic --maximized"; do
    # shellcheck disable=SC2086
    run 1 $args
    grep -q 'DISPLAY' "$err" || fail "'$args' did not go on to the display: $(cat "$err")"
done
run 0 --iconic --help
grep -q '^Usage: rings ' "$out" || fail "--iconic --help printed no usage line"

for args in "-h" "--helpx" "extra" "--" "-" "--help extra" "--version --bogus" "-iconic" \
    "--iconic=yes" "--maximized extra" ""; do
    # shellcheck disable=SC2086  # split on purpose: some cases are two arguments
    if [ -z "$args" ]; then run 2 ""; else run 2 $args; fi
    [ "$(wc -l <"$err")" -eq 1 ] || fail "'$args': not one line on stderr: $(cat "$err")"
    grep -q '^rings: ' "$err" || fail "'$args': stderr line does not start with 'rings: '"
    [ -s "$out" ] && fail "'$args': wrote to stdout"
done

# Output that cannot be written is an error, not a silent success.
if [ -w /dev/full ]; then
    env -u DISPLAY "$rings" --version >/dev/full 2>/dev/null && fail "--version >/dev/full exited 0"
fi

[ "$failures" -eq 0 ] && echo "command line: all cases pass"
exit $((failures > 0))
