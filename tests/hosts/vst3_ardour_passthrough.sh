#!/usr/bin/env bash
# Runs the built VST3 plug-in on a track of a headless Ardour 7 session and
# checks that what comes out of the track is, sample for sample, what comes
# out of an identical track without the plug-in fed the same test signal.
#   vst3_ardour_passthrough.sh <VST3 bundle> <plug-in name>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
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

# Ardour runs on its own dummy backend: no audio server to start.
log "recording through the plug-in in Ardour"
session="$test_tmp/session"
status=0
timeout 180 ardour7-lua "$HOSTS_DIR/ardour_passthrough.lua" "$session" "$name" VST3 3 \
  </dev/null >"$test_tmp/ardour.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || die "Ardour's session script failed (status $status)"
grep -qx "closed" "$test_tmp/ardour.log" || die "Ardour did not close the session"

take() {
  local files
  mapfile -t files < <(find "$session/interchange" -name "Take*_$1-*%$2.wav")
  [ ${#files[@]} -eq 1 ] || die "expected one recording of $1 ($2), found ${#files[@]}"
  echo "${files[0]}"
}
ref_l="$(take ref_rec L)" ref_r="$(take ref_rec R)"
fx_l="$(take fx_rec L)" fx_r="$(take fx_rec R)"
"${AUDIOCHECK[@]}" join "$test_tmp/ref.wav" "$ref_l" "$ref_r"
"${AUDIOCHECK[@]}" join "$test_tmp/fx.wav" "$fx_l" "$fx_r"
"${AUDIOCHECK[@]}" compare "$test_tmp/ref.wav" "$test_tmp/fx.wav" --expect-delay 0 ||
  die "the plug-in's output in Ardour is not its input"
log "PASS"
