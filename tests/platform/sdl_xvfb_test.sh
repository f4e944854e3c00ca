#!/bin/bash
# The SDL backend for real: on its own virtual X server, the probe's window has
# the title "Velmora" and a 320 x 240 client area, a character typed with
# xdotool arrives as WM_CHAR, and a window-manager close request ends the
# program with exit code 0.
#   sdl_xvfb_test.sh PROBE X11_CLOSE
set -u
probe=$1
closer=$2

for tool in Xvfb xdotool xprop xwininfo; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=
probe_pid=
cleanup() {
    [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- probe output:"; cat "$work/out" 2>/dev/null
    echo "--- probe errors:"; cat "$work/err" 2>/dev/null
    exit 1
}

# Waits up to 10 seconds for a command to succeed.
await() {
    for _ in $(seq 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# A display number nobody uses; -displayfd would be neater but is not in every Xvfb.
for n in $(seq 71 170); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$n"
        if await xprop -root; then break; fi
        kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=
    fi
done
[ -n "$xvfb_pid" ] || fail "no virtual X server could be started: $(cat "$work/xvfb.log")"

"$probe" --quiet >"$work/out" 2>"$work/err" &
probe_pid=$!

await grep -q "^ready 320 240$" "$work/out" || fail "the probe did not report a 320 x 240 client area"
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
await grep -q "^WM_CHAR q$" "$work/out" || fail "the typed q did not arrive as WM_CHAR"

"$closer" Velmora || fail "cannot send the close request"
for _ in $(seq 100); do
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$probe_pid" 2>/dev/null && fail "the probe did not end after the close request"
wait "$probe_pid"
rc=$?
probe_pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after the close request"
grep -q "^WM_CLOSE$" "$work/out" && grep -q "^WM_DESTROY$" "$work/out" ||
    fail "WM_CLOSE and WM_DESTROY were not both delivered"
echo "PASS: title, client size, WM_CHAR and close on the SDL backend"
