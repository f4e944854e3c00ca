#!/bin/bash
# The X server lost under a run, as when Xvfb is killed or xdotool windowkill
# closes the program's connection: the run ends as a close does, with a
# "velmora: " notice, the table, the report and the last frame as the
# screenshot, and exit code 1. With the software device and with OpenGL.
# Then a display that opens but cannot make an OpenGL window (no GLX): the
# one-line notice, and the run goes on headless.
#   velmora_xvfb_lost_test.sh VELMORA IMAGES_DIR
set -u
program=$1
images=$2

. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require Xvfb xprop xdotool

enter_run_folder "$images"

# Frames measured (past the settling time), then ready.png. The scene does
# not move: every frame of a setting is the same picture.
printf 'frames 2\nwait 0.8\nscreenshot ready.png\nwait 60\n' >run.script
for device in fast gl; do
  for loss in "Xvfb killed" "xdotool windowkill"; do
    case="$device, $loss"
    xvfb_start 521 570
    rm -f ready.png last.png report.csv
    "$program" --quiet --device "$device" --script run.script --screenshot last.png --report report.csv \
      >"$work/out" 2>"$work/err" &
    child_pid=$!
    await 30 test -e ready.png || fail "$case: no ready.png"
    if [ "$loss" = "Xvfb killed" ]; then
      kill "$xvfb_pid"
    else
      benchmark_window || fail "$case: no X window with the benchmark's title"
      xdotool windowkill "$window" || fail "$case: cannot kill the window's client"
      kill "$xvfb_pid"
    fi
    await_exit 20
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    [ "$rc" -eq 1 ] || fail "$case: exit code $rc"
    grep -qx "velmora: lost the connection to the X server (DISPLAY=$DISPLAY); ending the run" "$work/err" ||
      fail "$case: no notice of the lost connection"
    grep -q 'Frame meter: device' "$work/out" || fail "$case: no table"
    grep -q ',1000,false,false,' report.csv || fail "$case: no row in the report: $(cat report.csv)"
    # OpenGL's frames in flight are read back through the context: one not
    # yet read when the connection went can no longer be, and then no
    # screenshot is written and the message says why, never an older frame.
    if [ "$device" = gl ] && [ ! -e last.png ]; then
      grep -q '^velmora: cannot write screenshot "last.png": the last frame cannot be read' "$work/err" ||
        fail "$case: no screenshot and no message saying why"
    else
      cmp -s last.png ready.png || fail "$case: the screenshot at exit is not the last frame"
    fi
  done
done

xvfb_start 521 570 -extension GLX
printf 'frames 2\nwait 0.8\nclose\n' >run.script
"$program" --quiet --device gl --script run.script --report report.csv >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] || fail "without GLX: exit code $rc"
[ "$(wc -l <"$work/err")" -eq 1 ] &&
  grep -q '^velmora: no usable display (cannot open a window there: .*); running headless$' "$work/err" ||
  fail "without GLX: not the one-line notice"
grep -q ',1000,false,false,' report.csv || fail "without GLX: no row in the report: $(cat report.csv)"
echo "PASS: a lost X server ends the run with its results; no GLX means a headless run"
