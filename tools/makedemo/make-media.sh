#!/usr/bin/env bash
# Makes the demo's music and its video with ffmpeg: a looping tune for the
# hall and one for the library (Ogg Vorbis, data/music/), and the library's
# crystal ball, a packed-alpha Theora clip (data/movies/crystal_a.ogv: the
# colour picture on the left half, its round mask on the right half).
# make-demo.sh runs it; it can run on its own.
#
#   bash tools/makedemo/make-media.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
demo="$(pwd)/demo"
music="$demo/data/music"
movies="$demo/data/movies"
mkdir -p "$music" "$movies"

# Each tune lasts 8 s and every tone and swell completes whole cycles in it,
# so the loop has no seam.
tune() {
  ffmpeg -v error -y -f lavfi -i "aevalsrc='$2':s=22050:d=8" -c:a libvorbis -q:a 0 "$music/$1.ogg"
}
tune hall '(0.15*sin(2*PI*220*t)+0.1*sin(2*PI*277.5*t)+0.08*sin(2*PI*330*t))*(0.6+0.4*sin(2*PI*0.25*t))'
tune library '(0.14*sin(2*PI*196*t)+0.1*sin(2*PI*247*t)+0.07*sin(2*PI*293.5*t))*(0.55+0.45*sin(2*PI*0.5*t))'

# The crystal ball: 3 s of a zoom into the Mandelbrot set at 15 frames a
# second, 160 x 120, seen through a round mask.
ffmpeg -v error -y -filter_complex \
  "mandelbrot=s=160x120:r=15:start_scale=2.5:end_scale=0.2:end_pts=45,format=yuv420p[c];\
color=c=black:s=160x120:r=15,format=gray,geq=lum='255*lte(hypot(X-80\,Y-60)\,56)'[m];\
[c][m]hstack,format=yuv420p" \
  -t 3 -c:v libtheora -q:v 5 "$movies/crystal_a.ogv"
