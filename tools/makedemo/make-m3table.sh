#!/usr/bin/env bash
# Draws the pictures of the demo's table match-3 game (the scene
# "gem_table", reached from the library's tile box) with ImageMagick and
# writes its level file with the level tool. The scene file itself is
# written by scenes.py.
#
#   bash tools/makedemo/make-m3table.sh
#
# The board is 8 x 8 fields of 56 pixels; the tokens are 48 x 48.
set -euo pipefail
cd "$(dirname "$0")/../.."
convert=/usr/bin/convert
out=demo/data/main/scenes/gem_table
lib=demo/data/main/scenes/library
mkdir -p "$out"

# The room: a warm wooden games room; the board's tray on the table.
$convert -size 1024x768 radial-gradient:'#6b4a2a'-'#1e120a' \
  -fill '#3a2412' -draw 'rectangle 0,700 1023,767' -depth 8 -colors 64 -strip "$out/background.png"
$convert -size 480x480 xc:none -fill '#2b1a0c' -draw 'roundrectangle 0,0 479,479 20,20' \
  -fill '#d8c8a0' -draw 'roundrectangle 14,14 465,465 10,10' \
  -fill none -stroke '#c4b084' -strokewidth 1 \
  -draw 'path "M 72,16 L 72,464 M 128,16 L 128,464 M 184,16 L 184,464 M 240,16 L 240,464 M 296,16 L 296,464 M 352,16 L 352,464 M 408,16 L 408,464"' \
  -draw 'path "M 16,72 L 464,72 M 16,128 L 464,128 M 16,184 L 464,184 M 16,240 L 464,240 M 16,296 L 464,296 M 16,352 L 464,352 M 16,408 L 464,408"' \
  -strip PNG32:"$out/tray.png"

# Five tokens: a red disc, a blue square, a green triangle, a golden
# diamond and a purple star, each with a light rim.
token() {
  $convert -size 48x48 xc:none -stroke '#fff6dc' -strokewidth 2 "$@"
}
token -fill '#c8322a' -draw 'circle 24,24 24,4' -strip PNG32:"$out/token_00.png"
token -fill '#2a5ec8' -draw 'roundrectangle 6,6 41,41 6,6' -strip PNG32:"$out/token_01.png"
token -fill '#2e9a3c' -draw 'polygon 24,4 44,42 4,42' -strip PNG32:"$out/token_02.png"
token -fill '#e0b020' -draw 'polygon 24,3 45,24 24,45 3,24' -strip PNG32:"$out/token_03.png"
token -fill '#8a3ab4' -draw 'polygon 24,3 29,18 45,18 32,28 37,44 24,34 11,44 16,28 3,18 19,18' \
  -strip PNG32:"$out/token_04.png"
# The selection ring and the hint arrow (pointing right at angle 0).
$convert -size 56x56 xc:none -fill none -stroke '#ffe27a' -strokewidth 4 -draw 'roundrectangle 3,3 52,52 8,8' \
  -strip PNG32:"$out/selected.png"
$convert -size 64x32 xc:none -fill '#fff3b0' -stroke '#6b4a2a' -strokewidth 2 \
  -draw 'polygon 2,10 40,10 40,2 62,16 40,30 40,22 2,22' -strip PNG32:"$out/hint.png"

# The tile box on the library's floor that leads to the board.
$convert -size 80x56 xc:none -fill '#2b5a7a' -stroke '#0e2030' -strokewidth 3 -draw 'rectangle 2,12 77,53' \
  -stroke none -fill '#c8322a' -draw 'circle 20,8 20,2' -fill '#2e9a3c' -draw 'polygon 40,2 47,14 33,14' \
  -fill '#e0b020' -draw 'polygon 60,1 67,8 60,15 53,8' -strip PNG32:"$lib/tile_box.png"

/usr/bin/python3 tools/m3level/make-m3level.py tools/makedemo/gem_table.json "$out/gem_table.m3bin"
echo "table match-3 pictures and level written under $out"
