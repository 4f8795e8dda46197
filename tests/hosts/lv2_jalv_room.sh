#!/usr/bin/env bash
# Runs the built LV2 plug-in in jalv on a private JACK server (dummy backend)
# in a home whose state selects a space, plays a test signal through it and
# checks that, once the room has loaded, the output is the room the product
# renders offline from the same signal in the same home, and not the input.
#   lv2_jalv_room.sh <LV2 bundle folder> <plug-in URI> <auralith_host_fixture>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

bundle="$(realpath "${1:?LV2 bundle folder}")"
uri="${2:?plug-in URI}"
fixture="$(realpath "${3:?fixture tool}")"

make_test_home
make_room_home "$fixture"
start_jackd 48000 1024
start_jalv "$bundle" "$uri"

# The room loads on its own thread once jalv activates the plug-in, and fades
# in over 0.2 s: a second of silence before the signal leaves it time to. The
# offline rendering fades in from its start too, and the room rings for less
# than 0.1 s: from half a second into the signal both are the room's steady
# output. That the host agrees from there on is what is checked; should the
# load be late, the agreement may start later, but must last 2.5 s.
"${AUDIOCHECK[@]}" signal "$test_tmp/signal.wav" --seconds 4 --rate 48000 --channels 2
play_through_jalv "$test_tmp/signal.wav" "$test_tmp/recorded.wav" --settle 1
render_offline "$fixture" "$test_tmp/signal.wav" "$test_tmp/rendered.wav"

"${AUDIOCHECK[@]}" match "$test_tmp/rendered.wav" "$test_tmp/recorded.wav" --settle 0.5 --min-match 2.5 ||
  die "the plug-in's output in jalv is not the room rendered offline"
"${AUDIOCHECK[@]}" differs "$test_tmp/signal.wav" "$test_tmp/recorded.wav" --settle 0.5 ||
  die "the plug-in's output in jalv is its input, not a room"

quit_jalv
log "PASS"
