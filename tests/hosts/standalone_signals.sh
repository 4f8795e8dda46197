#!/usr/bin/env bash
# Ends the standalone application on a private X server (Xvfb) with SIGTERM (a
# desktop logout, kill) and then with SIGINT (Ctrl-C), and checks that each time
# it leaves through its normal quit path: the state is saved into the
# application's settings on the way out, and the exit status is 0.
#   standalone_signals.sh <standalone executable> <window title>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

app="$(realpath "${1:?standalone executable}")"
title="${2:?window title}"
[ -x "$app" ] || die "no executable at $app"

make_test_home
# No audio server to find: the application must start without one.
without_audio_server

start_xvfb
"${XWINDOW[@]}" prepare || die "could not prepare the X server"

app_settings="$HOME/.config/$title.settings"
product_settings="$HOME/Music/MORVEK/Auralith 2/Settings/Settings.json"

for signal in TERM INT; do
  rm -f "$app_settings" "$product_settings"
  start_bg "app-$signal" "$app"
  app_pid=$last_pid

  timeout 90 "${XWINDOW[@]}" wait "$title" --timeout 60 --pid "$app_pid" >/dev/null ||
    die "no window titled '$title' appeared"
  # Every processor rewrites its settings as it is built.
  deadline=$((SECONDS + 60))
  until [ -f "$product_settings" ]; do
    kill -0 "$app_pid" 2>/dev/null || die "the application exited while starting"
    [ "$SECONDS" -lt "$deadline" ] || die "the processor was not built within 60 s"
    sleep 0.2
  done
  # Whatever the application saved while starting does not count.
  rm -f "$app_settings"

  log "SIG$signal to $app_pid"
  kill "-$signal" "$app_pid"
  wait_for_exit "$app_pid" 30 || die "the application did not quit within 30 s of SIG$signal"
  status=0
  wait "$app_pid" || status=$?
  [ "$status" -eq 0 ] || die "after SIG$signal the application exited with status $status"
  grep -q 'filterState' "$app_settings" 2>/dev/null ||
    die "after SIG$signal the state was not saved: the quit path did not run"
  log "SIG$signal: quit through the quit path, state saved, status 0"
done
log "PASS"
