#!/usr/bin/env bash
# Draws the pictures of the demo's gem board (the match-3 room behind the
# library's gem box) and the box itself. Called by make-demo.sh; runs alone
# as well:
#
#   bash tools/makedemo/match3.sh [demo folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
demo="${1:-$(pwd)/demo}"
convert=/usr/bin/convert
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
room="$demo/data/main/scenes/match3_gems"
mkdir -p "$room"

# The room: a night-blue vault; the board: an 8 x 8 chequer of 60 pixel
# cells in a gilded frame.
$convert -size 1024x768 gradient:'#1d2a44'-'#0a0f1c' \
  -fill '#2a3552' -draw 'rectangle 252,140 772,660' \
  -fill '#c9a227' -draw 'rectangle 262,150 762,650' \
  -strip "$room/background.png"
cells=""
for row in 0 1 2 3 4 5 6 7; do
  for col in 0 1 2 3 4 5 6 7; do
    if [ $(( (row + col) % 2 )) -eq 0 ]; then
      cells="$cells -draw 'rectangle $((col * 60)),$((row * 60)) $((col * 60 + 59)),$((row * 60 + 59))'"
    fi
  done
done
eval "$convert -size 480x480 xc:'#22304d' -fill '#2c3d60' $cells -strip \"$room/table.png\""

# The gems: five colours, five shapes, on transparent ground.
gem() { $convert -size 52x52 xc:none -fill "$2" -stroke "$3" -strokewidth 3 -draw "$4" -strip PNG32:"$room/$1.png"; }
gem gem_red '#d83a3a' '#6a1010' 'circle 26,26 26,4'
gem gem_green '#3ab04a' '#10501a' 'polygon 26,3 49,26 26,49 3,26'
gem gem_blue '#3a6ad8' '#10286a' 'roundrectangle 5,5 46,46 8,8'
gem gem_yellow '#f0c830' '#7a5a08' 'polygon 26,3 49,47 3,47'
gem gem_purple '#a04ad0' '#4a1a6a' 'polygon 14,4 38,4 49,26 38,48 14,48 3,26'
# Their special forms (made by four in a row): the gem with a white star.
for colour in red green blue yellow purple; do
  $convert "$room/gem_$colour.png" -fill '#ffffff' -stroke '#404040' -strokewidth 1 \
    -draw 'polygon 26,10 30,21 42,21 32,28 36,40 26,33 16,40 20,28 10,21 22,21' -strip PNG32:"$room/star_$colour.png"
done
# The selection ring, the sparkle of a special being made and the blast.
$convert -size 60x60 xc:none -fill none -stroke '#fff3c4' -strokewidth 4 -draw 'circle 30,30 30,4' -strip PNG32:"$room/ring.png"
$convert -size 60x60 xc:none -fill '#fff3c4a0' \
  -draw 'polygon 30,0 35,25 60,30 35,35 30,60 25,35 0,30 25,25' -strip PNG32:"$room/sparkle.png"
# The banner shown once enough gems are cleared.
$convert -size 420x90 xc:none -fill '#3d2810e0' -stroke '#c9a227' -strokewidth 4 -draw 'roundrectangle 2,2 417,87 16,16' \
  -stroke none -fill '#f2e6c8' -font "$font" -pointsize 40 -gravity center -annotate +0+0 'Well done!' \
  -strip PNG32:"$room/banner.png"

# The gem box on the library's floor, which leads to the board.
$convert -size 100x70 xc:none -fill '#5a3d1e' -stroke '#2b1a0b' -strokewidth 3 -draw 'rectangle 4,20 95,66' \
  -fill '#7a5530' -draw 'rectangle 2,6 97,24' -stroke none \
  -fill '#d83a3a' -draw 'circle 30,44 30,36' -fill '#3ab04a' -draw 'polygon 50,34 60,44 50,54 40,44' \
  -fill '#3a6ad8' -draw 'rectangle 64,36 80,52' -strip PNG32:"$demo/data/main/scenes/library/gem_box.png"
