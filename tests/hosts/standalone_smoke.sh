#!/usr/bin/env bash
# Starts the standalone application on a private X server (Xvfb), checks that
# its window appears and draws something, lets it run for a few seconds, then
# closes it with the window's close button, as a user does, and checks that it
# quits cleanly.
#   standalone_smoke.sh <standalone executable> <window title>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

app="$(realpath "${1:?standalone executable}")"
title="${2:?window title}"
[ -x "$app" ] || die "no executable at $app"
CONVERT=/usr/bin/convert # /usr/local/bin may hold a different convert

make_test_home
# No audio server to find: the application must start without one.
without_audio_server

start_xvfb
start_app_window "$title" 200 100 "$app"
log "window $win at ${x},${y}, ${w}x${h}"

# The window is mapped before it is painted: take screenshots until its area
# holds more than one colour.
deadline=$((SECONDS + 30))
while :; do
  kill -0 "$app_pid" 2>/dev/null || die "the application exited while its window was open"
  xwd -root -silent | "$CONVERT" xwd:- "$test_tmp/screen.png"
  spread="$("$CONVERT" "$test_tmp/screen.png" -crop "${w}x${h}+${x}+${y}" +repage \
    -format '%[fx:standard_deviation]' info:)"
  awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' && break
  [ "$SECONDS" -lt "$deadline" ] || die "the window stayed blank (spread $spread) for 30 s"
  sleep 0.5
done
log "window drawn (spread $spread)"

# The processor starts its synchronisation with the backend as it is built;
# this build points every service at a closed port on 127.0.0.1, so the
# routine fails at once. The application must keep running regardless.
[ -f "$HOME/Music/MORVEK/Auralith 2/Settings/Settings.json" ] ||
  die "the processor was not built (no Settings.json in the test home)"
expect_running_for_3s "$app_pid"
log "still running after 3 s"

close_window_and_expect_clean_exit "$win" "$app_pid"
log "PASS"
