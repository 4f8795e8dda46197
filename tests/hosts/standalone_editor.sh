#!/usr/bin/env bash
# Starts the standalone application on a private X server in a home whose
# state selects a space, and works its editor with the real mouse (xdotool)
# as a user does, checking each effect on a screenshot of the window: the
# settings panel opens from the top bar and closes again; the settings panel
# and the output EQ dialog cover the playback-system menu and take the clicks
# there, and the EQ help line shows whole; an enlarged window takes back its
# size; the Headphones and
# Spaces tabs switch the browser and the News tab, without news, does not; a
# tile's star makes its room a favourite; the compensation popover opens from the bottom bar and closes again; the power
# switch lays the bypass veil over the big picture. After a clean quit the state file holds
# the product switched off and the tab chosen last. Started again with an
# xdg-open that fails as on a desktop without a browser, the feedback link
# shows the error dialog.
#   standalone_editor.sh <standalone executable> <window title> <fixture tool> <snapshot folder>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

app="$(realpath "${1:?standalone executable}")"
title="${2:?window title}"
fixture="$(realpath "${3:?fixture tool}")"
shots="$(realpath -m "${4:?snapshot folder}")"
[ -x "$app" ] || die "no executable at $app"
CONVERT=/usr/bin/convert # /usr/local/bin may hold a different convert
COMPARE=/usr/bin/compare
rm -rf "$shots"
mkdir -p "$shots"

make_test_home
make_room_home "$fixture"
state="$HOME/Music/MORVEK/Auralith 2/Settings/PersistentState.xml"
without_audio_server

start_xvfb
# The editor's size; it fills the bottom of the window, anything above it is
# the application's own bar.
ew=1096 eh=646
# place_editor: reads the window's place again (before every action) and the
# editor's in it.
place_editor() {
  read_window_place || log "the window moved to ${x},${y}"
  ex=$((x + w - ew))
  ey=$((y + h - eh))
}
# open_editor <command...>: starts the application and finds its editor in the window.
open_editor() {
  start_app_window "$title" "$ew" "$eh" "$@"
  place_editor
  log "window $win at ${x},${y}, ${w}x${h}; editor at ${ex},${ey}"
}
open_editor "$app"

# Areas of the editor, <w>x<h>+<x>+<y> in its own coordinates.
settings_area="1096x361+0+32"
picture_area="1096x360+0+32"
# (below the tabs, which show hover and press themselves)
browser_area="540x170+280+436"
# (the star of the room's tile)
star_area="26x26+424+439"
popover_area="470x86+10+520"
# The playback-system menu with its speakers, where its pop-up opens below
# it, and the middle of an EQ dialog's help line over it.
menu_area="288x28+404+359"
menu_popup_area="244x60+426+388"
help_middle_area="288x20+404+368"
# The controls' centres, "<x> <y>" in the editor's coordinates.
declare -A centre=(
  [settings_button]="1036 16" [settings_close]="1076 48" [power_button]="1072 16"
  [settings_user_account]="55 135" [playback_menu]="548 373" [output_eq_pencil]="1075 622" [eq_close]="1076 48"
  [compensation_button]="382 627" [hall_star]="437 452" [spaces_tab]="448 417" [headphones_tab]="548 417" [news_tab]="648 417"
)

# shot <name>: the editor's area as <shots>/<name>.png
shot() {
  kill -0 "$app_pid" 2>/dev/null || die "the application exited"
  xwd -root -silent | "$CONVERT" xwd:- -crop "${ew}x${eh}+${ex}+${ey}" +repage "$shots/$1.png"
}

# pixels_apart <a> <b> <area>: how many pixels of the area differ between two shots
pixels_apart() {
  "$CONVERT" "$shots/$1.png" -crop "$3" +repage "$test_tmp/a.png"
  "$CONVERT" "$shots/$2.png" -crop "$3" +repage "$test_tmp/b.png"
  local d
  d="$("$COMPARE" -metric AE -fuzz 4% "$test_tmp/a.png" "$test_tmp/b.png" null: 2>&1)" || true
  echo "${d%% *}"
}

# A change is more than a few stray pixels (a blinking caret, antialiasing).
differs() { [ "$(pixels_apart "$@")" -gt 200 ]; }
same() { [ "$(pixels_apart "$@")" -le 200 ]; }
# A small mark (the star, about 160 pixels) filled in.
filled() { [ "$(pixels_apart "$@")" -gt 100 ]; }

# await <same|differs> <reference> <name> <area> <what>: screenshots as <name>
# until the area holds the same as, or differs from, the reference shot.
await() {
  local how="$1" reference="$2" name="$3" area="$4" what="$5"
  local deadline=$((SECONDS + 20))
  until shot "$name" && "$how" "$reference" "$name" "$area"; do
    [ "$SECONDS" -lt "$deadline" ] || die "$what (in $area: $(pixels_apart "$reference" "$name" "$area") pixels apart from $reference)"
    sleep 0.2
  done
  log "$what"
}

# click <control>: a user's click on a control of the editor: the pointer rests
# a moment on it and the button is held as a hand holds it.
click() {
  local cx cy
  read -r cx cy <<<"${centre[$1]}"
  place_editor
  xdotool mousemove $((ex + cx)) $((ey + cy)) sleep 0.15 mousedown 1 sleep 0.1 mouseup 1
}

# settle <name>: waits until the editor is drawn and quiet, two screenshots in
# a row alike, the last one as <name>. The pointer is out of the window, so
# that no hover is drawn.
settle() {
  local deadline=$((SECONDS + 30))
  xdotool mousemove $((x + w + 50)) $((y + h + 50))
  shot previous
  until sleep 0.5 && shot "$1" && same previous "$1" "${ew}x${eh}+0+0"; do
    [ "$SECONDS" -lt "$deadline" ] || die "the editor did not settle within 30 s"
    cp "$shots/$1.png" "$shots/previous.png"
  done
  rm "$shots/previous.png"
}
settle start
"$CONVERT" "$shots/start.png" -crop "$picture_area" +repage -format '%[fx:standard_deviation]' info: >"$test_tmp/spread"
awk -v s="$(cat "$test_tmp/spread")" 'BEGIN { exit !(s > 0.02) }' || die "the big picture shows no space"
log "editor drawn and settled"

# The settings panel opens from the top bar's button and its close button closes it.
click settings_button
await differs start settings-open "$settings_area" "the settings button opened the settings panel"
click settings_close
await same start settings-closed "$settings_area" "the settings panel's close button closed it"

# Over the settings panel and an EQ dialog nothing of the bottom panel lies in
# its band (window y 349-397: the playback-system menu and its speakers), and
# clicks there reach the panel; closed, the menu is back. The window keeps
# the editor's size when something enlarges it.
# ("User account" scrolls the settings list so that its bottom rows, the
# "Options" heading among them, lie where the menu is.)
click settings_button
await differs start settings-over-menu "$menu_area" "the settings panel lies over the playback-system menu"
click settings_user_account
await differs start settings-bottom-rows "$menu_area" "the settings list scrolled to its account rows"
covered="$(pixels_apart start settings-bottom-rows "$menu_area")"
# (the menu's outline, text and speakers: some 1400 pixels)
[ "$covered" -gt 600 ] || die "the menu still shows over the settings rows (only $covered pixels changed)"
click playback_menu
shot settings-menu-click
same settings-bottom-rows settings-menu-click "$menu_popup_area" || die "a click on the settings rows opened the playback-system menu"
log "a click where the menu was reached the settings panel"
click settings_close
await same start settings-closed-menu "$menu_area" "the menu is back once the settings are closed"

click output_eq_pencil
await differs start eq-over-menu "$menu_area" "the output EQ dialog lies over the playback-system menu"
xdotool mousemove $((ex + 548)) $((ey + 188))
await differs eq-over-menu eq-help "$help_middle_area" "the EQ help line shows its text where the menu was"
click eq_close
await same start eq-closed-menu "$menu_area" "the menu is back once the EQ dialog is closed"
xdotool mousemove $((x + w + 50)) $((y + h + 50))

xdotool windowsize "$win" $((w + 200)) $((h + 120))
deadline=$((SECONDS + 20))
until read -r _ _ _ nw nh < <("${XWINDOW[@]}" wait "$title" --timeout 10 --pid "$app_pid") && [ "$nw" -eq "$w" ] && [ "$nh" -eq "$h" ]; do
  [ "$SECONDS" -lt "$deadline" ] || die "the window stayed enlarged at ${nw}x${nh} (the editor's size gives ${w}x${h})"
  sleep 0.2
done
log "the window took back the editor's size after being enlarged"

# Each tab but News shows its own browser. The News tab takes no click while
# there is no news (news comes only from the backend, which this build cannot
# reach): the popover's button, clicked after it, shows that the News click
# has been handled by the time the popover is seen.
click headphones_tab
await differs start tab-headphones "$browser_area" "the Headphones tab changed the browser"
click news_tab
click compensation_button
await differs start popover-open "$popover_area" "the compensation button showed its popover"
click compensation_button
await same start popover-closed "$popover_area" "a second click hid the popover"
same tab-headphones popover-closed "$browser_area" || die "the News tab took a click without news to show"
log "the News tab took no click without news"
click spaces_tab
await same start tab-spaces "$browser_area" "the Spaces tab brought back the spaces browser"

# The star of the room's tile makes it a favourite: the star fills and the
# favourites file names the room.
click hall_star
await filled tab-spaces star-on "$star_area" "the tile's star filled"
favourites="$(find "$HOME" -name Spaces.xml -path '*Favourites*' -print -quit)"
{ [ -n "$favourites" ] && grep -q 'Name="Hall"' "$favourites"; } || die "the favourites file does not name the room: $(tr -d '\n' <"$favourites" 2>/dev/null)"
log "the favourites file names the room"
click headphones_tab
await same tab-headphones tab-headphones-again "$browser_area" "the Headphones tab showed the headphones browser again"

# The power switch bypasses the product: the veil darkens the big picture.
click power_button
await differs tab-headphones-again power-off "$picture_area" "the power switch laid the veil over the big picture"
# A veil lies over the whole picture, not over a part of it.
covered="$(pixels_apart tab-headphones-again power-off "$picture_area")"
[ "$covered" -gt $((1096 * 360 * 3 / 4)) ] || die "the veil covers only $covered pixels of the big picture"

close_window_and_expect_clean_exit "$win" "$app_pid"

# What the user left is what the product stored: switched off, on the Headphones tab.
param() { sed -n "s|.*<PARAM id=\"$1\" value=\"\([^\"]*\)\".*|\1|p" "$state"; }
[ -f "$state" ] || die "no state file after the quit"
log "stored: Plugin State $(param "Plugin State"), Selected View $(param "Selected View")"
awk -v v="$(param "Plugin State")" 'BEGIN { exit !(v != "" && v + 0 < 0.5) }' || die "the state file does not hold the product switched off"
# The views are numbered from 0: Spaces, Headphones, News.
awk -v v="$(param "Selected View")" 'BEGIN { exit !(v != "" && v + 0 == 1) }' || die "the state file does not hold the Headphones tab"

# A link that cannot be opened: the application runs again on a PATH where the
# only program is an xdg-open that fails as it does on a desktop without a
# browser ("no method available", status 3). The feedback button's page cannot
# be shown, and once the opener has failed the error dialog says so with the
# address to copy. Its OK button closes it.
mkdir -p "$test_tmp/failing-opener"
printf '#!/bin/sh\necho "xdg-open: no method available for opening $1" >&2\nexit 3\n' > "$test_tmp/failing-opener/xdg-open"
chmod +x "$test_tmp/failing-opener/xdg-open"
open_editor env PATH="$test_tmp/failing-opener" "$app"
settle no-opener-start
centre[feedback_button]="1004 16"
centre[error_ok]="740 483"
error_card_area="560x400+268+123"
click feedback_button
await differs no-opener-start link-not-opened "$error_card_area" "the feedback button with a failing xdg-open showed the error dialog"
click error_ok
await same no-opener-start link-dialog-closed "$error_card_area" "the error dialog's OK closed it"
close_window_and_expect_clean_exit "$win" "$app_pid"
log "PASS"
