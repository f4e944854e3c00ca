#!/bin/bash
# The on-screen display on a real window, on the fast device's window and on
# the OpenGL one alike. The window is the presented frame byte for byte;
# F1 shows the display over it, so the window differs; F1 again hides it, and
# the window is the frame again (the display changed nothing beneath it).
# (--perfhud would show it from the start, but on the reference device of
# its PerfHUD adapter.) The capture with the display is kept as
# hud-DEVICE.png in HUD_CAPTURE_DIR when that names a folder.
#   hud_xvfb_test.sh VELMORA X11_CAPTURE IMAGES_DIR DEVICE
set -u
program=$1
capture=$2
images=$3
device=$4

. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require Xvfb xdotool
xvfb_start 373 470

enter_run_folder "$images"
start_still_run "$program" --device "$device"
window_shows "$capture" plain.png || fail "the window is not the frame presented"

xdotool windowfocus --sync "$window" || fail "cannot focus the window"
xdotool key F1 || fail "cannot press F1"
# The display's text comes with the frames after the first two.
sleep 1
window_shows "$capture" hud.png && fail "F1 shows no on-screen display over the frame"
[ -n "${HUD_CAPTURE_DIR:-}" ] && cp hud.png "$HUD_CAPTURE_DIR/hud-$device.png"

xdotool key F1 || fail "cannot press F1"
sleep 1
window_shows "$capture" hidden.png || fail "with the display hidden again, the window is not the frame presented"

destroy_window
grep -q "Frame meter: device $device, " "$work/out" || fail "not drawn by the $device device"
echo "PASS: on the $device device's window F1 shows the display over the frame and hides it again"
