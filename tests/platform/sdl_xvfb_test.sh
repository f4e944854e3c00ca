#!/bin/bash
# The SDL backend for real: on its own virtual X server, the probe's window has
# the title "Velmora" and a 320 x 240 client area, a character typed with
# xdotool arrives as WM_CHAR, and a window-manager close request ends the
# program with exit code 0.
#   sdl_xvfb_test.sh PROBE X11_CLOSE
set -u
probe=$1
closer=$2

. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require Xvfb xdotool xprop xwininfo
xvfb_start 71 170

"$probe" --quiet >"$work/out" 2>"$work/err" &
child_pid=$!

await 10 grep -q "^ready 320 240$" "$work/out" || fail "the probe did not report a 320 x 240 client area"
window=$(timeout 10 xdotool search --sync --name '^Velmora$' | head -n 1)
[ -n "$window" ] || fail "no X window named Velmora"

title=$(xprop -id "$window" WM_NAME)
[[ "$title" == *'= "Velmora"' ]] || fail "title is not \"Velmora\": $title"
geometry=$(xwininfo -id "$window")
grep -q "Width: 320$" <<<"$geometry" && grep -q "Height: 240$" <<<"$geometry" ||
    fail "client area is not 320 x 240: $geometry"

xdotool windowfocus --sync "$window" || fail "cannot focus the window"
xdotool type --window "$window" q
xdotool type q
await 10 grep -q "^WM_CHAR q$" "$work/out" || fail "the typed q did not arrive as WM_CHAR"

"$closer" Velmora || fail "cannot send the close request"
await_exit 10
[ "$rc" -eq 0 ] || fail "exit code $rc after the close request"
grep -q "^WM_CLOSE$" "$work/out" && grep -q "^WM_DESTROY$" "$work/out" ||
    fail "WM_CLOSE and WM_DESTROY were not both delivered"
echo "PASS: title, client size, WM_CHAR and close on the SDL backend"
