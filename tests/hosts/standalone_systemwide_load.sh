#!/usr/bin/env bash
# Run by hand, not by CTest (it takes minutes and every core): the standalone
# application routes a long signal on a sound server of the script's own while
# every core of the machine runs a busy loop, and the script counts the gaps
# (dropped, repeated or silent stretches) in what reached the device against
# the product's offline rendering of the same signal.
#   standalone_systemwide_load.sh <standalone executable> <window title> <auralith_host_fixture>
#                                 [pulseaudio|pipewire] [seconds] [buffer frames]
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

app="$(realpath "${1:?standalone executable}")"
title="${2:?window title}"
fixture="$(realpath "${3:?fixture tool}")"
server_kind="${4:-pulseaudio}"
seconds="${5:-150}"
buffer="${6:-512}"
# The capture sink: the PulseAudio layer's null sink, or on PipeWire the
# graph node's virtual sink.
TAP_PREFIX="auralith_"

make_test_home
make_room_home "$fixture"
without_audio_server
start_sound_server "$server_kind" speakers:2:48000 headphones:2:48000
cat >"$HOME/Music/MORVEK/Auralith 2/Settings/SystemWide.json" <<JSON
{
  "auto_connect": true,
  "buffer_size": $buffer,
  "tap_device_uid": "headphones"
}
JSON

# The signal and its rendering, before the machine is made busy.
"${AUDIOCHECK[@]}" signal "$test_tmp/plain.wav" --seconds "$seconds" --rate 48000 --channels 2
sox "$test_tmp/plain.wav" "$test_tmp/played.wav" pad 1 1.5
sox "$test_tmp/plain.wav" "$test_tmp/signal.wav" pad 1 0.5
render_offline "$fixture" "$test_tmp/signal.wav" "$test_tmp/rendered.wav" --block "$buffer"

start_xvfb
start_app_window "$title" 100 100 "$app"
routing_on() { [[ "$(pactl get-default-sink)" == "$TAP_PREFIX"* ]]; }
wait_until 30 "routing" routing_on

for _ in $(seq "$(nproc)"); do
  yes >/dev/null &
  started_pids+=("$!")
done
log "$(nproc) busy loops running; playing $seconds s at $buffer frames on $server_kind"

start_bg recorder parec --device=headphones.monitor --format=float32le --rate=48000 --channels=2 \
  --file-format=wav "$test_tmp/recorded.wav"
recorder_pid=$last_pid
timeout $((seconds + 60)) paplay "$test_tmp/played.wav" || die "paplay failed"
wanted=$((44 + 8 * ($(soxi -s "$test_tmp/played.wav") + 48000)))
whole_recording() { [ "$(stat -c %s "$test_tmp/recorded.wav")" -ge "$wanted" ]; }
wait_until 30 "the recording of the whole signal" whole_recording
kill -INT "$recorder_pid"
wait_for_exit "$recorder_pid" 10 || die "the recorder did not stop"
log "load: $(cut -d' ' -f1-3 /proc/loadavg)"

"${AUDIOCHECK[@]}" gaps "$test_tmp/rendered.wav" "$test_tmp/recorded.wav" --settle 0.5 --max-delay 192000 \
  --max-gaps "${MAX_GAPS:-0}"
log "PASS"
