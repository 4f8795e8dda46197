#!/usr/bin/env bash
# Starts the standalone application on a private X server and works its top
# and bottom bars with the real mouse (xdotool), as a user does: the headphone
# compensation button opens its popover and a click elsewhere closes it; the
# pencil opens the output EQ dialog; the power switch lights and darkens.
# Each step is checked on a screenshot of the window.
#   standalone_bars.sh <standalone executable> <window title> <snapshot folder>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

app="$(realpath "${1:?standalone executable}")"
title="${2:?window title}"
shots="${3:?snapshot folder}"
[ -x "$app" ] || die "no executable at $app"
XWINDOW=("$PYTHON3" "$HOSTS_DIR/xwindow.py")
CONVERT=/usr/bin/convert
COMPARE=/usr/bin/compare
mkdir -p "$shots"

make_test_home
export JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="auralith-none-$$"

start_xvfb
"${XWINDOW[@]}" prepare || die "could not prepare the X server"
start_bg app "$app"
app_pid=$last_pid

read -r win x y w h < <(timeout 90 "${XWINDOW[@]}" wait "$title" --timeout 60 --pid "$app_pid") ||
  die "no window titled '$title' appeared"
deadline=$((SECONDS + 30))
until [ "$w" -ge 1096 ] && [ "$h" -ge 646 ]; do
  [ "$SECONDS" -lt "$deadline" ] || die "the window never took the editor's size: ${w}x${h}"
  sleep 0.2
  read -r win x y w h < <(timeout 30 "${XWINDOW[@]}" wait "$title" --timeout 10 --pid "$app_pid") ||
    die "the window titled '$title' went away"
done
# The editor fills the bottom of the window; anything above it is the
# application's own bar.
ex=$((x + w - 1096))
ey=$((y + h - 646))
log "window $win at ${x},${y}, ${w}x${h}; editor at ${ex},${ey}"

# shot <name>: the editor's area as <shots>/<name>.png
shot() {
  xwd -root -silent | "$CONVERT" xwd:- -crop "1096x646+${ex}+${ey}" +repage "$shots/$1.png"
}

# differs <a> <b> <w>x<h>+<x>+<y>: true when the two shots differ in that area
differs() {
  local d
  "$CONVERT" "$shots/$1.png" -crop "$3" +repage "$test_tmp/a.png"
  "$CONVERT" "$shots/$2.png" -crop "$3" +repage "$test_tmp/b.png"
  d="$("$COMPARE" -metric AE -fuzz 4% "$test_tmp/a.png" "$test_tmp/b.png" null: 2>&1)" || true
  log "$1 vs $2 in $3: $d pixels differ"
  [ "${d%% *}" -gt 20 ] 2>/dev/null
}

# click <x> <y>: a user's click at a point of the editor
click() {
  xdotool mousemove $((ex + $1)) $((ey + $2)) sleep 0.2 click 1
}

# until_differs <before> <name> <area>: screenshots until the area changed
until_differs() {
  local deadline=$((SECONDS + 20))
  while :; do
    kill -0 "$app_pid" 2>/dev/null || die "the application exited"
    shot "$2"
    differs "$1" "$2" "$3" && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.3
  done
}

# Wait until the editor is drawn and quiet.
sleep 2
xdotool mousemove $((x + w + 50)) $((y + h + 50)) 2>/dev/null || true
shot start
# Offline, a fresh home opens with notices over the window (the login's
# failure, then the backend's maintenance): a user dismisses them first.
for _ in 1 2 3; do
  sleep 1.5
  click 548 447
done
sleep 1.5
shot rest

popover="470x86+10+520"
click 382 627
until_differs rest popover-open "$popover" || die "the compensation button showed no popover"
log "popover shown"

# A click on the product logo, outside the popover, fades it out.
click 548 18
until_differs popover-open popover-closed "$popover" || die "the popover stayed after a click outside it"
differs rest popover-closed "$popover" && die "the popover's area did not return to what it showed before"
log "popover closed"

# The pencil opens the output EQ dialog over the window.
click 960 614
until_differs popover-closed eq-dialog "1096x570+0+34" || die "the pencil opened no output EQ dialog"
click 960 614
log "output EQ dialog shown"

# The power switch (bypass) changes its picture.
shot before-power
click 1072 16
until_differs before-power power-off "34x18+1055+7" || die "the power switch did not change"
log "power switch toggled"

close_window_and_expect_clean_exit "$win" "$app_pid"
log "PASS"
