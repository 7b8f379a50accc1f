#!/usr/bin/env bash
# Draws the web tests' pictures into DIR with bench/make_photo and cjpeg:
#   photo-a.jpg   1200 x 900 photo, 4:2:0, quality 90
#   photo-b.jpg   800 x 1400 photo, 4:4:4, quality 85 (taller than video memory
#                 holds on a 1 MB board; scrolls on every screen)
#   grey.jpg      700 x 500 greyscale, restart markers every row
#   prog.jpg      progressive (refused)       cut.jpg  photo-a cut short
#   写真.jpg      grey.jpg under a Japanese name (code page 932 arguments)
#   big.jpg       4000 x 3000 (12 megapixels), 4:2:0, quality 90, for timing
#   many/         three pictures for a wildcard run
#   mixed/        a progressive photo, a PNG picture and a good JPEG, dropped
#                 together; and photo-a under a name of 200 characters
#   arithmetic.jpg  photo-b arithmetic-coded (jpegtran)
#   wide.jpg      2400 x 160, wider than the virtual screen can be
#   prog-cut.jpg  the progressive photo of mixed/ cut short
#   rotated.jpg   photo-a with an EXIF orientation of 6 (turn 90 degrees)
#   four/         a file cut short, a good one, a CMYK one (ImageMagick), a good one
#
#   web/test/make-fixtures.sh DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
dir=$1
mkdir -p "$dir/many"
photo=$dir/make_photo
[ -x "$photo" ] && [ "$photo" -nt "$root/bench/make_photo.c" ] ||
  cc -O2 -Wall -Wextra -o "$photo" "$root/bench/make_photo.c" -lm
draw() { # name width height cjpeg-options...
  local name=$1 width=$2 height=$3
  shift 3
  [ -s "$dir/$name" ] && [ "$dir/$name" -nt "$photo" ] && return
  "$photo" "$width" "$height" | cjpeg "$@" -outfile "$dir/$name"
}
draw photo-a.jpg 1200 900 -quality 90 -sample 2x2
draw photo-b.jpg 800 1400 -quality 85 -sample 1x1
[ -s "$dir/grey.jpg" ] && [ "$dir/grey.jpg" -nt "$photo" ] ||
  "$photo" 700 500 -g | cjpeg -grayscale -quality 90 -restart 1 -outfile "$dir/grey.jpg"
draw prog.jpg 320 200 -progressive
draw big.jpg 4000 3000 -quality 90 -sample 2x2
head -c 60000 "$dir/photo-a.jpg" >"$dir/cut.jpg"
# A marker where the scan's data is due, well into the picture.
cp "$dir/photo-a.jpg" "$dir/marker.jpg"
printf '\377\304' | dd of="$dir/marker.jpg" bs=1 seek=100000 conv=notrunc status=none
cp "$dir/grey.jpg" "$dir/写真.jpg"
draw many/one.jpg 640 300 -quality 80
draw many/two.jpg 500 480 -quality 80 -sample 1x1
cp "$dir/grey.jpg" "$dir/many/three.jpg"
# The page re-encodes the progressive one, tells the PNG apart and shows
# the good one.
mkdir -p "$dir/mixed"
draw mixed/a-progressive.jpg 640 400 -quality 85 -progressive
djpeg -pnm "$dir/many/one.jpg" | convert - "$dir/mixed/b-picture.png"
cp "$dir/many/two.jpg" "$dir/mixed/c-good.jpg"
cp "$dir/photo-a.jpg" "$dir/long-$(printf 'x%.0s' $(seq 191)).jpg"
jpegtran -arithmetic -outfile "$dir/arithmetic.jpg" "$dir/photo-b.jpg"
draw wide.jpg 2400 160 -quality 80
head -c 20000 "$dir/mixed/a-progressive.jpg" >"$dir/prog-cut.jpg"
# An APP1 segment holding only the EXIF Orientation tag (big-endian), after SOI.
{
  printf '\377\330\377\341\000\042Exif\000\000MM\000*\000\000\000\010\000\001'
  printf '\001\022\000\003\000\000\000\001\000\006\000\000\000\000\000\000'
  tail -c +3 "$dir/photo-a.jpg"
} >"$dir/rotated.jpg"
mkdir -p "$dir/four"
cp "$dir/cut.jpg" "$dir/four/a-cut.jpg"
cp "$dir/many/one.jpg" "$dir/four/b-good.jpg"
[ -s "$dir/four/c-cmyk.jpg" ] && [ "$dir/four/c-cmyk.jpg" -nt "$dir/many/two.jpg" ] ||
  convert "$dir/many/two.jpg" -colorspace CMYK "$dir/four/c-cmyk.jpg"
cp "$dir/grey.jpg" "$dir/four/d-good.jpg"
