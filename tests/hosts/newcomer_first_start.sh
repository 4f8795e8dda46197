#!/usr/bin/env bash
# A newcomer's first start: in a fresh home, the README's start command
# (scripts/run.sh) installs the factory content and starts the standalone
# application on a private X server. The application must come up, choose the
# default factory space with its default playback system, and keep that
# choice in the state it saves when the user closes its window.
#   newcomer_first_start.sh <source folder> <build folder> <window title>
# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

source_dir="$(realpath "${1:?source folder}")"
build_dir="$(realpath "${2:?build folder}")"
title="${3:?window title}"
CONVERT=/usr/bin/convert # /usr/local/bin may hold a different convert

# What the factory's parameter files name as the default: the space whose sort
# is 1, and its default playback system (the space's id, then its number).
read -r space_id system_id < <("$PYTHON3" - "$source_dir"/resources/factory/spaces/*.txt <<'PY'
import sys
for path in sys.argv[1:]:
    keys = {}
    for line in open(path, encoding="utf-8"):
        words = line.split("#")[0].split()
        if len(words) == 2 and words[0] not in keys:
            keys[words[0]] = words[1]
    if keys.get("sort") == "1":
        print(keys["id"], keys["id"] + keys.get("default-system", "1"))
PY
)
[ -n "${space_id:-}" ] || die "no factory space has sort 1"

make_test_home --first-start
without_audio_server

# This build installs into its own tree (a loopback build never touches the
# machine's installed-content folder); leave that tree as the test found it.
installed="$build_dir/installed-content"
[ -e "$installed" ] && had_installed=1 || had_installed=0
test_cleanup() { [ "$had_installed" -eq 1 ] || rm -rf "$installed"; }

start_xvfb
"${XWINDOW[@]}" prepare || die "could not prepare the X server"

# The README's start command, run on this build.
export AURALITH_BUILD_DIR="$build_dir" AURALITH_NETWORK=loopback
start_bg app bash "$source_dir/scripts/run.sh"
app_pid=$last_pid

read -r win x y w h < <(timeout 300 "${XWINDOW[@]}" wait "$title" --timeout 280 --pid "$app_pid") ||
  die "no window titled '$title' appeared"
log "window $win at ${x},${y}, ${w}x${h}"
grep -q "Factory content installed in $installed" "$test_tmp/app.log" || die "run.sh did not install the factory content"
{ [ -d "$installed/Spaces" ] && [ -d "$installed/BinauralProfiles" ]; } || die "no factory content in $installed"

# Let the application settle, and keep a picture of what the newcomer sees.
expect_running_for_3s "$app_pid"
# The window opens small and takes the editor's size once it is built.
read -r win x y w h < <(timeout 60 "${XWINDOW[@]}" wait "$title" --timeout 30 --pid "$app_pid") ||
  die "the window titled '$title' went away"
xwd -root -silent | "$CONVERT" xwd:- -crop "${w}x${h}+${x}+${y}" +repage "$build_dir/newcomer-first-start.png" ||
  log "no screenshot"

close_window_and_expect_clean_exit "$win" "$app_pid"

# The state the application saved on closing names the default space.
state="$HOME/Music/MORVEK/Auralith 2/Settings/PersistentState.xml"
[ -f "$state" ] || die "the application saved no state"
read -r environment playback < <("$PYTHON3" - "$state" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
values = {}
for e in root.iter():
    for key in ("kSelectedEnvironment", "kSelectedSpacePlaybackSystem"):
        if key in e.attrib:
            values[key] = e.attrib[key]
        elif e.tag == key or e.attrib.get("id") == key:
            values[key] = e.attrib.get("value", e.text or "")
print(values.get("kSelectedEnvironment", "-"), values.get("kSelectedSpacePlaybackSystem", "-"))
PY
)
log "selected space $environment, playback system $playback"
[ "$environment" = "$space_id" ] || die "the first start selected space '$environment', not the default $space_id"
[ "$playback" = "$system_id" ] || die "the first start chose playback system '$playback', not $system_id"
log "PASS"
