#!/usr/bin/env bash
# The standalone application's settings panel, worked as a user works it on a
# private X server: the top bar's gear opens the panel, "Options" scrolls to
# the options, "Launch at login" writes the autostart entry and removes it
# again, and, logged out, the account row's "Log in" opens the login panel.
# Screenshots of the states reached are kept in the build folder for review.
#   standalone_settings_panel.sh <standalone executable> <window title> <snapshot folder>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

app="$(realpath "${1:?standalone executable}")"
title="${2:?window title}"
snapshots="${3:?snapshot folder}"
[ -x "$app" ] || die "no executable at $app"
CONVERT=/usr/bin/convert # /usr/local/bin may hold a different convert
mkdir -p "$snapshots"

make_test_home
without_audio_server
autostart="$XDG_CONFIG_HOME/autostart"

start_xvfb
start_app_window "$title" 1096 646 "$app"
# The editor fills the window's width; anything the wrapper shows above it
# (a notice bar) takes the rest of the height. Its place is read again before
# every look and every action.
place_editor() {
  read_window_place || log "the window moved to ${x},${y}"
  ex=$x
  ey=$((y + h - 646))
}
place_editor
log "window $win at ${x},${y}, ${w}x${h}; editor at ${ex},${ey}"

screenshot() { place_editor; xwd -root -silent | "$CONVERT" xwd:- -crop "1096x646+${ex}+${ey}" +repage "$1"; }

# The grey value (0-255) of one editor pixel.
grey_at() {
  screenshot "$test_tmp/probe.png"
  "$CONVERT" "$test_tmp/probe.png" -format "%[fx:int(255*p{$1,$2}.intensity)]" info:
}

# A click at editor coordinates, as a user makes it.
click_at() {
  place_editor
  xdotool mousemove --sync $((ex + $1)) $((ey + $2)) click 1
  sleep 0.3
}

# Wait until the editor is drawn: its area holds more than one colour.
drawn() {
  screenshot "$test_tmp/probe.png"
  "$CONVERT" "$test_tmp/probe.png" -format '%[fx:standard_deviation]' info: | awk '{ exit !($1 > 0.01) }'
}
deadline=$((SECONDS + 30))
until drawn; do
  [ "$SECONDS" -lt "$deadline" ] || die "the window stayed blank for 30 s"
  kill -0 "$app_pid" 2>/dev/null || die "the application exited"
  sleep 0.5
done
expect_running_for_3s "$app_pid"

# Offline, the start-up check reports the login as failed (over the login
# view) and the backend as under maintenance: OK, the login view's Close and
# the notice's Close give the window back, as a user clears them.
covered() { [ "$(grey_at 50 600)" -gt 60 ]; }
if covered; then
  screenshot "$snapshots/start-up-messages.png"
  for _ in 1 2 3 4; do
    covered || break
    click_at 548 447 # the splash's OK, or the notice's Close
    covered || break
    click_at 548 492 # the login view's Close
  done
  ! covered || die "the start-up messages could not be cleared"
  log "start-up messages cleared"
fi
[ ! -e "$autostart" ] || die "an autostart entry exists before the user asked for one"

# The gear opens the panel; "Options" brings the options into view.
click_at 1036 16
click_at 152 209
screenshot "$snapshots/settings-options.png"

# "Launch at login" on: the entry appears; off: it goes.
click_at 1042 210
wait_until 10 "the autostart entry to be written" compgen -G "$autostart/*.desktop"
grep -q '^Exec=' "$autostart"/*.desktop || die "the autostart entry has no Exec line"
log "autostart entry written: $(ls "$autostart")"
screenshot "$snapshots/settings-launch-at-login-on.png"
click_at 1042 210
entry_gone() { ! compgen -G "$autostart/*.desktop" >/dev/null; }
wait_until 10 "the autostart entry to be removed" entry_gone
log "autostart entry removed"

# Logged out, the account row's button logs in: the login panel greys the window.
before="$(grey_at 50 600)"
click_at 152 135
click_at 999 169
deadline=$((SECONDS + 10))
until [ "$(grey_at 50 600)" -gt $((before + 40)) ]; do
  [ "$SECONDS" -lt "$deadline" ] || die "the login panel did not cover the window (grey $(grey_at 50 600), was $before)"
  sleep 0.3
done
screenshot "$snapshots/login-panel.png"
log "login panel shown"

close_window_and_expect_clean_exit "$win" "$app_pid"
log "PASS"
