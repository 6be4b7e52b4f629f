#!/usr/bin/env bash
# Draws the pictures of the demo's mahjong table (the scene "mahjong",
# reached from the library's games box) with ImageMagick and writes them
# under demo/data/main/scenes/mahjong. The scene file itself is written by
# scenes.py.
#
#   bash tools/makedemo/make-mahjong.sh
#
# Tiles are 56 x 76: the face (48 x 68) at the top left, the tile's edge
# 8 pixels to its right and below, matching the scene's "#e_x_offset" and
# "#e_y_offset" of 8 (upper layers lie up and to the left).
set -euo pipefail
cd "$(dirname "$0")/../.."
convert=/usr/bin/convert
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
out=demo/data/main/scenes/mahjong
lib=demo/data/main/scenes/library
mkdir -p "$out"

# The room: a dark green card table under a lamp.
$convert -size 1024x768 radial-gradient:'#3b5a46'-'#101c15' \
  -fill '#4a3018' -draw 'rectangle 0,690 1023,767' -depth 8 -colors 64 -strip "$out/background.png"
$convert -size 640x420 xc:none -fill '#5a3d1e' -draw 'roundrectangle 0,0 639,419 24,24' \
  -fill '#1f5a3a' -draw 'roundrectangle 14,14 625,405 16,16' -strip PNG32:"$out/cloth.png"

# A blank tile: ivory face, bone-coloured edge to the right and below.
tile() {
  $convert -size 56x76 xc:none \
    -fill '#9c8a62' -draw 'polygon 48,0 55,8 55,75 8,75 0,68 48,68' \
    -fill '#fbf6e6' -stroke '#6b5a3a' -strokewidth 1 -draw 'roundrectangle 0,0 47,67 5,5' \
    "$@"
}
# Normal kinds: dots, bars and signs in four colours.
tile -stroke none -fill '#b3261e' -draw 'circle 24,34 24,22' -strip PNG32:"$out/mj_normal_00.png"
tile -stroke none -fill '#1e5bb3' -draw 'circle 24,20 24,12' -draw 'circle 24,48 24,40' -strip PNG32:"$out/mj_normal_01.png"
tile -stroke none -fill '#1e8a3a' -draw 'circle 12,14 12,8' -draw 'circle 24,34 24,28' -draw 'circle 36,54 36,48' \
  -strip PNG32:"$out/mj_normal_02.png"
tile -stroke none -fill '#1e8a3a' -draw 'rectangle 10,10 16,58' -draw 'rectangle 21,10 27,58' -draw 'rectangle 32,10 38,58' \
  -strip PNG32:"$out/mj_normal_03.png"
tile -stroke none -fill '#b3261e' -draw 'rectangle 8,30 40,38' -draw 'rectangle 20,10 28,58' -strip PNG32:"$out/mj_normal_04.png"
tile -stroke none -fill '#1e5bb3' -draw 'polygon 24,8 42,58 6,58' -strip PNG32:"$out/mj_normal_05.png"
tile -stroke none -fill '#222222' -font "$bold" -pointsize 34 -gravity northwest -annotate +10+12 'N' \
  -strip PNG32:"$out/mj_normal_06.png"
tile -stroke none -fill '#7a2a8a' -draw 'polygon 24,8 40,34 24,60 8,34' -strip PNG32:"$out/mj_normal_07.png"
# Special kinds: gold-rimmed tiles with a star, a moon, a sun and a key.
special() {
  tile -stroke '#c9a227' -strokewidth 3 -fill none -draw 'roundrectangle 3,3 44,64 4,4' -stroke none "$@"
}
special -fill '#c9a227' -draw 'polygon 24,18 28,29 40,30 31,37 34,49 24,42 14,49 17,37 8,30 20,29' \
  -strip PNG32:"$out/mj_gold_00.png"
special -fill '#3a4a8a' -draw 'circle 22,34 22,18' -fill '#fbf6e6' -draw 'circle 29,30 29,17' \
  -strip PNG32:"$out/mj_gold_01.png"
special -fill '#e0801e' -draw 'circle 24,34 24,24' -stroke '#e0801e' -strokewidth 3 \
  -draw 'line 24,11 24,18' -draw 'line 24,50 24,57' -draw 'line 9,34 15,34' -draw 'line 33,34 39,34' \
  -strip PNG32:"$out/mj_gold_02.png"
special -fill '#8a6a1e' -draw 'circle 24,18 24,10' -draw 'rectangle 21,24 27,56' -draw 'rectangle 27,44 35,48' \
  -draw 'rectangle 27,52 33,56' -fill '#fbf6e6' -draw 'circle 24,18 24,14' -strip PNG32:"$out/mj_gold_03.png"
# The selection: a glowing frame around one face.
$convert -size 48x68 xc:none -fill none -stroke '#ffd24a' -strokewidth 4 -draw 'roundrectangle 2,2 45,65 5,5' \
  -strip PNG32:"$out/selection.png"

# The games box on the library's shelf that leads to the table.
$convert -size 90x60 xc:none -fill '#6b2f1e' -stroke '#2b1008' -strokewidth 3 -draw 'rectangle 2,14 87,57' \
  -fill '#fbf6e6' -stroke '#6b5a3a' -strokewidth 1 -draw 'rectangle 14,2 34,30' -draw 'rectangle 36,2 56,30' \
  -draw 'rectangle 58,2 78,30' -fill '#b3261e' -stroke none -draw 'circle 24,16 24,11' \
  -fill '#1e5bb3' -draw 'circle 46,16 46,11' -fill '#c9a227' -draw 'circle 68,16 68,11' \
  -strip PNG32:"$lib/mahjong_box.png"
echo "mahjong pictures written under $out"
