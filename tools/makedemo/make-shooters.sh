#!/usr/bin/env bash
# Draws the pictures of the demo's two shooter games (ImageMagick) and
# writes their scene files and scripts (shooters.py): the marble run behind
# the library's marble jar (the ball-chain scene "zuma") and the bubble
# board behind its bubble jar (the bubble-shooter scene "bubbleshooter"). make-demo.sh runs it; it can run
# on its own.
#
#   bash tools/makedemo/make-shooters.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
demo="$(pwd)/demo"
convert=/usr/bin/convert
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
scenes="$demo/data/main/scenes"
lib="$scenes/library"

# A glossy ball of a colour: ball SIZE COLOUR DARK OUT
ball() {
  local size=$1 colour=$2 dark=$3 out=$4 r=$(( $1 / 2 ))
  $convert -size "${size}x${size}" xc:none -fill "$dark" -draw "circle $r,$r $r,1" \
    -fill "$colour" -draw "circle $((r - 2)),$((r - 2)) $((r - 2)),3" \
    -fill '#ffffffb0' -draw "circle $((r - 6)),$((r - 7)) $((r - 6)),$((r - 11))" -strip PNG32:"$out"
}

# ---- the marble run ----
out="$scenes/zuma"
mkdir -p "$out"
# The run's rules stand under it in the game's text MARBLES_RULES (the
# run's scene draws them; they go with the gun once the run is won).
$convert -size 1024x768 radial-gradient:'#5a4a2a'-'#1e160a' -strip "$out/background.png"
$convert -size 1024x768 xc:none -strip PNG32:"$out/render.png"
ball 36 '#d83a2a' '#6a1208' "$out/red.png"
ball 36 '#3ab04a' '#0e4a16' "$out/green.png"
ball 36 '#3a6ad8' '#0e206a' "$out/blue.png"
ball 36 '#e8c82a' '#6a5208' "$out/yellow.png"
ball 36 '#303030' '#000000' "$out/bomb.png"
$convert "$out/bomb.png" -fill '#ff8a2a' -draw 'circle 18,18 18,13' -strip PNG32:"$out/bomb.png"
ball 36 '#b0e8ff' '#2a6a8a' "$out/slow.png"
$convert "$out/slow.png" -stroke '#1a3a5a' -strokewidth 2 -draw 'line 18,18 18,9' -draw 'line 18,18 25,18' \
  -strip PNG32:"$out/slow.png"
# The gun points down at angle 0 (the pointer below it).
$convert -size 80x80 xc:none -fill '#6a5a3a' -stroke '#2a1a0a' -strokewidth 3 -draw 'circle 40,40 40,8' \
  -fill '#8a7a5a' -draw 'rectangle 30,40 50,78' -strip PNG32:"$out/gun.png"
# The groove the chain runs in, under each control point: a dark dent.
$convert -size 30x30 xc:none -fill '#00000050' -draw 'circle 15,15 15,3' -strip PNG32:"$out/dent.png"
# The hole at the path's end.
$convert -size 70x70 xc:none -fill '#3a2a10' -draw 'circle 35,35 35,1' -fill '#120a02' -draw 'circle 35,35 35,6' \
  -fill '#000000' -draw 'circle 35,37 35,14' -strip PNG32:"$out/hole.png"
# The plate of a won run's banner; its words are the game's texts
# MARBLES_WON and MARBLES_WON_LEAVE (the run's scene draws them on it).
$convert -size 600x130 xc:none -fill '#000000a0' -draw 'roundrectangle 0,0 599,129 20,20' \
  -strip PNG32:"$out/banner.png"
# The jar in the library that leads there.
$convert -size 70x90 xc:none -fill '#c8e0e880' -stroke '#5a7a8a' -strokewidth 3 -draw 'roundrectangle 6,14 63,87 10,10' \
  -fill '#8a6a3a' -stroke none -draw 'rectangle 14,4 55,16' \
  -fill '#d83a2a' -draw 'circle 22,70 22,62' -fill '#3ab04a' -draw 'circle 42,72 42,64' \
  -fill '#3a6ad8' -draw 'circle 32,54 32,46' -fill '#e8c82a' -draw 'circle 48,48 48,40' -strip PNG32:"$lib/marble_jar.png"

# ---- the bubble board ----
out="$scenes/bubbleshooter"
mkdir -p "$out"
# The board's rules stand under it in the game's text BUBBLES_RULES (the
# board's scene draws them; they go with the gun once the board is won).
$convert -size 1024x768 gradient:'#1a3a5a'-'#06101c' -strip "$out/background.png"
$convert -size 1024x768 xc:none -strip PNG32:"$out/render.png"
$convert -size 500x500 xc:none -fill '#0a1a2a' -stroke '#5a7a9a' -strokewidth 6 -draw 'roundrectangle 3,3 496,496 14,14' \
  -stroke '#d83a2a' -strokewidth 3 -draw 'line 8,470 491,470' -strip PNG32:"$out/frame.png"
ball 40 '#e84a3a' '#7a1a10' "$out/red.png"
ball 40 '#4ac05a' '#105a1a' "$out/green.png"
ball 40 '#4a7ae8' '#10287a' "$out/blue.png"
ball 40 '#f0d83a' '#7a6210' "$out/yellow.png"
ball 40 '#404040' '#000000' "$out/bomb.png"
$convert "$out/bomb.png" -fill '#ff8a2a' -draw 'circle 20,20 20,14' -strip PNG32:"$out/bomb.png"
$convert -size 80x80 xc:none -fill '#4a5a6a' -stroke '#1a2a3a' -strokewidth 3 -draw 'circle 40,40 40,10' \
  -fill '#6a7a8a' -draw 'rectangle 31,40 49,78' -strip PNG32:"$out/gun.png"
# The plate of a won board's banner; its words are the game's texts
# BUBBLES_WON and BUBBLES_WON_LEAVE (the board's scene draws them on it).
$convert -size 560x130 xc:none -fill '#000000a0' -draw 'roundrectangle 0,0 559,129 20,20' \
  -strip PNG32:"$out/banner.png"
$convert -size 70x90 xc:none -fill '#c8e0e880' -stroke '#5a7a8a' -strokewidth 3 -draw 'roundrectangle 6,14 63,87 10,10' \
  -fill '#4a5a6a' -stroke none -draw 'rectangle 14,4 55,16' \
  -fill '#e84a3a80' -draw 'circle 24,64 24,52' -fill '#4a7ae880' -draw 'circle 44,44 44,34' \
  -fill '#f0d83a80' -draw 'circle 26,34 26,27' -strip PNG32:"$lib/bubble_jar.png"

/usr/bin/python3 tools/makedemo/shooters.py "$demo"
echo "shooter pictures and scenes written under $scenes"
