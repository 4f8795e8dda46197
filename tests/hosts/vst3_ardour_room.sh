#!/usr/bin/env bash
# Runs the built VST3 plug-in on a track of a headless Ardour 7 session in a
# home whose state selects a space, and checks that what comes out of the
# plug-in's track is the room the product renders offline from what went into
# it, in the same home, and not that input.
#   vst3_ardour_room.sh <VST3 bundle> <plug-in name> <auralith_host_fixture>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

bundle="$(realpath "${1:?VST3 bundle}")"
name="${2:?plug-in name as the host lists it}"
fixture="$(realpath "${3:?fixture tool}")"

make_test_home
make_room_home "$fixture"
record_in_ardour "$bundle" "$name" 4
render_offline "$fixture" "$test_tmp/ref.wav" "$test_tmp/rendered.wav"

# The plug-in plays from the moment it is inserted, well before the
# recording; the offline rendering fades the room in over its first 0.2 s and
# the room rings for less than 0.1 s, so the two agree from half a second on.
# Should the load in Ardour be late, the agreement may start later, but must
# last 3 s.
"${AUDIOCHECK[@]}" match "$test_tmp/rendered.wav" "$test_tmp/fx.wav" --settle 0.5 --min-match 3 ||
  die "the plug-in's output in Ardour is not the room rendered offline"
"${AUDIOCHECK[@]}" differs "$test_tmp/ref.wav" "$test_tmp/fx.wav" --settle 0.5 ||
  die "the plug-in's output in Ardour is its input, not a room"
log "PASS"
