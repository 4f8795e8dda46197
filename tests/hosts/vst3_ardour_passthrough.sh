#!/usr/bin/env bash
# Runs the built VST3 plug-in on a track of a headless Ardour 7 session on a
# private JACK server (dummy backend), plays a test signal through the track
# and checks that the output is the input, sample for sample.
#   vst3_ardour_passthrough.sh <VST3 bundle> <plug-in name>
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

bundle="$(realpath "${1:?VST3 bundle}")"
name="${2:?plug-in name as the host lists it}"
[ -d "$bundle/Contents" ] || die "no VST3 bundle at $bundle"

make_test_home
# Ardour looks for VST3 bundles in ~/.vst3 among others; our HOME is the test's.
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/$(basename "$bundle")"

# Headless Ardour only reads its plug-in cache; its scanner writes the entry.
# That the scanner loads the module and finds the plug-in is a check of its own.
log "scanning the VST3 bundle"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -v "$HOME/.vst3/$(basename "$bundle")" \
  >"$test_tmp/scanner.log" 2>&1 || die "ardour-vst3-scanner failed on the bundle"
grep -qF "Found Plugin: $name" "$test_tmp/scanner.log" || die "ardour-vst3-scanner did not find '$name'"

start_jackd 48000 1024

ready="$test_tmp/ready" done_file="$test_tmp/done"
start_bg ardour ardour7-lua "$HOSTS_DIR/ardour_passthrough.lua" "$test_tmp/session" "$name" VST3 \
  "$ready" "$done_file" 180
ardour_pid=$last_pid
# Ardour leaves its session when the done file appears; on a failure too.
# shellcheck disable=SC2016 # expanded when the hook runs
cleanup_hooks+=('touch "$done_file"; wait_for_exit "$ardour_pid" 30 || true')

deadline=$((SECONDS + 60))
until [ -f "$ready" ]; do
  kill -0 "$ardour_pid" 2>/dev/null || die "Ardour exited before its session was ready"
  [ "$SECONDS" -lt "$deadline" ] || die "Ardour's session was not ready within 60 s"
  sleep 0.2
done

# The ready file names the track's ports without Ardour's JACK client name.
mapfile -t inputs < <(sed -n 's/^in //p' "$ready")
mapfile -t outputs < <(sed -n 's/^out //p' "$ready")
full_name() {
  local port
  port="$(jack_lsp | grep -F ":$1" | sed -n 1p || true)"
  [ -n "$port" ] || die "no JACK port ends in ':$1'"
  echo "$port"
}
args=()
for p in "${inputs[@]}"; do args+=(--play-to "$(full_name "$p")"); done
for p in "${outputs[@]}"; do args+=(--record "$(full_name "$p")"); done
[ ${#args[@]} -eq 8 ] || die "expected two inputs and two outputs, got: ${args[*]}"

"${AUDIOCHECK[@]}" signal "$test_tmp/signal.wav" --seconds 2 --rate 48000 --channels 2
log "playing the signal through the Ardour track"
# Ardour moves its input monitoring by a few frames once new connections reach
# it; two seconds of silence first let that happen before the signal starts.
timeout 60 "${AUDIOCHECK[@]}" playrec --input "$test_tmp/signal.wav" --output "$test_tmp/recorded.wav" \
  "${args[@]}" --settle 2 --wait 30 || die "playing through Ardour failed"

# Ardour's own path delays the signal by a few frames even with no plug-in on
# the track (the plug-in itself reports no latency, checked in the script), so
# any constant delay up to one period is allowed here.
"${AUDIOCHECK[@]}" compare "$test_tmp/signal.wav" "$test_tmp/recorded.wav" --max-delay 1024 ||
  die "the plug-in's output in Ardour is not its input"

touch "$done_file"
wait_for_exit "$ardour_pid" 30 || die "Ardour did not quit within 30 s"
wait "$ardour_pid" || die "Ardour's script failed (status $?)"
grep -q "^closed$" "$test_tmp/ardour.log" || die "Ardour did not close the session"
log "PASS"
