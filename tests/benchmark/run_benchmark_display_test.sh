#!/bin/bash
# What `make run` runs, app/run-benchmark.sh, picks the window or the headless
# sweep by asking the program whether a window can be opened:
#   unreachable  DISPLAY names a server nobody serves: the sweep, headless
#                (its notice on standard error, then the script's one run),
#                not the program's short default run;
#   wayland      only WAYLAND_DISPLAY is set, and a compositor serves it:
#                the window, as one run.
# The test's own short script and report stand in for the sweep's.
#
# The compositor is weston on its X11 backend, in the test's own Xvfb.
# Weston's headless backend does not serve: it offers no seat, and SDL 2.26
# crashes connecting to a compositor without one.
#   run_benchmark_display_test.sh RUN_BENCHMARK_SH unreachable|wayland
set -u
runner=$1
mode=$2

. "$(dirname "$0")/../support/xvfb.sh"
printf 'frames 2\nwait 0.8\nclose\n' >"$work/run.script"

case $mode in
unreachable)
  for n in $(seq 1990 1999); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
  for display in ":$n" "127.0.0.1:$n"; do
    rm -f "$work/report.csv"
    env -u WAYLAND_DISPLAY DISPLAY="$display" timeout 60 "$runner" --quiet --script "$work/run.script" \
      --report "$work/report.csv" >"$work/out" 2>"$work/err"
    rc=$?
    [ "$rc" -eq 0 ] || fail "DISPLAY=$display: exit code $rc"
    grep -q '^run-benchmark: running the sweep' "$work/err" || fail "DISPLAY=$display: not the sweep"
    grep -q '^# rounds: 1$' "$work/report.csv" || fail "DISPLAY=$display: no report of the sweep's run"
  done
  echo "PASS: an unreachable display runs the headless sweep"
  ;;
wayland)
  xvfb_require Xvfb xprop weston
  xvfb_start 571 620
  export XDG_RUNTIME_DIR=$work/xdg
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  weston --backend=x11-backend.so --use-pixman --no-config --shell=kiosk-shell.so --socket=velmora-test \
    --idle-time=0 >"$work/weston.log" 2>&1 &
  weston_pid=$!
  trap 'kill "$weston_pid" 2>/dev/null; xvfb_cleanup' EXIT
  await 20 test -S "$XDG_RUNTIME_DIR/velmora-test" || fail "weston did not start: $(cat "$work/weston.log")"
  env -u DISPLAY WAYLAND_DISPLAY=velmora-test timeout 60 "$runner" --quiet --script "$work/run.script" \
    --report "$work/report.csv" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 0 ] || fail "exit code $rc"
  ! grep -q 'run-benchmark: running the sweep\|no usable display' "$work/err" || fail "not the window"
  grep -qx '# rounds: 1' "$work/report.csv" || fail "not one run: $(cat "$work/report.csv")"
  grep -q ',1000,false,false,' "$work/report.csv" || fail "no row in the report: $(cat "$work/report.csv")"
  echo "PASS: a Wayland-only session opens the window"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
