#!/bin/bash
# The Windows download (velmora-windows.zip: velmora.exe against the real
# Win32, Direct3D 9 and D3DX 9, with its images, scripts, run-benchmark.cmd
# and README.txt) unpacked and run under Wine on a virtual X server of its
# own, Wine's Direct3D drawing with OpenGL on Mesa's llvmpipe:
#  - the zip holds the folder velmora\ with exactly those files;
#  - the window's client area is 800 x 600, the keys s, a and 7 reach the
#    benchmark and the title names the new settings, a window-manager close
#    request ends it with exit code 0 and the last frame as an opaque
#    800 x 600 PNG;
#  - run-benchmark.cmd runs the sweep script (one round of it here): a
#    report of all 28 settings and a chart, progress lines "round 1, k/28",
#    and the context in the
#    heading (the processor, the build, the date, and the adapter named as
#    Wine's), and a results file (JSON) with Wine's version in its context;
#  - at 1000 sprites, the frames drawn from separate textures, from a single
#    texture and from the atlas match the Linux reference device's within the
#    tolerance below, and are opaque;
#  - Ctrl+C, sent as a console control event, ends a --repeat 2 run with
#    exit code 130, the table, report, chart and screenshot written, and the
#    progress ("run i/2") and --long-status lines on the way; a second
#    Ctrl+C changes nothing;
#  - a screenshot that cannot be written (the file size limit) gives exit
#    code 1 and a message, and leaves the old file of that name as it was;
#  - a missing image ends it with the message and exit code 1, --help with 0,
#    an option it does not know (also the stand-ins' own) with 2.
# At the end it prints what the observing program sees on each system, for
# docs/windows.md.
#   wine_test.sh ZIP VELMORA X11_CLOSE FRAME_COMPARE OBSERVE OBSERVE_EXE CONSOLE_EVENT
# ZIP: the Windows download; VELMORA: the Linux program; OBSERVE,
# OBSERVE_EXE: the observing program built for Linux and Windows;
# CONSOLE_EVENT: the Windows program that sends console control events.
set -u
zip=$1
linux_program=$2
closer=$3
compare=$4
observe=$5
observe_exe=$6
console_event=$7
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/xvfb.sh"
xvfb_require Xvfb xdotool xprop xwininfo wine wineboot wineserver cmake x86_64-w64-mingw32-objdump
[ -f "$zip" ] || fail "no $zip"

# Wine's own files for this run, inside the test's folder; no Mono or Gecko
# (the program needs neither) and no debug chatter.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_cleanup() { wineserver -k 2>/dev/null; xvfb_cleanup; }
trap wine_cleanup EXIT
xvfb_start 281 380
if ! wineboot -i >"$work/wineboot.log" 2>&1; then
    echo "SKIP: Wine cannot run here: $(tail -n 3 "$work/wineboot.log")"
    exit 77
fi

# --- the download
listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
expected="velmora/ velmora/README.txt velmora/run-benchmark.cmd velmora/sweep-ref.script velmora/sweep.script \
velmora/tex/ velmora/tex/0.png velmora/tex/1.png velmora/tex/2.png velmora/tex/3.png velmora/tex/4.png \
velmora/texture-change.script velmora/velmora.exe "
[ "$listing" = "$expected" ] || fail "the zip holds: $listing"
mkdir "$work/download" && (cd "$work/download" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
echo "PASS: the zip holds velmora\\ with the program, its images, its scripts, run-benchmark.cmd and README.txt"
run="$work/download/velmora"
cp "$here/modes.script" "$here/close.script" "$run/" || fail "cannot copy the scripts"
cd "$run" || fail "cannot enter $run"

# Checks that a PNG is opaque and 800 x 600 (compared with itself, every
# pixel equal, so only its alpha can fail it).
opaque_frame() {
    [ "$(od -An -tu1 -j16 -N8 "$1" | tr -s ' ')" = " 0 0 3 32 0 0 2 88" ] || fail "$1 is not 800 x 600"
    "$compare" "$1" "$1" 0 0 >"$work/compare" || fail "$1: $(cat "$work/compare")"
}

# --- the window, the keys, the title and the close request
wine velmora.exe --quiet --screenshot shot.png >"$work/out" 2>"$work/err" &
child_pid=$!
start_window 60
# Wine's X window is the client area; the frame would be the window manager's.
size=$(xwininfo -id "$window" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w " x " h }')
[ "$size" = "800 x 600" ] || fail "client area $size, not 800 x 600"
keys_then_close 30 "$closer"
# Width and height are the two big-endian words at bytes 16 to 23.
[ "$(head -c 8 shot.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "shot.png is not a PNG"
opaque_frame shot.png
echo "PASS: client area 800 x 600, title after s, a, 7, exit code 0 and the last frame, opaque, after the close request"

# --- the sweep, as run-benchmark.cmd runs it, but one round of it: every
# setting once, without the two minutes of rounds (the last --script counts)
sed 's/^rounds .*/rounds 1 seed 24/' sweep.script >one-round.script
wine cmd /c run-benchmark.cmd --script one-round.script --results sweep.json </dev/null >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] || fail "the sweep ended with exit code $rc"
# The report's context comes first, in "#" comment lines.
rows=$(grep -v '^#' sweep.csv | tail -n +2 | grep -c .)
[ "$rows" -eq 28 ] || fail "the sweep's report has $rows rows, not 28: $(cat sweep.csv)"
grep -q '<svg' sweep.svg || fail "the sweep wrote no chart"
grep -q '^round 1, 28/28: ' "$work/err" || fail "no progress line \"round 1, 28/28\""
# The program's standard output ends its lines with CR LF, as on Windows.
heading=$(grep '^Frame meter: ' "$work/out" | tr -d '\r')
for part in "(under Wine [0-9.]*, which names the adapter)" "processor [^u]" "build Release, commit" \
            "date 20[0-9-]* [0-9:]* UTC" "rounds 1\$"; do
    echo "$heading" | grep -q "$part" || fail "the heading lacks \"$part\": $heading"
done
grep -q '^# device: .*(under Wine [0-9.]*, which names the adapter)$' sweep.csv || fail "the report does not say Wine"
# The results file, as on Linux: its version, the Windows device and Wine's
# version in the context, the rounds' time budget, and the rounds' rates of all
# 28 settings.
for part in '"schema_version": 1,' '"device_kind": "direct3d",' '"time_budget_s": 1' '"wine": "[0-9][0-9.]*' '"os": "Windows '; do
    grep -q "$part" sweep.json || fail "the results file lacks $part: $(head -c 2000 sweep.json)"
done
[ "$(grep -c '"round_fps": \[' sweep.json)" -eq 28 ] || fail "the results file has not 28 settings' rounds"
cat "$work/out"
echo  # after the prompt of the script's pause
echo "PASS: run-benchmark.cmd's sweep has 28 rows, a chart, a results file, progress lines and the context, and says it ran under Wine"

# --- the frames against the Linux reference device's
wine velmora.exe --quiet --script modes.script >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] || fail "the screenshot run ended with exit code $rc"
mkdir "$work/reference" && cp -r tex modes.script "$work/reference/" || fail "cannot set up the reference run"
(cd "$work/reference" && "$linux_program" --headless --quiet --device ref --script modes.script) \
    >"$work/out" 2>"$work/err" || fail "the reference run failed"
# Tolerance: at most 0.5% of the pixels may differ by more than 8 levels in
# a channel. Wine hands the drawing to OpenGL: llvmpipe filters texels with
# 8-bit weights and picks mip levels from an approximate footprint, and
# Wine's D3DX builds the images' mip levels with a filter of its own, so
# nearly every pixel moves by a level or two (the mean stays below one) and
# a few pixels of small, minified sprites by more. A sprite misplaced,
# missing, mis-tinted or blended in the wrong order changes hundreds of
# pixels by far more.
for mode in separate single atlas; do
    verdict=$("$compare" "$work/reference/$mode.png" "$mode.png" 8 0.005)
    status=$?
    echo "$mode: $verdict"
    [ "$status" -eq 0 ] || fail "the $mode frame differs from the reference device's beyond the tolerance"
done
echo "PASS: the frames of the three modes match the reference device's, and are opaque"

# --- Ctrl+C as a console control event, sent once the second run has begun
# (the first run's last setting ended, so its progress line is out)
# Each setting held long enough for a status line of measured frames.
printf 'wait 1.5\nkey 2\nwait 1.5\nkey 1\n' >stop.script
wine "$console_event" c "$work/trigger" velmora.exe --repeat 2 --long-status --script stop.script \
    --report stop.csv --chart stop.svg --screenshot stop.png >"$work/out" 2>"$work/err" &
child_pid=$!
second_run() { grep -q '^round 1, 2/2: ' "$work/err"; }
await 120 second_run || fail "no progress line \"round 1, 2/2\""
touch "$work/trigger.1"
await_exit 60
[ "$rc" -eq 130 ] || fail "exit code $rc after Ctrl+C, not 130"
grep -qF 'velmora: stopping; what was measured follows in the table and the files' "$work/err" || fail "no notice after Ctrl+C"
grep -q ' | .*(under Wine .* | Velmora: singleTexture=' "$work/err" || fail "no --long-status line"
# Each run is a round; the second may have measured its first setting or not.
grep '^Frame meter: ' "$work/out" | tr -d '\r' | grep -Eq 'rounds (1|1 to 2|2)$' || fail "no table after Ctrl+C"
grep -Eq '^# rounds: (1|1 to 2|2)$' stop.csv && grep -q '<svg' stop.svg || fail "no report or chart after Ctrl+C"
opaque_frame stop.png
echo "PASS: Ctrl+C ends a --repeat 2 run with exit code 130, the table and every file; progress and long status lines"

# Two: the second, sent once the first was handled (its notice is out;
# Wine 8.0 drops an event sent right behind another) and while a frame of
# three seconds is drawn, is absorbed: the table and the report follow.
rm -f "$work"/trigger.*
printf 'key 7\nwait 60\n' >long.script
wine "$console_event" cc "$work/trigger" velmora.exe --script long.script --report twice.csv \
    >"$work/out" 2>"$work/err" &
child_pid=$!
drawing() { grep -q '^64000 sprites' "$work/err"; }
await 120 drawing || fail "no status line at 64000 sprites"
touch "$work/trigger.1"
stopping() { grep -q '^velmora: stopping' "$work/err"; }
await 30 stopping || fail "no notice after the first Ctrl+C"
touch "$work/trigger.2"
await_exit 60
[ "$rc" -eq 130 ] || fail "exit code $rc after two Ctrl+C, not 130"
[ "$(grep -c '^velmora: stopping' "$work/err")" -eq 1 ] || fail "not one notice after two Ctrl+C"
grep -q '^Frame meter' "$work/out" && grep -Eq '^# rounds: [01]$' twice.csv || fail "no table or report after two Ctrl+C"
echo "PASS: a second Ctrl+C changes nothing: the table and the report follow"

# --- a screenshot that cannot be written leaves the old file as it was:
# the file size limit, with SIGXFSZ ignored so that the write fails instead
printf 'frames 2\nclose\n' >two.script
cp shot.png keep.png
(trap '' XFSZ; ulimit -f 64; wine velmora.exe --quiet --script two.script --screenshot keep.png) \
    >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 1 ] || fail "exit code $rc when the screenshot cannot be written, not 1"
grep -qF 'velmora: cannot write screenshot "keep.png": ' "$work/err" || fail "no message about keep.png"
cmp -s shot.png keep.png || fail "keep.png was changed"
[ -z "$(ls -A | grep '^\.keep')" ] || fail "a temporary file is left: $(ls -A | grep '^\.keep')"
echo "PASS: a screenshot that cannot be written gives exit code 1 and leaves the old file"

# --- what the program needs beside Windows' own DLLs: d3dx9_43.dll only
dlls=$(x86_64-w64-mingw32-objdump -p velmora.exe | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$dlls" = "advapi32.dll d3d9.dll d3dx9_43.dll gdi32.dll kernel32.dll msvcrt.dll user32.dll " ] ||
    fail "velmora.exe imports $dlls"
echo "PASS: velmora.exe needs $dlls"

# --- exit codes and messages
mkdir "$work/missing" && cp -r tex close.script "$work/missing/" && rm "$work/missing/tex/4.png" ||
    fail "cannot set up the run without an image"
# A start-up that fails leaves the outputs of an earlier run as they were.
printf 'old report\n' >"$work/missing/old.csv" && printf 'old picture\n' >"$work/missing/old.png" ||
    fail "cannot write the earlier run's outputs"
(cd "$work/missing" && wine "$run/velmora.exe" --quiet --script close.script --report old.csv --screenshot old.png) \
    >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 1 ] || fail "exit code $rc without tex/4.png, not 1"
grep -qF 'cannot load the sprite image "tex/4.png"' "$work/err" || fail "no message about tex/4.png"
grep -qF 'velmora: no frame was presented, so --screenshot "old.png" and --report "old.csv" were not written' \
    "$work/err" || fail "no message about the outputs left unwritten"
[ "$(cat "$work/missing/old.csv")" = "old report" ] && [ "$(cat "$work/missing/old.png")" = "old picture" ] ||
    fail "a failed start-up changed the earlier run's outputs"
wine velmora.exe --help >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] && grep -q -- '--screenshot FILE' "$work/out" || fail "--help: exit code $rc"
for option in --bogus --headless --perfhud --device --threads; do
    wine velmora.exe "$option" fast >"$work/out" 2>"$work/err"
    rc=$?
    [ "$rc" -eq 2 ] || fail "exit code $rc after $option, not 2"
    grep -qF "velmora: unknown option $option" "$work/err" || fail "no message after $option"
done
echo "PASS: missing image (earlier outputs kept), --help and unknown options"

# --- what a program observes on each (printed, not judged)
(cd "$work/reference" && "$observe" --headless) >"$work/observe-standin.txt" 2>&1 ||
    fail "the observing program failed on the stand-ins"
wine "$observe_exe" >"$work/observe-wine.txt" 2>&1 || fail "the observing program failed under Wine"
echo "--- observed: the stand-ins (<) and Wine (>)"
diff "$work/observe-standin.txt" "$work/observe-wine.txt"
exit 0
