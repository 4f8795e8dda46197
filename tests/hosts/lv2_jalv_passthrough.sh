#!/usr/bin/env bash
# Runs the built LV2 plug-in in jalv on a private JACK server (dummy backend),
# plays a test signal through it and checks that the output is the input,
# sample for sample.
#   lv2_jalv_passthrough.sh <LV2 bundle folder> <plug-in URI>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

bundle="$(realpath "${1:?LV2 bundle folder}")"
uri="${2:?plug-in URI}"
[ -f "$bundle/manifest.ttl" ] || die "no LV2 bundle at $bundle"

make_test_home
# Only our bundle is visible to jalv: a link to it stands alone on LV2_PATH.
mkdir -p "$test_tmp/lv2"
ln -s "$bundle" "$test_tmp/lv2/$(basename "$bundle")"
export LV2_PATH="$test_tmp/lv2"

start_jackd 48000 1024

# jalv quits when its console input ends: hold a pipe open for it and close it
# to ask jalv to leave.
mkfifo "$test_tmp/jalv.in"
exec 3<>"$test_tmp/jalv.in"
jalv -x -n auralith_fx "$uri" <"$test_tmp/jalv.in" >"$test_tmp/jalv.log" 2>&1 3>&- &
jalv_pid=$!
started_pids+=("$jalv_pid")

wait_for_ports "$jalv_pid" 30 auralith_fx:audio_in_1 auralith_fx:audio_in_2 \
  auralith_fx:audio_out_1 auralith_fx:audio_out_2

"${AUDIOCHECK[@]}" signal "$test_tmp/signal.wav" --seconds 2 --rate 48000 --channels 2
log "playing the signal through jalv"
timeout 60 "${AUDIOCHECK[@]}" playrec --input "$test_tmp/signal.wav" --output "$test_tmp/recorded.wav" \
  --play-to auralith_fx:audio_in_1 --play-to auralith_fx:audio_in_2 \
  --record auralith_fx:audio_out_1 --record auralith_fx:audio_out_2 \
  --wait 30 || die "playing through jalv failed"
kill -0 "$jalv_pid" 2>/dev/null || die "jalv exited during the run"

"${AUDIOCHECK[@]}" compare "$test_tmp/signal.wav" "$test_tmp/recorded.wav" --expect-delay 0 ||
  die "the plug-in's output is not its input"

# A clean exit: jalv leaves when its input closes.
exec 3>&-
wait_for_exit "$jalv_pid" 20 || die "jalv did not quit within 20 s of its input closing"
wait "$jalv_pid" || die "jalv exited with status $?"
log "PASS"
