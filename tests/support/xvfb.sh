# Shared by the tests that run a program in a real window on a virtual X
# server of their own. Source it, then call xvfb_start; the program under test
# writes to "$work/out" and "$work/err", and its pid goes into $child_pid so
# that it is ended if the test fails.
#   xvfb_require TOOL...      skip (exit 77) when a tool is missing
#   xvfb_start FIRST LAST [ARG...]  start Xvfb on a free display in
#                             FIRST..LAST, with further arguments for it
#   await SECONDS COMMAND...  wait for COMMAND to succeed
#   await_exit SECONDS        wait for $child_pid to end; its exit code in $rc
#   fail MESSAGE              print the message and the program's output, exit 1
#   enter_run_folder IMAGES   copy the benchmark's images (IMAGES/tex) into
#                             $work and make it the working folder
#   benchmark_window          find the benchmark's X window, in $window
#   start_still_run PROGRAM [ARG...]  start the benchmark in the background
#                             on a script that shows the start setting for a
#                             minute; once its screenshot shown.png is written
#                             and its window ($window) found, the window shows
#                             that frame
#   window_shows CAPTURE FILE capture $window into FILE with the program
#                             CAPTURE; true when FILE is shown.png byte for byte
#   destroy_window            destroy $window (xdotool windowclose): the
#                             program ends with exit code 0
#   start_window SECONDS      find the benchmark's window, in $window, with the
#                             start setting's title ($start_title)
#   keys_then_close SECONDS CLOSER  type s, a and 7 into $window: its title
#                             names the settings they chose ($final_title);
#                             then a window-manager close request (CLOSER)
#                             ends the program with exit code 0

work=$(mktemp -d)
xvfb_pid=
child_pid=
xvfb_cleanup() {
    [ -n "$child_pid" ] && kill "$child_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap xvfb_cleanup EXIT

xvfb_require() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is not installed"
            exit 77
        fi
    done
}

fail() {
    echo "FAIL: $*"
    echo "--- program output:"; cat "$work/out" 2>/dev/null
    echo "--- program errors:"; cat "$work/err" 2>/dev/null
    exit 1
}

await() {
    local tenths=$(($1 * 10))
    shift
    for _ in $(seq "$tenths"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

child_running() { kill -0 "$child_pid" 2>/dev/null; }

enter_run_folder() {
    cp -r "$1"/tex "$work/" || fail "cannot copy the images from $1"
    cd "$work" || fail "cannot enter $work"
}

benchmark_window() {
    window=$(timeout 20 xdotool search --name '^Velmora: singleTexture' | head -n 1)
    [ -n "$window" ]
}

window_shows() {
    "$1" "$window" "$2" || fail "cannot capture the window"
    cmp -s shown.png "$2"
}

destroy_window() {
    xdotool windowclose "$window" || fail "cannot destroy the window"
    await_exit 20
    [ "$rc" -eq 0 ] || fail "exit code $rc after the window was destroyed"
}

start_title='Velmora: singleTexture=false ([s]), useTextureAtlas=false ([a]), spritesCount=1000 ([1]-[7])'
final_title='Velmora: singleTexture=true ([s]), useTextureAtlas=true ([a]), spritesCount=64000 ([1]-[7])'
has_title() { [ "$(xprop -id "$window" WM_NAME)" = "WM_NAME(STRING) = \"$1\"" ]; }

start_window() {
    window=$(timeout "$1" xdotool search --sync --name '^Velmora: singleTexture=false' | head -n 1)
    [ -n "$window" ] || fail "no X window with the start title"
    has_title "$start_title" || fail "start title: $(xprop -id "$window" WM_NAME)"
}

keys_then_close() {
    local seconds=$1 closer=$2
    xdotool windowfocus --sync "$window" || fail "cannot focus the window"
    xdotool type --delay 100 sa7
    await "$seconds" has_title "$final_title" || fail "title after s, a, 7: $(xprop -id "$window" WM_NAME)"
    "$closer" "$final_title" || fail "cannot send the close request"
    await_exit "$seconds"
    [ "$rc" -eq 0 ] || fail "exit code $rc after the close request"
}

start_still_run() {
    local program=$1
    shift
    # The scene does not move: every frame of a setting is the same picture.
    printf 'frames 5\nscreenshot shown.png\nwait 60\n' >run.script
    "$program" --quiet --script run.script "$@" >"$work/out" 2>"$work/err" &
    child_pid=$!
    await 30 test -s shown.png || fail "no scripted screenshot"
    benchmark_window || fail "no X window with the benchmark's title"
    # Frames keep coming; let the window show one more.
    sleep 0.5
}

await_exit() {
    local tenths=$(($1 * 10))
    for _ in $(seq "$tenths"); do
        child_running || break
        sleep 0.1
    done
    child_running && fail "the program did not end"
    wait "$child_pid"
    rc=$?
    child_pid=
}

# Whether display $1 is served by our Xvfb: its lock file holds the server's
# pid. Tests running at once may pick the same free number; the one whose
# server lost the race must not go on talking to the other's, which goes away
# when that test ends.
xvfb_ours() {
    [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null &&
        [ "$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)" = "$xvfb_pid" ]
}

# A display number nobody uses; -displayfd would be neater but is not in every Xvfb.
xvfb_start() {
    local first=$1 last=$2
    shift 2
    for n in $(seq "$first" "$last"); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
            Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp "$@" >"$work/xvfb.log" 2>&1 &
            xvfb_pid=$!
            export DISPLAY=":$n"
            if await 10 xprop -root && xvfb_ours "$n"; then return 0; fi
            kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=
        fi
    done
    fail "no virtual X server could be started: $(cat "$work/xvfb.log")"
}
