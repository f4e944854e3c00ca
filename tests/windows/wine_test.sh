#!/bin/bash
# The Windows build (velmora.exe against the real Win32, Direct3D 9 and
# D3DX 9) under Wine on a virtual X server of its own, Wine's Direct3D drawing
# with OpenGL on Mesa's llvmpipe:
#  - the window's client area is 800 x 600, the keys s, a and 7 reach the
#    benchmark and the title names the new settings, a window-manager close
#    request ends it with exit code 0 and the last frame as an 800 x 600 PNG;
#  - one round of the sweep script writes a report of all 28 settings and a chart;
#  - at 1000 sprites, the frames drawn from separate textures, from a single
#    texture and from the atlas match the Linux reference device's within the
#    tolerance below;
#  - a missing image ends it with the message and exit code 1, --help with 0,
#    an option it does not know (also the stand-ins' own) with 2.
# At the end it prints what the observing program sees on each system, for
# docs/windows.md.
#   wine_test.sh WINDOWS_BIN VELMORA X11_CLOSE FRAME_COMPARE OBSERVE OBSERVE_EXE
# WINDOWS_BIN: the Windows build's run folder; VELMORA: the Linux program;
# OBSERVE, OBSERVE_EXE: the observing program built for Linux and Windows.
set -u
windows_bin=$1
linux_program=$2
closer=$3
compare=$4
observe=$5
observe_exe=$6
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/xvfb.sh"
xvfb_require Xvfb xdotool xprop xwininfo wine wineboot wineserver
[ -f "$windows_bin/velmora.exe" ] || fail "no $windows_bin/velmora.exe"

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

cp -r "$windows_bin" "$work/run" || fail "cannot copy $windows_bin"
cp "$here/modes.script" "$here/close.script" "$work/run/" || fail "cannot copy the scripts"
cd "$work/run" || fail "cannot enter $work/run"

# --- the window, the keys, the title and the close request
wine velmora.exe --quiet --screenshot shot.png >"$work/out" 2>"$work/err" &
child_pid=$!
start_title='Velmora: singleTexture=false ([s]), useTextureAtlas=false ([a]), spritesCount=1000 ([1]-[7])'
final_title='Velmora: singleTexture=true ([s]), useTextureAtlas=true ([a]), spritesCount=64000 ([1]-[7])'
window=$(timeout 60 xdotool search --sync --name '^Velmora: singleTexture=false' | head -n 1)
[ -n "$window" ] || fail "no X window with the start title"
# Wine's X window is the client area; the frame would be the window manager's.
size=$(xwininfo -id "$window" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w " x " h }')
[ "$size" = "800 x 600" ] || fail "client area $size, not 800 x 600"
title=$(xprop -id "$window" WM_NAME)
[ "$title" = "WM_NAME(STRING) = \"$start_title\"" ] || fail "start title: $title"
xdotool windowfocus --sync "$window" || fail "cannot focus the window"
xdotool type --delay 100 sa7
has_final_title() { [ "$(xprop -id "$window" WM_NAME)" = "WM_NAME(STRING) = \"$final_title\"" ]; }
await 30 has_final_title || fail "title after s, a, 7: $(xprop -id "$window" WM_NAME)"
"$closer" "$final_title" || fail "cannot send the close request"
await_exit 30
[ "$rc" -eq 0 ] || fail "exit code $rc after the close request"
# Width and height are the two big-endian words at bytes 16 to 23.
[ "$(head -c 8 shot.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "shot.png is not a PNG"
[ "$(od -An -tu1 -j16 -N8 shot.png | tr -s ' ')" = " 0 0 3 32 0 0 2 88" ] || fail "shot.png is not 800 x 600"
echo "PASS: client area 800 x 600, title after s, a, 7, exit code 0 and the last frame after the close request"

# --- the sweep
# One round of it: every setting once, without the two minutes of rounds.
sed 's/^rounds .*/rounds 1 seed 24/' sweep.script >one-round.script
wine velmora.exe --quiet --script one-round.script --report sweep.csv --chart sweep.svg >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] || fail "the sweep ended with exit code $rc"
# The report's context comes first, in "#" comment lines.
rows=$(grep -v '^#' sweep.csv | tail -n +2 | grep -c .)
[ "$rows" -eq 28 ] || fail "the sweep's report has $rows rows, not 28: $(cat sweep.csv)"
grep -q '<svg' sweep.svg || fail "the sweep wrote no chart"
cat "$work/out"
echo "PASS: the sweep's report has 28 rows, and it drew its chart"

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
echo "PASS: the frames of the three modes match the reference device's"

# --- exit codes and messages
mkdir "$work/missing" && cp -r tex close.script "$work/missing/" && rm "$work/missing/tex/4.png" ||
    fail "cannot set up the run without an image"
(cd "$work/missing" && wine "$work/run/velmora.exe" --quiet --script close.script) >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 1 ] || fail "exit code $rc without tex/4.png, not 1"
grep -qF 'cannot load the sprite image "tex/4.png"' "$work/err" || fail "no message about tex/4.png"
wine velmora.exe --help >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] && grep -q -- '--screenshot FILE' "$work/out" || fail "--help: exit code $rc"
for option in --bogus --device; do
    wine velmora.exe "$option" fast >"$work/out" 2>"$work/err"
    rc=$?
    [ "$rc" -eq 2 ] || fail "exit code $rc after $option, not 2"
    grep -qF "velmora: unknown option $option" "$work/err" || fail "no message after $option"
done
echo "PASS: missing image, --help and unknown options"

# --- what a program observes on each (printed, not judged)
(cd "$work/reference" && "$observe" --headless) >"$work/observe-standin.txt" 2>&1 ||
    fail "the observing program failed on the stand-ins"
wine "$observe_exe" >"$work/observe-wine.txt" 2>&1 || fail "the observing program failed under Wine"
echo "--- observed: the stand-ins (<) and Wine (>)"
diff "$work/observe-standin.txt" "$work/observe-wine.txt"
exit 0
