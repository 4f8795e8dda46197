#!/usr/bin/env bash
# The standalone application as a node of PipeWire's own graph, on PipeWire,
# its session manager and its PulseAudio service of the test's own, with null
# sinks for devices, at 512 frames. What reaches the chosen sink must be the
# played signal rendered through the room the home selects (the product's
# offline rendering), every tenth of a second of it:
#   - played by a program that names another device, started after someone
#     chose another default sink while the application routes;
#   - after the whole graph stalled for five seconds.
# Killed while routing, every program plays on a device again, as the server's
# own rules have it, and nothing of the application stays in the graph.
#   standalone_systemwide_pipewire.sh <standalone executable> <window title> <auralith_host_fixture>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

app="$(realpath "${1:?standalone executable}")"
title="${2:?window title}"
fixture="$(realpath "${3:?fixture tool}")"
[ -x "$app" ] || die "no executable at $app"
TAP_PREFIX="auralith_sink."
SIGNAL_SECONDS=30

make_test_home
make_room_home "$fixture"
without_audio_server

# The speakers are the default; the headphones are the device the user chose,
# to be connected at start, at the buffer size most desktops run.
start_sound_server pipewire speakers:2:48000 headphones:2:48000
cat >"$HOME/Music/MORVEK/Auralith 2/Settings/SystemWide.json" <<'JSON'
{
  "auto_connect": true,
  "buffer_size": 512,
  "tap_device_uid": "headphones"
}
JSON

tap_sinks() { sinks | grep "^$TAP_PREFIX" || true; }
# The default metadata, every subject.
graph_metadata() { pw-metadata 2>/dev/null || true; }
routing_on() { [[ "$(default_sink)" == "$TAP_PREFIX"* ]] && [ "$(sink_of_pid "$player_pid")" = "$(default_sink)" ]; }
player_playing() { [ -n "$(sink_of_pid "$player_pid")" ]; }
player_on_a_device() {
  local sink
  sink="$(sink_of_pid "$player_pid")"
  [ "$sink" = speakers ] || [ "$sink" = headphones ]
}

# Another program playing all along: silence, forever.
start_bg player pacat --playback --raw --format=float32le --rate=48000 --channels=2 /dev/zero
player_pid=$last_pid
wait_until 20 "the other program's stream" player_playing
[ "$(sink_of_pid "$player_pid")" = speakers ] || die "the other program does not play on the speakers"

start_xvfb
"${XWINDOW[@]}" prepare || die "could not prepare the X server"
start_app() {
  start_bg "app$1" "$app"
  app_pid=$last_pid
  read -r app_window _ < <(timeout 90 "${XWINDOW[@]}" wait "$title" --timeout 60 --pid "$app_pid") ||
    die "no window titled '$title' appeared"
}
start_app 1

# 1. Connected automatically at start: our node is the default and holds the
#    other program; the application's own output plays on the headphones.
wait_until 30 "routing" routing_on
tap="$(default_sink)"
wait_until 10 "the application's output on the headphones" eval '[ "$(sink_of_pid "$app_pid")" = headphones ]'
log "routing through $tap"

# The signal, its padded forms and the rendering every recording must hold.
# The room loads when routing prepares the processor and fades in: the signal
# starts after a second of silence, and ends with more silence than the
# expected output does, so the recording holds all of the expected output.
"${AUDIOCHECK[@]}" signal "$test_tmp/plain.wav" --seconds "$SIGNAL_SECONDS" --rate 48000 --channels 2
sox "$test_tmp/plain.wav" "$test_tmp/played.wav" pad 1 1.5
sox "$test_tmp/plain.wav" "$test_tmp/signal.wav" pad 1 0.5
render_offline "$fixture" "$test_tmp/signal.wav" "$test_tmp/rendered.wav" --block 512
played_frames="$(soxi -s "$test_tmp/played.wav")"
# The recorder writes as it goes: 8 bytes a frame after a header of at most
# a hundred.
recorded_at_least() { [ "$(stat -c %s "$test_tmp/recorded.wav" 2>/dev/null || echo 0)" -ge $((100 + 8 * $1)) ]; }

# Plays the signal with the given player arguments and holds what reached the
# headphones to the rendering, every tenth of a second. What our node received
# is recorded beside it: the player is a client of the PulseAudio service,
# which a busy machine can make drop a stretch before our node sees it, and a
# gap our output only carries on from its input is not counted; nor is one
# where the machine itself stopped (the stall watcher saw it), which no node
# of the graph plays through. One short gap of our own may be. Both recorders
# are nodes of the graph, so that they lose nothing of their own.
record_node() {
  start_bg "$1" pw-record --target "$2" -P '{ stream.capture.sink = true }' --latency 512 \
    --format f32 --rate 48000 --channels 2 "$3"
}
expect_room_on_headphones() {
  rm -f "$test_tmp/recorded.wav" "$test_tmp/received.wav"
  start_stall_watch
  record_node recorder headphones "$test_tmp/recorded.wav"
  local recorder_pid=$last_pid
  record_node receiver "$tap" "$test_tmp/received.wav"
  local receiver_pid=$last_pid
  # The player asks for the 2 s of buffer PulseAudio gives it unasked
  # (PipeWire's service gives 200 ms): a player late on a busy machine is not
  # what is tested.
  timeout $((SIGNAL_SECONDS + 30)) paplay --latency-msec=2000 "$@" "$test_tmp/played.wav" || die "paplay failed"
  wait_until 30 "the recording of the whole signal" recorded_at_least "$((played_frames + 48000))"
  kill -INT "$recorder_pid" "$receiver_pid"
  wait_for_exit "$recorder_pid" 10 || die "the recorder did not stop"
  wait_for_exit "$receiver_pid" 10 || die "the recorder of our node's input did not stop"
  [ "$(sink_of_pid "$app_pid")" = headphones ] || die "the application's own output was moved"
  stop_stall_watch
  "${AUDIOCHECK[@]}" gaps "$test_tmp/rendered.wav" "$test_tmp/recorded.wav" --settle 0.5 --max-delay 192000 --max-gaps 1 \
    "${machine_stall_args[@]}" --upstream "$test_tmp/signal.wav" "$test_tmp/received.wav" ||
    die "what reached the headphones is not the signal rendered through the room"
  "${AUDIOCHECK[@]}" differs "$test_tmp/signal.wav" "$test_tmp/recorded.wav" --settle 0.5 --max-delay 192000 ||
    die "what reached the headphones is the signal itself, not a room"
}

# 2. Someone chooses the speakers as the default while we route: we stay the
#    default. A program started after that, naming the speakers itself, is
#    processed all the same.
pactl set-default-sink speakers
# (Who set the default last is in the graph's metadata: shown if it is not us.)
for _ in $(seq 50); do [ "$(default_sink)" = "$tap" ] && break; sleep 0.2; done
[ "$(default_sink)" = "$tap" ] ||
  die "our node not the default again within 10 s but $(default_sink); the metadata: $(graph_metadata | tr '\n' ' ')"
expect_room_on_headphones --device=speakers
log "a program naming another device, started after the default changed: processed"

# 3. The whole graph stalls for five seconds (the server stopped, every
#    connection kept): routing goes on afterwards, through the room as before.
pipewire_pid="$(pgrep -x pipewire -P $$)" || die "no PipeWire server of this test's own"
kill -STOP "$pipewire_pid"
sleep 5
kill -CONT "$pipewire_pid"
wait_until 10 "routing after the stall" routing_on
[ "$(default_sink)" = "$tap" ] || die "after the stall the default is $(default_sink)"
expect_room_on_headphones
log "after a five-second stall: processed"

# 4. Killed while routing: the server takes our nodes away with the
#    connection and plays every program on a device again; nothing of ours
#    stays but the record the next start uses to restore the default.
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
wait_until 10 "the other program on a device after the kill" player_on_a_device
[ -z "$(tap_sinks)" ] || die "our node outlived the application: $(tap_sinks)"
[[ "$(default_sink)" != "$TAP_PREFIX"* ]] || die "the default is still our node"
log "killed: the other program plays on $(sink_of_pid "$player_pid")"

# Started again, it restores the default the killed one stood in for, routes,
# and on a clean quit leaves nothing behind.
start_app 2
wait_until 30 "routing again" routing_on
"${XWINDOW[@]}" close "$app_window" || die "could not ask the window to close"
wait_for_exit "$app_pid" 30 || die "the application did not quit within 30 s of being asked to close"
wait "$app_pid" || die "the application did not exit cleanly"
wait_until 10 "the speakers the default again" eval '[ "$(default_sink)" = speakers ]'
wait_until 10 "the other program back on the speakers" eval '[ "$(sink_of_pid "$player_pid")" = speakers ]'
[ -z "$(tap_sinks)" ] || die "capture sinks remain: $(tap_sinks)"
metadata="$(graph_metadata)"
if grep -q "auralith\|target.object" <<<"$metadata"; then die "the metadata keeps something of ours: $metadata"; fi

log "PASS"
