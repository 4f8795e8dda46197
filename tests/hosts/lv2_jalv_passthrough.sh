#!/usr/bin/env bash
# Runs the built LV2 plug-in in jalv on a private JACK server (dummy backend),
# plays a test signal through it and checks that the output is the input,
# sample for sample.
#   lv2_jalv_passthrough.sh <LV2 bundle folder> <plug-in URI>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

bundle="$(realpath "${1:?LV2 bundle folder}")"
uri="${2:?plug-in URI}"

make_test_home
start_jackd 48000 1024
start_jalv "$bundle" "$uri"

"${AUDIOCHECK[@]}" signal "$test_tmp/signal.wav" --seconds 2 --rate 48000 --channels 2
play_through_jalv "$test_tmp/signal.wav" "$test_tmp/recorded.wav"

"${AUDIOCHECK[@]}" compare "$test_tmp/signal.wav" "$test_tmp/recorded.wav" --expect-delay 0 ||
  die "the plug-in's output is not its input"

quit_jalv
log "PASS"
