#!/usr/bin/env bash
# The meters panel of the standalone application as a user works it on a
# private X server: drag the volume knob up, switch safe headroom on, close the
# window. The state the application saves must hold the raised volume and the
# switch; screenshots of each step go to the build folder for review.
#   standalone_sound_panels.sh <standalone executable> <window title> <build folder>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

app="$(realpath "${1:?standalone executable}")"
title="${2:?window title}"
shots="$(realpath "${3:?build folder}")/ui-snapshots/standalone_sound_panels"
[ -x "$app" ] || die "no executable at $app"
CONVERT=/usr/bin/convert # /usr/local/bin may hold a different convert
mkdir -p "$shots"

make_test_home
# A returning user: no onboarding tour or privacy notice over the window.
settings="$HOME/Music/MORVEK/Auralith 2/Settings"
mkdir -p "$settings"
printf '{"onboard_shown": true, "privacy_popup_shown": true}\n' >"$settings/Settings.json"
without_audio_server

start_xvfb
start_app_window "$title" 1096 646 "$app"
# The editor fills the window's bottom (anything the wrapper adds sits above
# it). Its place is read again before every look and every action.
place_editor() {
  read_window_place || log "the window moved to ${x},${y}"
  ex=$((x + w - 1096))
  ey=$((y + h - 646))
}
place_editor
log "window $win at ${x},${y}, ${w}x${h}; editor at ${ex},${ey}"

shot() {
  xwd -root -silent | "$CONVERT" xwd:- -crop "1096x646+${ex}+${ey}" +repage "$shots/$1.png" || log "no screenshot $1"
}
# Waits until the meters panel is drawn and stays uncovered: its area holds
# more than one colour for a second and a half. A notice may come up over the
# window at start (this build reaches no backend): it is closed with its
# button, as a user does.
mean_of() { # width height x y, in the editor
  xwd -root -silent | "$CONVERT" xwd:- -crop "${1}x${2}+$((ex + $3))+$((ey + $4))" +repage -format "%[fx:${5:-mean}]" info:
}
deadline=$((SECONDS + 60))
settled=0
while [ "$settled" -lt 3 ]; do
  kill -0 "$app_pid" 2>/dev/null || die "the application exited while its window was open"
  [ "$SECONDS" -lt "$deadline" ] || { shot 0-blank; die "the meters panel did not show uncovered within 60 s"; }
  sleep 0.5
  place_editor
  # A notice's card is a plain dark area in the window's middle.
  card_mean="$(mean_of 280 40 408 115)"
  card_spread="$(mean_of 280 40 408 115 standard_deviation)"
  if awk -v m="$card_mean" -v s="$card_spread" 'BEGIN { exit !(m < 0.2 && s < 0.005) }'; then
    settled=0
    log "a notice covers the window: closing it"
    shot 0-notice
    xdotool mousemove $((ex + 548)) $((ey + 447)) sleep 0.2 click 1 sleep 1
  elif awk -v s="$(mean_of 272 216 0 392 standard_deviation)" 'BEGIN { exit !(s > 0.01) }'; then
    settled=$((settled + 1))
  else
    # A notice's grey veil flattens the panel: its button sits at (548, 447).
    settled=0
    log "a notice covers the window: closing it"
    shot 0-notice
    xdotool mousemove $((ex + 548)) $((ey + 447)) sleep 0.2 click 1 sleep 1
  fi
done
shot 1-opened

# The volume knob's centre (the 132 x 132 face at (60, 43) of the panel at (0, 392)):
# press, move up in small steps as a hand does, release.
place_editor
kx=$((ex + 126))
ky=$((ey + 501))
xdotool mousemove "$kx" "$ky" sleep 0.2 mousedown 1 sleep 0.2
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove "$kx" $((ky - 8 * step)) sleep 0.05
done
xdotool mouseup 1 sleep 0.3
shot 2-volume-raised

# The safe-headroom switch (34 x 18 at (169, 185) of the panel).
place_editor
xdotool mousemove $((ex + 186)) $((ey + 586)) sleep 0.2 click 1 sleep 0.5
shot 3-safe-headroom-on
expect_running_for_3s "$app_pid"

close_window_and_expect_clean_exit "$win" "$app_pid"

state="$settings/PersistentState.xml"
[ -f "$state" ] || die "the application saved no state"
read -r volume headroom < <("$PYTHON3" - "$state" <<'PY'
import sys
import xml.etree.ElementTree as ET
values = {}
for e in ET.parse(sys.argv[1]).getroot().iter("PARAM"):
    values[e.get("id")] = e.get("value")
print(values.get("Volume", "-"), values.get("Safe headroom", "-"))
PY
)
log "saved volume $volume dB, safe headroom $headroom"
awk -v v="$volume" 'BEGIN { exit !(v + 0 > 0.5) }' || die "dragging the knob up did not raise the volume (saved '$volume')"
awk -v v="$headroom" 'BEGIN { exit !(v + 0 > 0.5) }' || die "clicking the switch did not turn safe headroom on (saved '$headroom')"
log "PASS"
