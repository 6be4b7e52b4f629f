#!/usr/bin/env bash
# Draws the demo game's pictures and font and writes them under demo/.
# Everything is made here from scratch: ImageMagick for the logos and the
# interface pictures, the atlas maker for the atlas page and its map, the
# font maker (built from this tree) over Debian's DejaVu Sans for the font.
#
#   bash tools/makedemo/make-demo.sh [path/to/hofontmaker]
#
# Without a font maker path it builds one in build-release/.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
demo="$root/demo"
convert=/usr/bin/convert
python=/usr/bin/python3
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

fontmaker="${1:-}"
if [ -z "$fontmaker" ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHO_BUILD_TESTS=OFF > /dev/null
  cmake --build build-release --target hofontmaker > /dev/null
  fontmaker="$root/build-release/hofontmaker"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- splash logos (shown in this order; see the splash) ----
mkdir -p "$demo/splash" "$demo/data/splash"
# 0: the game's own title card: a lantern on a night-blue ground.
$convert -size 1024x768 radial-gradient:'#2a3b6b'-'#070b1c' \
  -fill '#3b2a14' -draw 'rectangle 492,250 532,270' \
  -fill '#f7c65a' -draw 'roundrectangle 452,270 572,450 18,18' \
  -fill '#fff3c4' -draw 'ellipse 512,360 34,58 0,360' \
  -fill '#3b2a14' -draw 'rectangle 440,450 584,470' \
  -font "$bold" -pointsize 72 -fill '#f2e6c8' -gravity north -annotate +0+520 'Lantern Keep' \
  -font "$font" -pointsize 28 -fill '#9fb0d8' -gravity north -annotate +0+620 'a demo game' \
  -depth 8 -colors 128 -strip "$demo/splash/splash.png"
# 1: the partner logo, on the blue the splash clears to while it shows.
$convert -size 512x384 xc:'#003565' \
  -fill '#ffffff' -draw 'circle 256,150 256,80' \
  -font "$bold" -pointsize 64 -fill '#003565' -gravity north -annotate +0+110 'P' \
  -font "$font" -pointsize 36 -fill '#ffffff' -gravity south -annotate +0+50 'Partner Studio' \
  -strip "$demo/data/splash/wpx.png"
# 2: the publisher's mark.
$convert -size 512x384 xc:'#101010' \
  -fill none -stroke '#d94f30' -strokewidth 10 -draw 'polygon 256,60 390,290 122,290' \
  -stroke none -font "$bold" -pointsize 40 -fill '#d94f30' -gravity south -annotate +0+30 'Brevane' \
  -strip "$demo/data/splash/brevane.png"
# 3: the engine's mark.
$convert -size 512x384 xc:black \
  -fill '#2f8f6f' -draw 'rectangle 176,80 336,240' -fill black -draw 'rectangle 216,120 296,200' \
  -font "$bold" -pointsize 40 -fill '#e0e0e0' -gravity south -annotate +0+40 'Tarvok' \
  -strip "$demo/data/splash/TarvokLogoStatic.png"

# ---- interface pictures, packed into the atlas "ui" ----
mkdir -p "$work/data/ui" "$demo/data/atlas"
$convert -size 200x64 xc:none -fill '#5a3d1e' -stroke '#f2d38a' -strokewidth 4 \
  -draw 'roundrectangle 2,2 197,61 16,16' -strip "$work/data/ui/button.png"
$convert -size 96x96 xc:none -fill '#f7c65a' -stroke '#8a5a12' -strokewidth 3 \
  -draw 'polygon 48,6 60,36 92,36 66,56 76,88 48,68 20,88 30,56 4,36 36,36' -strip "$work/data/ui/star.png"
$convert -size 120x60 xc:none -fill '#c9a227' -stroke '#6b5310' -strokewidth 3 \
  -draw 'circle 28,30 28,8' -draw 'rectangle 48,24 112,36' -draw 'rectangle 92,36 100,52' \
  -draw 'rectangle 104,36 112,48' -fill none -draw 'circle 28,30 28,20' -strip "$work/data/ui/key.png"
$convert -size 64x64 xc:none -fill '#ffffff' -draw 'rectangle 0,0 63,63' -strip "$work/data/ui/white.png"
rm -f "$demo"/data/atlas/ui_*.png "$demo/data/atlas/ui.map"
$python tools/atlasmaker/atlasmaker.py --name ui --root "$work" --out "$demo/data/atlas" \
  "$work"/data/ui/*.png

# ---- the rooms of the main content ----
# hall: a stone hall with a door to the library and a desk (the zoom zone
# zz_desk); library: shelves and a reading lamp. Element pictures are cut
# out on transparent ground so hover glows follow their shapes.
scenes="$demo/data/main/scenes"
mkdir -p "$scenes/hall/zz_desk" "$scenes/library"
$convert -size 1024x768 gradient:'#3a3f52'-'#1c1f2b' \
  -fill '#4a4031' -draw 'rectangle 0,560 1023,767' \
  -stroke '#2b2a33' -strokewidth 2 \
  -draw 'line 0,140 1023,140' -draw 'line 0,280 1023,280' -draw 'line 0,420 1023,420' \
  -draw 'line 170,0 170,560' -draw 'line 430,0 430,560' -draw 'line 690,0 690,560' \
  -stroke none -fill '#6b5a3c' -draw 'rectangle 0,552 1023,560' \
  -strip "$scenes/hall/background.png"
$convert -size 180x320 xc:none -fill '#5a3d1e' -stroke '#2b1a0b' -strokewidth 4 \
  -draw 'roundrectangle 4,4 175,315 40,40' -fill '#c9a227' -stroke none -draw 'circle 140,170 140,158' \
  -fill none -stroke '#3d2810' -strokewidth 3 -draw 'line 60,20 60,300' -draw 'line 120,20 120,300' \
  -strip "$scenes/hall/door.png"
$convert -size 300x160 xc:none -fill '#7a5530' -stroke '#3d2810' -strokewidth 4 \
  -draw 'rectangle 4,4 295,40' -draw 'rectangle 20,40 50,155' -draw 'rectangle 250,40 280,155' \
  -fill '#efe6cf' -stroke '#8a7a5a' -strokewidth 2 -draw 'polygon 110,4 180,0 186,18 116,22' \
  -strip "$scenes/hall/desk.png"
$convert -size 40x120 xc:none -fill '#efe6cf' -draw 'rectangle 10,40 30,119' \
  -fill '#f7c65a' -draw 'ellipse 20,22 8,18 0,360' -fill '#fff3c4' -draw 'ellipse 20,26 4,9 0,360' \
  -strip "$scenes/hall/candle.png"
$convert -size 1024x768 gradient:'#5c4a36'-'#2a2018' \
  -fill '#3d2c1c' -draw 'rectangle 0,600 1023,767' \
  -strip "$scenes/hall/zz_desk/background.png"
$convert -size 360x240 xc:none -fill '#efe6cf' -stroke '#8a7a5a' -strokewidth 3 \
  -draw 'rectangle 4,4 355,235' -stroke '#6a5a4a' -strokewidth 2 \
  -draw 'line 30,50 320,50' -draw 'line 30,90 320,90' -draw 'line 30,130 300,130' -draw 'line 30,170 220,170' \
  -strip "$scenes/hall/zz_desk/letter.png"
$convert -size 1024x768 gradient:'#2f4a3a'-'#14201a' \
  -fill '#4a3a28' -draw 'rectangle 0,600 1023,767' \
  -fill '#5a3d1e' -draw 'rectangle 60,80 420,580' -draw 'rectangle 604,80 964,580' \
  -fill '#2b1a0b' -draw 'rectangle 70,200 410,210' -draw 'rectangle 70,330 410,340' -draw 'rectangle 70,460 410,470' \
  -draw 'rectangle 614,200 954,210' -draw 'rectangle 614,330 954,340' -draw 'rectangle 614,460 954,470' \
  -strip "$scenes/library/background.png"
$convert -size 80x110 xc:none -fill '#8a2f2f' -stroke '#3a1010' -strokewidth 3 \
  -draw 'rectangle 4,4 75,105' -fill '#c9a227' -stroke none -draw 'rectangle 14,20 66,28' \
  -strip "$scenes/library/book.png"
$convert -size 120x260 xc:none -fill '#3d2810' -draw 'rectangle 54,60 66,250' -draw 'rectangle 20,240 100,256' \
  -fill '#f7c65a' -stroke '#8a5a12' -strokewidth 3 -draw 'polygon 20,60 100,60 80,4 40,4' \
  -strip "$scenes/library/lamp.png"
$convert -size 60x240 xc:none -fill '#8a8f99' -stroke '#3a3f48' -strokewidth 3 \
  -draw 'polygon 30,4 56,120 30,236 4,120' -strip "$scenes/library/arrow_back.png"

# ---- the font (number 1 of data/texts/fonts.cfg) ----
mkdir -p "$demo/data/texts"
"$fontmaker" --font "$font" --size 24 --out "$work/font_1" > /dev/null
cp "$work/font_1.ktext" "$demo/data/texts/font_1.ktext"
for page in "$work"/font_1_*.png; do
  cp "$page" "$demo/data/texts/$(basename "$page")"
done
echo "demo pictures and font written under $demo"
