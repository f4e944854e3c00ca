#!/bin/sh
# Runs the benchmark from its run folder (where the images are). With a
# display it opens the window for a person, who changes the settings with the
# keys shown in the title; without one it types the sweep of every setting
# headless, twice. Either way the frame meter's table is printed at the end,
# with one frame of each setting checked against the reference rasterizer
# (--validate; exit code 3 when one was drawn wrong).
# Further arguments go to velmora (e.g. --device ref, --report out.csv).
cd "$(dirname "$0")" || exit 1

display_works() {
  [ -n "${DISPLAY:-}" ] || return 1
  if command -v xdpyinfo >/dev/null 2>&1; then
    xdpyinfo >/dev/null 2>&1
    return
  fi
  # Without the X utilities: a local display is there if its socket is.
  case "$DISPLAY" in
    :*) n=${DISPLAY#:}; n=${n%%.*}; [ -S "/tmp/.X11-unix/X$n" ] ;;
    *) return 0 ;;
  esac
}

if display_works; then
  exec ./velmora --validate "$@"
fi
# Twice, so that every setting's figure comes with the spread of its runs;
# about a minute in all.
echo "run-benchmark: no display; running the sweep of all 28 settings headless, twice (about a minute)" >&2
exec ./velmora --headless --validate --repeat 2 --script sweep.script "$@"
