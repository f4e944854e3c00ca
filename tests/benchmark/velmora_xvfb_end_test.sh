#!/bin/bash
# The program's window on its own virtual X server: the screenshot is what the
# X server shows of the window (the same PNG file, byte for byte, once the
# capture is written by the same PNG writer), and the window destroyed under
# the program (xdotool windowclose) ends the run as a close does: exit code 0,
# a one-line notice, the table, the report and the exit screenshot written.
#   velmora_xvfb_end_test.sh VELMORA X11_CAPTURE IMAGES_DIR
set -u
program=$1
capture=$2
images=$3

. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require Xvfb xdotool
xvfb_start 271 370

enter_run_folder "$images"
start_still_run "$program" --screenshot last.png --report report.csv
window_shows "$capture" capture.png || fail "the screenshot is not what the X server shows"

destroy_window
grep -q '^velmora: the window is gone (X error: ' "$work/err" || fail "no notice of the lost window"
grep -q 'Frame meter: device' "$work/out" || fail "no table"
grep -q ',1000,false,false,' report.csv || fail "the report has no row for the setting: $(cat report.csv)"
cmp -s last.png shown.png || fail "the screenshot at exit is not the frame shown"
echo "PASS: screenshot as the X server shows it; a destroyed window ends the run with results written"
