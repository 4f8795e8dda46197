#!/usr/bin/env bash
# The editor snapshot tool writes into the folder it is given and nowhere else:
# the home it runs the processor in is made inside that folder and removed
# again, and the caller's home stays as it was. Its content state shows the
# factory content's space picture, not the empty start screen. Needs ImageMagick
# (scripts/setup.sh installs it).
#   editor_snapshots.sh <tool>
set -euo pipefail
tool="$(realpath "${1:?tool}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/out"
echo "kept" > "$work/home/marker"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

HOME="$work/home" env -u DISPLAY "$tool" out empty content >"$work/tool.log" || fail "the tool failed: $(cat "$work/tool.log")"

listing="$(ls -A out | sort | tr '\n' ' ')"
[ "$listing" = "content@1x.png content@2x.png empty@1x.png empty@2x.png " ] || fail "the output folder holds: $listing"
[ "$(ls -A home)" = "marker" ] && [ "$(cat home/marker)" = "kept" ] || fail "the caller's home changed: $(ls -A home)"

# Width and height from each picture's header: the window's size, and twice that.
size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }
for state in empty content; do
  [ "$(size "out/$state@1x.png")" = "1096x646" ] || fail "$state@1x is $(size "out/$state@1x.png")"
  [ "$(size "out/$state@2x.png")" = "2192x1292" ] || fail "$state@2x is $(size "out/$state@2x.png")"
done
# Where the empty window shows its start screen, the content state shows the
# chosen space's picture: most pixels of that area differ.
crop() { /usr/bin/convert "$1" -crop 440x260+0+80 +repage "$2"; }
crop out/empty@1x.png start.png
crop out/content@1x.png room.png
differing="$(/usr/bin/compare -metric AE -fuzz 5% start.png room.png null: 2>&1 || true)"
[ "${differing%%.*}" -gt $((440 * 260 / 2)) ] 2>/dev/null ||
  fail "the content state shows the start screen ($differing of $((440 * 260)) pixels differ)"
echo "ok"
