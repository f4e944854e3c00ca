#!/bin/bash
# The numbers of a real window on its own virtual X server. A steady run at
# 1000 sprites: the summary's median interval between Presents and its time
# a frame (one over the rate) agree, where Presents that carried the showing of several frames at
# once made them differ eightfold. Then with the on-screen display on
# (--perfhud): the screenshot is still the back buffer, byte for byte the one
# a headless run writes, since the display is drawn on the window only.
#   window_numbers_xvfb_test.sh VELMORA IMAGES_DIR
set -u
program=$1
images=$2

. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require Xvfb
xvfb_start 272 370

enter_run_folder "$images"
# Frames first: the meter measures the machine back to back before the first
# setting, which takes seconds on a loaded machine.
printf 'frames 10\nwait 3\nclose\n' >steady.script

column() { echo "$header" | tr , '\n' | grep -nx "$1" | cut -d: -f1; }
# A frame the machine held up (a stall the meter names: seconds, on a shared
# virtual machine) moves the mean and not the median, which is what the
# meter's stall count is for; such a run says nothing of the fault, so it is
# run again, up to three times.
for attempt in 1 2 3; do
    "$program" --quiet --script steady.script --report window.csv >"$work/out" 2>"$work/err" &
    child_pid=$!
    await_exit 60
    [ "$rc" -eq 0 ] || fail "exit code $rc of the steady run"
    # The row of the start setting, its fields found by the header's names
    # (the title in quotes, which may hold commas, taken off first).
    header=$(grep -v '^#' window.csv | head -n 1 | sed 's/^title,//')
    row=$(grep '^"[^"]*",1000,false,false,' window.csv | sed 's/^"[^"]*",//')
    [ -n "$row" ] || fail "no row for 1000 sprites in $(cat window.csv)"
    stalls=$(echo "$row" | cut -d, -f"$(column stalls)")
    [ "${stalls:-0}" -eq 0 ] && break
    echo "the steady run had $stalls stalled frames (attempt $attempt): $row"
done
if [ "${stalls:-0}" -ne 0 ]; then
    echo "SKIP: the machine stalled a frame in each of three steady runs"
    exit 77
fi
median=$(echo "$row" | cut -d, -f"$(column present_interval_p50_ms)")
mean=$(echo "$row" | cut -d, -f"$(column ms_per_frame)")
# Within a factor of two: a quiet machine gives a few per cent, a heavily
# shared one up to 1.6; the fault gave eight (the device's own test pins it).
awk -v m="$median" -v a="$mean" 'BEGIN { exit !(m > 0 && a > 0 && m / a > 0.5 && a / m > 0.5) }' ||
    fail "median $median ms and mean $mean ms disagree: $row"

"$program" --quiet --perfhud --script steady.script --screenshot window.png >"$work/out" 2>"$work/err" &
child_pid=$!
await_exit 60
[ "$rc" -eq 0 ] || fail "exit code $rc of the run with the on-screen display"
grep -q "on-screen display" "$work/err" && fail "the on-screen display did not start"
"$program" --quiet --perfhud --headless --script steady.script --screenshot headless.png >"$work/out" 2>"$work/err" ||
    fail "the headless run failed"
cmp -s window.png headless.png || fail "the window's screenshot is not the back buffer a headless run shows"
echo "PASS: median $median ms, mean $mean ms; screenshots without the on-screen display"
