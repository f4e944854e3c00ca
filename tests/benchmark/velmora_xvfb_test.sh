#!/bin/bash
# The program in a real window on its own virtual X server: the keys s, a and
# 7 typed with xdotool reach the benchmark, the X server reports the title that
# names the new settings, the last frame is written as a screenshot, and a
# window-manager close request ends the program with exit code 0. With a
# device named, the program draws on it and the report must name it.
#   velmora_xvfb_test.sh VELMORA X11_CLOSE IMAGES_DIR [DEVICE]
set -u
program=$1
closer=$2
images=$3
device=${4:-}

. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require Xvfb xdotool xprop
# Displays of its own for each device, so that both runs may go at once.
if [ -n "$device" ]; then xvfb_start 271 370; else xvfb_start 171 270; fi

enter_run_folder "$images"
"$program" --screenshot shot.png --report report.csv ${device:+--device "$device"} >"$work/out" 2>"$work/err" &
child_pid=$!

start_window 20

# The first status line comes after a second of frames at the start setting,
# so the meter has measured some by then and writes its report.
await 30 grep -q ' fps, ' "$work/err" || fail "no status line for the start setting"
keys_then_close 20 "$closer"

# The screenshot: a PNG of the 800 x 600 back buffer (width and height are the
# two big-endian words at bytes 16 to 23).
[ "$(head -c 8 shot.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "shot.png is not a PNG"
[ "$(od -An -tu1 -j16 -N8 shot.png | tr -s ' ')" = " 0 0 3 32 0 0 2 88" ] || fail "shot.png is not 800 x 600"
# The meter measured frames at the start setting. How many it counted, and
# whether a frame at the final setting came before the close, depend on the
# machine's speed.
grep -q ',1000,false,false,' report.csv || fail "the report has no row for the start setting: $(cat report.csv)"
if [ -n "$device" ]; then
  grep -q ",\"$device, " report.csv || fail "the report does not name the device $device: $(cat report.csv)"
fi
echo "PASS: keys, title, screenshot and close of the real window"
