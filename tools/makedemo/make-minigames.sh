#!/usr/bin/env bash
# Draws the pictures of the demo's untangle puzzle, credits and strategy
# guide (ImageMagick) and writes their scene files and data
# (minigames.py). make-demo.sh runs it last; it can run on its own.
#
#   bash tools/makedemo/make-minigames.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
demo="$(pwd)/demo"
convert=/usr/bin/convert
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
scenes="$demo/data/main/scenes"

# ---- the untangle puzzle behind the library's box ----
box="$scenes/library/zz_untangle"
mkdir -p "$box"
# The rule stands at the top of the board, between its frame and the
# highest pin: the inventory bar, which may rise over the bottom of the
# screen (from y 650), never hides it.
$convert -size 1024x768 gradient:'#4a3320'-'#23170c' \
  -fill none -stroke '#8a6a30' -strokewidth 10 -draw 'roundrectangle 150,60 874,740 30,30' \
  -font "$font" -pointsize 26 -fill '#c9a98a' -stroke none -gravity north -annotate +0+80 'No string may cross another' \
  -strip "$box/background.png"
$convert -size 44x44 xc:none -fill '#c9a227' -stroke '#5a4510' -strokewidth 3 -draw 'circle 22,22 22,3' \
  -fill '#fff3c4' -stroke none -draw 'circle 16,16 16,11' -strip PNG32:"$box/pin.png"
$convert -size 16x8 xc:none -fill '#e8dcc0' -draw 'rectangle 0,2 15,5' -fill '#a89870' -draw 'line 0,5 15,5' \
  -strip PNG32:"$box/string.png"
$convert -size 16x8 xc:none -fill '#e04a30' -draw 'rectangle 0,2 15,5' -fill '#901a10' -draw 'line 0,5 15,5' \
  -strip PNG32:"$box/string_tangled.png"
# The box in the library that opens the puzzle.
$convert -size 120x90 xc:none -fill '#6b4a2a' -stroke '#2b1a0b' -strokewidth 3 -draw 'roundrectangle 4,20 115,86 8,8' \
  -fill '#8a6a30' -draw 'roundrectangle 2,4 117,28 8,8' -fill '#c9a227' -stroke none -draw 'circle 60,52 60,44' \
  -strip PNG32:"$scenes/library/puzzle_box.png"

# ---- the credits ----
mkdir -p "$scenes/credits"
$convert -size 1024x768 gradient:'#101830'-'#04060c' -strip "$scenes/credits/background.png"
# The scroll in the hall that leads to them.
$convert -size 80x100 xc:none -fill '#efe6cf' -stroke '#8a7a5a' -strokewidth 3 -draw 'roundrectangle 10,8 70,92 6,6' \
  -fill '#8a7a5a' -stroke none -draw 'rectangle 20,30 60,33' -draw 'rectangle 20,45 60,48' -draw 'rectangle 20,60 50,63' \
  -strip PNG32:"$scenes/hall/credits_scroll.png"

# ---- the strategy guide ----
guide="$scenes/strategy_guide"
mkdir -p "$guide"
# The pages start below the HUD's hint button, which covers the top right
# corner down to y 108.
$convert -size 1024x768 xc:'#2b1a0b' -fill '#efe6cf' -stroke '#8a7a5a' -strokewidth 4 \
  -draw 'roundrectangle 60,120 508,748 12,12' -draw 'roundrectangle 516,120 964,748 12,12' -strip "$guide/background.png"
$convert -size 64x48 xc:none -fill '#5a3d1e' -draw 'polygon 4,4 60,24 4,44' -strip PNG32:"$guide/next.png"
$convert -size 64x48 xc:none -fill '#5a3d1e' -draw 'polygon 60,4 4,24 60,44' -strip PNG32:"$guide/prev.png"
$convert -size 120x48 xc:none -fill '#5a3d1e' -draw 'roundrectangle 2,2 117,45 10,10' \
  -font "$bold" -pointsize 20 -fill '#efe6cf' -gravity center -annotate +0+0 'Contents' -strip PNG32:"$guide/contents.png"
# The book in the library that opens the guide.
$convert -size 90x110 xc:none -fill '#2f4a3a' -stroke '#13201a' -strokewidth 3 -draw 'roundrectangle 4,4 85,105 6,6' \
  -fill '#c9a227' -stroke none -font "$bold" -pointsize 40 -gravity center -annotate +0+0 '?' \
  -strip PNG32:"$scenes/library/guide_book.png"
# Screenshots: small drawings of the rooms, each named in light letters on
# a dark strip along its bottom edge, below the drawing.
screens="$demo/data/strategy_guide/screens"
mkdir -p "$screens"
shot() { $convert -size 200x150 "$2" -fill '#efe6cf' -stroke '#2b1a0b' -strokewidth 2 "${@:3}" \
  -fill '#2b1a0b' -stroke none -draw 'rectangle 0,126 199,149' \
  -font "$font" -pointsize 16 -fill '#efe6cf' -gravity south -annotate +0+4 "$1" -strip "$screens/$1.png"; }
shot hall gradient:'#6b5a40'-'#3a2a18' -draw 'rectangle 140,30 190,120' -draw 'rectangle 50,80 120,110'
shot desk gradient:'#8a6a40'-'#4a3018' -draw 'rectangle 40,50 160,100'
shot door gradient:'#6b5a40'-'#3a2a18' -draw 'rectangle 70,14 130,118'
shot library gradient:'#4a3a2a'-'#201408' -draw 'rectangle 90,40 110,110' -draw 'rectangle 30,30 50,70'
shot shelf gradient:'#6b4a2a'-'#3d2810' -draw 'line 0,50 200,50' -draw 'line 0,100 200,100'
shot box gradient:'#4a3320'-'#23170c' -draw 'circle 60,60 60,50' -draw 'circle 140,90 140,80' -draw 'line 60,60 140,90'

# 8-bit RGBA throughout, as the other pictures of the demo.
for picture in "$box"/*.png "$scenes/credits"/*.png "$guide"/*.png "$screens"/*.png \
  "$scenes/library/puzzle_box.png" "$scenes/library/guide_book.png" "$scenes/hall/credits_scroll.png"; do
  $convert "$picture" -strip PNG32:"$picture"
done

/usr/bin/python3 tools/makedemo/minigames.py "$demo"
