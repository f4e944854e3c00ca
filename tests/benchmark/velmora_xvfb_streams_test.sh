#!/bin/bash
# The program's window with standard input, output and error closed: they
# are /dev/null while it runs, so the X connection does not take their
# numbers (it would receive the status lines and the table, and the program
# would wait for ever at its end). The run ends by itself, and on SIGTERM,
# with its files written.
#   velmora_xvfb_streams_test.sh VELMORA IMAGES_DIR
set -u
program=$1
images=$2

. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require Xvfb xprop
xvfb_start 471 520

enter_run_folder "$images"

# Frames measured (past the settling time), then ready.png.
ready='frames 2\nwait 0.8\nscreenshot ready.png\n'
for ending in close SIGTERM; do
  rm -f ready.png report.csv
  if [ "$ending" = close ]; then printf "${ready}wait 0.5\nclose\n" >run.script
  else printf "${ready}wait 60\n" >run.script; fi
  "$program" --script run.script --report report.csv <&- >&- 2>&- &
  child_pid=$!
  await 30 test -e ready.png || fail "$ending: no ready.png"
  for fd in 0 1 2; do
    target=$(readlink "/proc/$child_pid/fd/$fd")
    [ "$target" = /dev/null ] || fail "$ending: descriptor $fd is $target, not /dev/null"
  done
  if [ "$ending" = close ]; then expected=0; else kill -TERM "$child_pid"; expected=143; fi
  await_exit 20
  [ "$rc" -eq "$expected" ] || fail "$ending: exit code $rc"
  grep -q ',1000,false,false,' report.csv || fail "$ending: no row in the report: $(cat report.csv)"
done
echo "PASS: closed standard streams are /dev/null; the window's run ends by itself and on SIGTERM"
