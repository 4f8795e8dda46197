#!/usr/bin/env bash
# The standalone application processes what every other program plays, on a
# sound server of the test's own (PulseAudio, or PipeWire with its PulseAudio
# service) with null sinks for devices: it captures another client's signal,
# and what reaches the chosen sink must be that signal rendered through the
# room the home selects (the product's offline rendering), its own stream
# never moved; when it quits, the default sink and every other program's
# stream are back where they were. What a desktop does to it must not take
# the user's sound away: killed, or its device unplugged, everything plays on
# its own device again within a second; the server restarted, it routes again
# once the server is back, through the room as before.
#   standalone_systemwide_pulse.sh <standalone executable> <window title> <auralith_host_fixture> [pulseaudio|pipewire]
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

app="$(realpath "${1:?standalone executable}")"
title="${2:?window title}"
fixture="$(realpath "${3:?fixture tool}")"
server_kind="${4:-pulseaudio}"
[ -x "$app" ] || die "no executable at $app"
TAP_PREFIX="auralith_tap."

make_test_home
make_room_home "$fixture"
without_audio_server

# The speakers are the default; the headphones are the device the user chose,
# to be connected at start, with the largest buffer the settings offer: the
# comparison below wants every sample, and a machine busy with other work
# must not make a block late.
start_sound_server "$server_kind" speakers:2:48000 headphones:2:48000
cat >"$HOME/Music/MORVEK/Auralith 2/Settings/SystemWide.json" <<'JSON'
{
  "auto_connect": true,
  "buffer_size": 2048,
  "tap_device_uid": "headphones"
}
JSON

sinks() { pactl list sinks short | cut -f2; }
default_sink() { pactl get-default-sink; }
tap_sinks() { sinks | grep "^$TAP_PREFIX" || true; }
# The name of the sink a process's first stream plays into.
sink_of_pid() {
  "$PYTHON3" - "$1" <<'PY'
import json, subprocess, sys
pid = sys.argv[1]
run = lambda *a: json.loads(subprocess.check_output(["pactl", "--format=json", *a]))
names = {s["index"]: s["name"] for s in run("list", "sinks")}
for i in run("list", "sink-inputs"):
    if i["properties"].get("application.process.id") == pid:
        print(names.get(i["sink"], ""))
        break
PY
}
routing_on() { [[ "$(default_sink)" == "$TAP_PREFIX"* ]] && [ "$(sink_of_pid "$player_pid")" = "$(default_sink)" ]; }
routing_off() { [ "$(default_sink)" = speakers ] && [ -z "$(tap_sinks)" ]; }
player_playing() { [ -n "$(sink_of_pid "$player_pid")" ]; }
player_back() { routing_off && [ "$(sink_of_pid "$player_pid")" = speakers ]; }

# Another program playing all along: silence, forever.
start_player() {
  start_bg player pacat --playback --raw --format=float32le --rate=48000 --channels=2 /dev/zero
  player_pid=$last_pid
  wait_until 20 "the other program's stream" player_playing
}
start_player
[ "$(sink_of_pid "$player_pid")" = speakers ] || die "the other program does not play on the speakers"

start_xvfb
"${XWINDOW[@]}" prepare || die "could not prepare the X server"

start_app() {
  # On PipeWire this is the PulseAudio layer's test: the native server stays
  # hidden from the application, as where PipeWire's library is missing.
  PIPEWIRE_REMOTE=/nonexistent/auralith-no-native-server start_bg "app$1" "$app"
  app_pid=$last_pid
  read -r app_window _ < <(timeout 90 "${XWINDOW[@]}" wait "$title" --timeout 60 --pid "$app_pid") ||
    die "no window titled '$title' appeared"
}
quit_app() {
  "${XWINDOW[@]}" close "$app_window" || die "could not ask the window to close"
  wait_for_exit "$app_pid" 30 || die "the application did not quit within 30 s of being asked to close"
  local status=0
  wait "$app_pid" || status=$?
  [ "$status" -eq 0 ] || die "the application exited with status $status"
}

# 1. Connected automatically at start: the capture sink is the default and
#    holds the other program; the application plays on the headphones.
start_app 1
wait_until 30 "routing" routing_on
tap="$(default_sink)"
[ "$(sink_of_pid "$app_pid")" = headphones ] || die "the application's own stream is not on the headphones"
sinks | grep -qx headphones || die "the headphones are gone"
log "routing through $tap"

# 2. A program plays a signal; what reaches the headphones is recorded. The
#    room loads when routing prepares the processor and then fades in: the
#    signal starts after a second of silence. It ends with more silence than
#    the expected output does, so the recording, stopped when the player is
#    done, holds all of the expected output.
"${AUDIOCHECK[@]}" signal "$test_tmp/plain.wav" --seconds 5 --rate 48000 --channels 2
sox "$test_tmp/plain.wav" "$test_tmp/played.wav" pad 1 1.5
sox "$test_tmp/plain.wav" "$test_tmp/signal.wav" pad 1 0.5
render_offline "$fixture" "$test_tmp/signal.wav" "$test_tmp/rendered.wav" --block 2048
wav_frames() { soxi -s "$1"; }
# The recorder writes as it goes: 8 bytes a frame after the header.
recorded_at_least() { [ "$(stat -c %s "$test_tmp/recorded.wav" 2>/dev/null || echo 0)" -ge $((44 + 8 * $1)) ]; }
expect_room_on_headphones() {
  start_bg recorder parec --device=headphones.monitor --format=float32le --rate=48000 --channels=2 \
    --file-format=wav "$test_tmp/recorded.wav"
  recorder_pid=$last_pid
  timeout 30 paplay "$test_tmp/played.wav" || die "paplay failed"
  # A server may let the player go before all of it is heard: the recording
  # goes on until it holds the played signal and a second more.
  wait_until 30 "the recording of the whole signal" recorded_at_least "$(($(wav_frames "$test_tmp/played.wav") + 48000))"
  kill -INT "$recorder_pid"
  wait_for_exit "$recorder_pid" 10 || die "the recorder did not stop"
  [ "$(sink_of_pid "$app_pid")" = headphones ] || die "the application's own stream was moved"

  # Every tenth of a second of the signal must be the rendering, sample for
  # sample; one stretch may not be: a machine whose processors the host takes
  # away for a tenth of a second stalls the sound server and the application
  # together, and the lead that absorbs such stalls is taken on at the first.
  "${AUDIOCHECK[@]}" gaps "$test_tmp/rendered.wav" "$test_tmp/recorded.wav" --settle 0.5 --max-delay 192000 --max-gaps 1 ||
    die "what reached the headphones is not the signal rendered through the room"
  "${AUDIOCHECK[@]}" differs "$test_tmp/signal.wav" "$test_tmp/recorded.wav" --settle 0.5 --max-delay 192000 ||
    die "what reached the headphones is the signal itself, not a room"
}
expect_room_on_headphones

# 3. Quitting gives everything back.
quit_app
routing_off || die "after quitting the default sink is $(default_sink) and capture sinks remain: $(tap_sinks)"
[ "$(sink_of_pid "$player_pid")" = speakers ] || die "the other program did not go back to the speakers"
log "quit: everything back where it was"

# 4. Killed while routing: its guard gives everything back at once; started
#    again, it routes again.
start_app 2
wait_until 30 "routing" routing_on
kill -KILL "$app_pid"
within_ms 1000 "the other program back on the speakers after the kill" player_back
wait "$app_pid" 2>/dev/null || true
log "killed: everything back where it was"

# 5. The headphones unplugged while routing: everything plays on the speakers
#    within a second. Plugged in again, they wait for the user's Connect.
start_app 3
wait_until 30 "routing again" routing_on
headphones_module="$(pactl --format=json list sinks | "$PYTHON3" -c '
import json, sys
print(next(s["owner_module"] for s in json.load(sys.stdin) if s["name"] == "headphones"))')"
pactl unload-module "$headphones_module"
within_ms 1000 "the other program back on the speakers after the unplugging" player_back
load_null_sink headphones 2 48000
kill -0 "$app_pid" 2>/dev/null || die "the application died with its device"
quit_app
player_back || die "after the third quit the default sink is $(default_sink) and capture sinks remain: $(tap_sinks)"

# 6. The server restarted while routing: every program's connection breaks;
#    once the server is back the application routes again by itself, and what
#    reaches the headphones is the room as before.
start_app 4
wait_until 30 "routing" routing_on
restart_sound_service
start_player
wait_until 20 "routing after the server's restart" routing_on
log "routing again after the server's restart"
expect_room_on_headphones
quit_app
# The server chose its default afresh; the program plays on it again.
[ -z "$(tap_sinks)" ] && [ "$(sink_of_pid "$player_pid")" = "$(default_sink)" ] ||
  die "after the last quit capture sinks remain ($(tap_sinks)) or the other program is not on the default $(default_sink)"

log "PASS"
