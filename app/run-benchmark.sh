#!/bin/sh
# Runs the benchmark from its run folder (where the images are). When a window
# can be opened (on X11 or Wayland, as the program itself finds out) it opens
# one for a person, who changes the settings with the keys shown in the title;
# otherwise it types the sweep of every setting headless, twice. Either way
# the frame meter's table is printed at the end, with one frame of each
# setting checked against the reference rasterizer (--validate; exit code 3
# when one was drawn wrong).
# Further arguments go to velmora (e.g. --device ref, --report out.csv).
cd "$(dirname "$0")" || exit 1

for arg; do
  case $arg in -h|--help) exec ./velmora "$@" ;; esac
done
./velmora --check-display "$@"
case $? in
  0) exec ./velmora --validate "$@" ;;
  1) ;;
  *) exit 2 ;;  # bad options: velmora has said which
esac
# Twice, so that every setting's figure comes with the spread of its runs;
# about a minute in all.
echo "run-benchmark: running the sweep of all 28 settings headless, twice (about a minute)" >&2
exec ./velmora --headless --validate --repeat 2 --script sweep.script "$@"
