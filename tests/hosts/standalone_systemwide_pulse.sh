#!/usr/bin/env bash
# The standalone application processes what every other program plays, on a
# sound server of the test's own (PulseAudio, or PipeWire with its PulseAudio
# service) with null sinks for devices, at 512 frames (see BUFFER). What reaches the chosen
# sink must be the other program's signal rendered through the room the home
# selects (the product's offline rendering), every tenth of a second of it,
# whatever the desktop does meanwhile: a program that starts after the user
# chose another default sink, a program that names a device, the server
# stopped for five seconds. The application's own stream is never moved and
# never doubled. When it quits, the default sink and every other program's
# stream are back where they were; killed (also after its guard was killed),
# or its device unplugged, everything plays on its own device again within a
# second; the server restarted, it routes again once the server is back,
# through the room as before.
#   standalone_systemwide_pulse.sh <standalone executable> <window title> <auralith_host_fixture> [pulseaudio|pipewire]
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

app="$(realpath "${1:?standalone executable}")"
title="${2:?window title}"
fixture="$(realpath "${3:?fixture tool}")"
server_kind="${4:-pulseaudio}"
[ -x "$app" ] || die "no executable at $app"
TAP_PREFIX="auralith_tap."
# On PulseAudio at the default buffer size with a long signal. PipeWire's
# PulseAudio service delivers the capture in its graph's quanta, which this
# path (PipeWire's own graph node is the engine there) follows less closely:
# it is held to the larger buffer and a shorter signal.
if [ "$server_kind" = pipewire ]; then
  BUFFER=2048 LONG_SECONDS=10
else
  BUFFER=512 LONG_SECONDS=30
fi

make_test_home
make_room_home "$fixture"
without_audio_server

# The speakers are the default; the headphones are the device the user chose,
# to be connected at start.
start_sound_server "$server_kind" speakers:2:48000 headphones:2:48000
cat >"$HOME/Music/MORVEK/Auralith 2/Settings/SystemWide.json" <<JSON
{
  "auto_connect": true,
  "buffer_size": $BUFFER,
  "tap_device_uid": "headphones"
}
JSON

sinks() { pactl list sinks short | cut -f2; }
default_sink() { pactl get-default-sink; }
tap_sinks() { sinks | grep "^$TAP_PREFIX" || true; }
# The sinks a process's streams play into, one a line, in the server's order.
sinks_of_pid() {
  "$PYTHON3" - "$1" <<'PY'
import json, subprocess, sys
pid = sys.argv[1]
run = lambda *a: json.loads(subprocess.check_output(["pactl", "--format=json", *a]))
names = {s["index"]: s["name"] for s in run("list", "sinks")}
for i in run("list", "sink-inputs"):
    if i["properties"].get("application.process.id") == pid:
        print(names.get(i["sink"], ""))
PY
}
sink_of_pid() { sinks_of_pid "$1" | head -n 1; }
in_tap() { [[ "$(sink_of_pid "$1")" == "$TAP_PREFIX"* ]]; }
routing_on() { [[ "$(default_sink)" == "$TAP_PREFIX"* ]] && in_tap "$player_pid"; }
routing_off() { [ "$(default_sink)" = speakers ] && [ -z "$(tap_sinks)" ]; }
player_playing() { [ -n "$(sink_of_pid "$player_pid")" ]; }
player_back() { routing_off && [ "$(sink_of_pid "$player_pid")" = speakers ]; }
# The application plays one stream, on the headphones, and nothing else.
app_plays_once() { [ "$(sinks_of_pid "$app_pid")" = headphones ]; }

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
# The application's guard process: a child of its own (never another's).
guard_of_app() { pgrep -P "$app_pid" -x auralith-audio- || true; }

# The signals a program plays, and what must reach the headphones: the room
# loads when routing prepares the processor and then fades in, so the signal
# starts after a second of silence; it ends with more silence than the
# expected output does, so the recording, stopped when the player is done,
# holds all of the expected output.
# make_signal <name> <seconds> [<seconds of silence before>]
make_signal() {
  local name="$1" seconds="$2" before="${3:-1}"
  "${AUDIOCHECK[@]}" signal "$test_tmp/$name-plain.wav" --seconds "$seconds" --rate 48000 --channels 2
  sox "$test_tmp/$name-plain.wav" "$test_tmp/$name-played.wav" pad "$before" 1.5
  sox "$test_tmp/$name-plain.wav" "$test_tmp/$name-signal.wav" pad "$before" 0.5
  render_offline "$fixture" "$test_tmp/$name-signal.wav" "$test_tmp/$name-rendered.wav" --block "$BUFFER"
}
# A program that starts on another sink than the capture sink (it names a
# device, or the default is another) plays there until it is moved, which a
# busy server may take a while to do: the long signal starts after 3 s.
make_signal long "$LONG_SECONDS" 3
make_signal short 5

wav_frames() { soxi -s "$1"; }
# The recorder writes as it goes: 8 bytes a frame after the header.
recorded_at_least() { [ "$(stat -c %s "$test_tmp/recorded.wav" 2>/dev/null || echo 0)" -ge $((44 + 8 * $1)) ]; }
# expect_room_on_headphones <signal> [paplay option...]: another program plays
# the signal (with the options given) while the headphones are recorded.
expect_room_on_headphones() {
  local name="$1"
  shift
  rm -f "$test_tmp/recorded.wav"
  start_stall_watch
  start_bg recorder parec --device=headphones.monitor --format=float32le --rate=48000 --channels=2 \
    --file-format=wav "$test_tmp/recorded.wav"
  recorder_pid=$last_pid
  # The player asks for the 2 s of buffer PulseAudio gives it unasked
  # (PipeWire's service gives 200 ms): a player late on a busy machine is not
  # what is tested.
  start_bg signal paplay --latency-msec=2000 "$@" "$test_tmp/$name-played.wav"
  signal_pid=$last_pid
  local started_at
  started_at="$(date +%s.%N)"
  # Wherever it starts, it is soon in the capture sink.
  wait_until 10 "the signal's program in the capture sink" in_tap "$signal_pid"
  log "the signal's program is in the capture sink $(awk "BEGIN { printf \"%.2f\", $(date +%s.%N) - $started_at }") s after it started"
  wait_for_exit "$signal_pid" 90 || die "paplay did not end"
  wait "$signal_pid" || die "paplay failed"
  # A server may let the player go before all of it is heard: the recording
  # goes on until it holds the played signal and a second more.
  wait_until 30 "the recording of the whole signal" recorded_at_least "$(($(wav_frames "$test_tmp/$name-played.wav") + 48000))"
  kill -INT "$recorder_pid"
  wait_for_exit "$recorder_pid" 10 || die "the recorder did not stop"
  app_plays_once || die "the application plays on $(sinks_of_pid "$app_pid" | tr '\n' ' ')rather than once on the headphones"

  # Every tenth of a second of the signal must be the rendering, sample for
  # sample (the silence before it is not looked at); one short stretch may not be: a machine whose processors the host
  # takes away for a moment stalls the sound server and the application
  # together, and the lead that absorbs such stalls is taken on at the first.
  # It may be longer by as long as the machine was seen to stop meanwhile, and
  # a gap where the machine itself stopped is not counted.
  stop_stall_watch
  "${AUDIOCHECK[@]}" gaps "$test_tmp/$name-rendered.wav" "$test_tmp/recorded.wav" --settle 0.5 --max-delay 192000 --max-gaps 1 \
    "${machine_stall_args[@]}" ||
    die "what reached the headphones is not the signal rendered through the room"
  "${AUDIOCHECK[@]}" differs "$test_tmp/$name-signal.wav" "$test_tmp/recorded.wav" --settle 0.5 --max-delay 192000 ||
    die "what reached the headphones is the signal itself, not a room"
}

# 1. Connected automatically at start: the capture sink is the default and
#    holds the other program; the application plays on the headphones.
start_app 1
wait_until 30 "routing" routing_on
tap="$(default_sink)"
app_plays_once || die "the application's own stream is not once on the headphones"
log "routing through $tap"

# 2. The user chooses the speakers as the default: a program started then
#    plays on them, and is processed.
pactl set-default-sink speakers
expect_room_on_headphones long
log "a program started after the default changed is processed"

# 3. The server stops for five seconds: routing goes on by itself, and
#    leaves no stream of ours behind; a program that names a device is
#    processed.
kill -STOP "$pulse_pid"
sleep 5
kill -CONT "$pulse_pid"
wait_until 30 "routing after the server's stall" in_tap "$player_pid"
wait_until 30 "one stream of the application's" app_plays_once
if [ "$server_kind" = pipewire ]; then
  # What this path plays just after PipeWire's PulseAudio service was stopped
  # is the test of PipeWire's own graph node (the engine there): here only
  # where the streams play.
  start_bg named pacat --playback --raw --format=float32le --rate=48000 --channels=2 --device=speakers /dev/zero
  wait_until 10 "the program that names a device in the capture sink" in_tap "$last_pid"
else
  expect_room_on_headphones long --device=speakers
fi
log "routing went on after the server's stall; a program that names a device is processed"

# 4. Quitting gives everything back; the default is the one the user chose.
quit_app
routing_off || die "after quitting the default sink is $(default_sink) and capture sinks remain: $(tap_sinks)"
[ "$(sink_of_pid "$player_pid")" = speakers ] || die "the other program did not go back to the speakers"
log "quit: everything back where it was"

# 5. Killed while routing: its guard gives everything back at once; started
#    again, it routes again.
start_app 2
wait_until 30 "routing" routing_on
kill -KILL "$app_pid"
within_ms 1000 "the other program back on the speakers after the kill" player_back
wait "$app_pid" 2>/dev/null || true
log "killed: everything back where it was"

# 6. Its guard killed, then itself: the dead guard is reaped, a new one takes
#    over (at once, or with the next record: a program that starts) and gives
#    everything back.
start_app 3
wait_until 30 "routing" routing_on
has_guard() { [ -n "$(guard_of_app)" ]; }
wait_until 10 "the application's guard" has_guard
first_guard="$(guard_of_app)"
kill -KILL "$first_guard"
start_bg late_player pacat --playback --raw --format=float32le --rate=48000 --channels=2 /dev/zero
late_player_pid=$last_pid
wait_until 10 "the late program in the capture sink" in_tap "$late_player_pid"
new_guard() { local g; g="$(guard_of_app)"; [ -n "$g" ] && [ "$g" != "$first_guard" ]; }
wait_until 10 "a new guard" new_guard
[ "$(ps -o stat= -p "$first_guard" 2>/dev/null | cut -c1)" != Z ] || die "the killed guard is left a zombie"
kill -KILL "$app_pid"
within_ms 1000 "the other program back on the speakers after the guard and the application were killed" player_back
[ "$(sink_of_pid "$late_player_pid")" = speakers ] || die "the late program is not back on the speakers"
wait "$app_pid" 2>/dev/null || true
log "guard killed, then the application: everything back where it was"

# 7. The headphones unplugged while routing: everything plays on the speakers
#    within a second. Plugged in again, they wait for the user's Connect.
start_app 4
wait_until 30 "routing again" routing_on
headphones_module="$(pactl --format=json list sinks | "$PYTHON3" -c '
import json, sys
print(next(s["owner_module"] for s in json.load(sys.stdin) if s["name"] == "headphones"))')"
pactl unload-module "$headphones_module"
within_ms 1000 "the other program back on the speakers after the unplugging" player_back
load_null_sink headphones 2 48000
kill -0 "$app_pid" 2>/dev/null || die "the application died with its device"
quit_app
player_back || die "after the fourth quit the default sink is $(default_sink) and capture sinks remain: $(tap_sinks)"

# 8. The server restarted while routing: every program's connection breaks;
#    once the server is back the application routes again by itself, and what
#    reaches the headphones is the room as before.
start_app 5
wait_until 30 "routing" routing_on
restart_sound_service
start_player
wait_until 20 "routing after the server's restart" routing_on
log "routing again after the server's restart"
expect_room_on_headphones short
quit_app
# The server chose its default afresh; the program plays on it again.
[ -z "$(tap_sinks)" ] && [ "$(sink_of_pid "$player_pid")" = "$(default_sink)" ] ||
  die "after the last quit capture sinks remain ($(tap_sinks)) or the other program is not on the default $(default_sink)"

log "PASS"
