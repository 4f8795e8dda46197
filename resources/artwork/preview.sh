#!/usr/bin/env bash
# Renders every picture of manifest.txt at 1x and 2x into a folder, with two contact sheets, so
# that a reviewer can look at the whole set without building the program. A developer tool: the
# build makes its own bitmaps (resources/Rasterize.cmake).
#
#   bash resources/artwork/preview.sh <output folder>
#
# Needs rsvg-convert (librsvg2-bin), ImageMagick (convert, montage) and the fonts the pictures
# name (fonts-inter, fonts-liberation2).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <output folder>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
out=$1
for tool in rsvg-convert convert montage; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
mkdir -p "$out/1x" "$out/2x"

failed=0
sheet1=()
sheet2=()
while read -r name kind width height frames; do
  case "$kind" in
    png | jpg | svg) ;;
    *) continue ;;
  esac
  src="$here/$name.svg"
  if [ ! -f "$src" ]; then
    echo "missing: $src" >&2
    failed=1
    continue
  fi
  # The drawing's own size is the listed one: vectors are embedded as they are, and bitmaps
  # rendered from a drawing of another shape would come out stretched.
  declared=$(grep -o -m1 '<svg[^>]*>' "$src")
  for want in "width=\"$width\"" "height=\"$height\"" "viewBox=\"0 0 $width $height\""; do
    case "$declared" in *"$want"*) ;; *) echo "$name.svg: $want expected" >&2; failed=1 ;; esac
  done
  if [ $((height % frames)) -ne 0 ]; then
    echo "$name: height $height is not a multiple of $frames frames" >&2
    failed=1
  fi
  for scale in 1 2; do
    png="$out/${scale}x/$name.png"
    rsvg-convert --width $((width * scale)) --height $((height * scale)) --output "$png" "$src"
    if [ "$kind" = jpg ]; then
      convert "$png" -background black -alpha remove -quality 90 "${png%.png}.jpg"
      rm "$png"
      png="${png%.png}.jpg"
    fi
    if [ "$scale" = 1 ]; then sheet1+=("$png"); else sheet2+=("$png"); fi
  done
done < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/manifest.txt")

# Large pictures are shrunk into their cells; small ones keep their size. The grey backing shows
# which parts of a picture are transparent.
sheet() {
  montage -background '#5a5a5a' -fill '#f0f0f0' -font Liberation-Sans -pointsize 11 -label '%t' \
    -geometry "$2>+8+8" -tile 8x "${@:3}" "$out/$1"
}
sheet contact-sheet-1x.png 280x170 "${sheet1[@]}"
sheet contact-sheet-2x.png 420x250 "${sheet2[@]}"
echo "pictures in $out/1x and $out/2x; contact sheets $out/contact-sheet-1x.png and $out/contact-sheet-2x.png"
exit $failed
