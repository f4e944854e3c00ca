#!/bin/bash
# The program in a real window on its own virtual X server: the keys s, a and
# 7 typed with xdotool reach the benchmark, the X server reports the title that
# names the new settings, the last frame is written as a screenshot, and a
# window-manager close request ends the program with exit code 0.
#   velmora_xvfb_test.sh VELMORA X11_CLOSE IMAGES_DIR
set -u
program=$1
closer=$2
images=$3

for tool in Xvfb xdotool xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- program output:"; cat "$work/out" 2>/dev/null
    echo "--- program errors:"; cat "$work/err" 2>/dev/null
    exit 1
}

# Waits up to 20 seconds for a command to succeed.
await() {
    for _ in $(seq 200); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

for n in $(seq 171 270); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$n"
        if await xprop -root; then break; fi
        kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=
    fi
done
[ -n "$xvfb_pid" ] || fail "no virtual X server could be started: $(cat "$work/xvfb.log")"

cp -r "$images"/tex "$work/" || fail "cannot copy the images from $images"
cd "$work" || fail "cannot enter $work"
"$program" --quiet --screenshot shot.png --report report.csv >"$work/out" 2>"$work/err" &
program_pid=$!

start_title='Velmora: singleTexture=false ([s]), useTextureAtlas=false ([a]), spritesCount=1000 ([1]-[7])'
final_title='Velmora: singleTexture=true ([s]), useTextureAtlas=true ([a]), spritesCount=64000 ([1]-[7])'
window=$(timeout 20 xdotool search --sync --name '^Velmora: singleTexture=false' | head -n 1)
[ -n "$window" ] || fail "no X window with the start title"
title=$(xprop -id "$window" WM_NAME)
[ "$title" = "WM_NAME(STRING) = \"$start_title\"" ] || fail "start title: $title"

xdotool windowfocus --sync "$window" || fail "cannot focus the window"
xdotool type --delay 100 sa7
has_final_title() { [ "$(xprop -id "$window" WM_NAME)" = "WM_NAME(STRING) = \"$final_title\"" ]; }
await has_final_title || fail "title after s, a, 7: $(xprop -id "$window" WM_NAME)"

"$closer" "$final_title" || fail "cannot send the close request"
for _ in $(seq 200); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after the close request"
wait "$program_pid"
rc=$?
program_pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after the close request"

# The screenshot: a PNG of the 800 x 600 back buffer (width and height are the
# two big-endian words at bytes 16 to 23).
[ "$(head -c 8 shot.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "shot.png is not a PNG"
[ "$(od -An -tu1 -j16 -N8 shot.png | tr -s ' ')" = " 0 0 3 32 0 0 2 88" ] || fail "shot.png is not 800 x 600"
grep -q ',64000,true,true,' report.csv || fail "the report has no row for the final setting: $(cat report.csv)"
echo "PASS: keys, title, screenshot and close of the real window"
