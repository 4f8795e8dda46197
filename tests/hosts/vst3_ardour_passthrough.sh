#!/usr/bin/env bash
# Runs the built VST3 plug-in on a track of a headless Ardour 7 session and
# checks that what comes out of the track is, sample for sample, what comes
# out of an identical track without the plug-in fed the same test signal.
#   vst3_ardour_passthrough.sh <VST3 bundle> <plug-in name>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

bundle="$(realpath "${1:?VST3 bundle}")"
name="${2:?plug-in name as the host lists it}"

make_test_home
record_in_ardour "$bundle" "$name" 3
"${AUDIOCHECK[@]}" compare "$test_tmp/ref.wav" "$test_tmp/fx.wav" --expect-delay 0 ||
  die "the plug-in's output in Ardour is not its input"
log "PASS"
