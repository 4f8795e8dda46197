#!/usr/bin/env bash
# Starts the standalone application on a private X server (Xvfb) and works the
# view tabs above the content browsers with the real pointer, as a user does:
# "Headphones" must replace the spaces browser, "Spaces" must
# bring it back as it was. Screenshots of each state are kept for review.
#   standalone_view_tabs.sh <standalone executable> <window title> [snapshot folder]
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

app="$(realpath "${1:?standalone executable}")"
title="${2:?window title}"
snapshots="${3:-}"
[ -x "$app" ] || die "no executable at $app"
XWINDOW=("$PYTHON3" "$HOSTS_DIR/xwindow.py")
CONVERT=/usr/bin/convert
COMPARE=/usr/bin/compare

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
log "window $win at ${x},${y}, ${w}x${h}"

# The editor's browser area, in window coordinates: 592 x 217 at (252, 391);
# the tabs sit 12 pixels below its top. The editor fills the bottom of the
# window (the standalone's notification bar may sit above it).
ex=$((x + (w - 1096) / 2))
ey=$((y + h - 646))
area="592x217+$((ex + 252))+$((ey + 391))"

shot() { # name: a screenshot of the browser area
  xwd -root -silent | "$CONVERT" xwd:- "$test_tmp/screen.png"
  "$CONVERT" "$test_tmp/screen.png" -crop "$area" +repage "$test_tmp/$1-area.png"
  [ -z "$snapshots" ] || { mkdir -p "$snapshots" && cp "$test_tmp/$1-area.png" "$snapshots/$1.png" && cp "$test_tmp/screen.png" "$snapshots/$1-screen.png"; }
}
difference() { # a b: normalised RMS difference of two shots of the browser area
  "$COMPARE" -metric RMSE "$test_tmp/$1-area.png" "$test_tmp/$2-area.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p'
}
click_at() { # editor x, editor y
  xdotool mousemove --sync $((ex + $1)) $((ey + $2)) click 1
}

# The synchronisation at start-up fails at once (this build's services are
# closed ports) and the editor tells the user in message cards stacked in the
# middle of the window (a failed login, a backend in maintenance). Close them
# with their buttons, as a user does, before working the tabs; then wait for a
# still window.
expect_running_for_3s "$app_pid"
for _ in 1 2 3 4 5; do
  click_at 548 448
  sleep 2
done
deadline=$((SECONDS + 20))
shot settled
while :; do
  sleep 1
  shot settling
  [ "$(difference settled settling)" = "0" ] && break
  [ "$SECONDS" -lt "$deadline" ] || die "the window did not settle"
  cp "$test_tmp/settling-area.png" "$test_tmp/settled-area.png"
done

# The spaces browser drawn: its area holds more than one colour.
deadline=$((SECONDS + 30))
while :; do
  shot spaces
  spread="$("$CONVERT" "$test_tmp/spaces-area.png" -format '%[fx:standard_deviation]' info:)"
  awk -v s="$spread" 'BEGIN { exit !(s > 0.005) }' && break
  [ "$SECONDS" -lt "$deadline" ] || die "the spaces browser stayed blank (spread $spread)"
  sleep 0.5
done
log "spaces browser drawn (spread $spread)"

click_at 548 417 # "Headphones"
deadline=$((SECONDS + 15))
while :; do
  shot headphones
  d="$(difference spaces headphones)"
  awk -v d="$d" 'BEGIN { exit !(d > 0.05) }' && break
  [ "$SECONDS" -lt "$deadline" ] || die "clicking Headphones left the spaces browser (difference $d)"
  sleep 0.3
done
log "Headphones shows another browser (difference $d)"

click_at 448 417 # "Spaces"
deadline=$((SECONDS + 15))
while :; do
  shot spaces-again
  d="$(difference spaces spaces-again)"
  awk -v d="$d" 'BEGIN { exit !(d < 0.01) }' && break
  [ "$SECONDS" -lt "$deadline" ] || die "clicking Spaces did not bring the spaces browser back (difference $d)"
  sleep 0.3
done
log "Spaces brings the spaces browser back (difference $d)"

expect_running_for_3s "$app_pid"
close_window_and_expect_clean_exit "$win" "$app_pid"
log "PASS"
