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
  -strip "$scenes/hall/desk.png"
# The letter lying on the desk, a picture of its own (the element
# desk_letter, over the desk's top from 108, -2 of the desk): it goes when
# the letter is read in the desk's close-up.
$convert -size 80x26 xc:none \
  -fill '#efe6cf' -stroke '#8a7a5a' -strokewidth 2 -draw 'polygon 2,6 72,2 78,20 8,24' \
  -strip "$scenes/hall/desk_letter.png"
$convert -size 40x120 xc:none -fill '#efe6cf' -draw 'rectangle 10,40 30,119' \
  -fill '#f7c65a' -draw 'ellipse 20,22 8,18 0,360' -fill '#fff3c4' -draw 'ellipse 20,26 4,9 0,360' \
  -strip "$scenes/hall/candle.png"
# The hall's round window (the mask of the moon behind it), the moon, and
# the wall lamp drawn through the glow shader.
$convert -size 160x160 xc:none -fill '#1b2a4a' -stroke '#6b5a3c' -strokewidth 6 \
  -draw 'circle 80,80 80,4' -strip "$scenes/hall/mask_window.png"
$convert -size 50x50 xc:none -fill '#f3e7b0' -draw 'circle 25,25 25,2' \
  -fill '#d8c98a' -draw 'circle 18,20 18,14' -draw 'circle 31,33 31,29' -strip "$scenes/hall/moon.png"
$convert -size 60x90 xc:none -fill '#6b5a3c' -draw 'rectangle 26,60 34,89' \
  -fill '#e0a040' -stroke '#7a4a10' -strokewidth 3 -draw 'ellipse 30,32 24,28 0,360' \
  -strip "$scenes/hall/wall_lamp.png"
# The framed landscape drawn in sepia through the byte-code shader.
$convert -size 120x90 xc:'#4a90d9' -fill '#3f9a3a' -draw 'ellipse 30,92 70,40 0,360' \
  -fill '#2f7a2a' -draw 'ellipse 95,96 60,44 0,360' -fill '#f0c020' -draw 'circle 92,24 92,12' \
  -fill '#e8e8e8' -draw 'rectangle 34,48 58,66' -fill '#c03020' -draw 'polygon 30,48 46,36 62,48' \
  -fill none -stroke '#6b4a20' -strokewidth 8 -draw 'rectangle 3,3 116,86' \
  -strip "$scenes/hall/portrait.png"
$convert -size 1024x768 gradient:'#5c4a36'-'#2a2018' \
  -fill '#3d2c1c' -draw 'rectangle 0,600 1023,767' \
  -strip "$scenes/hall/zz_desk/background.png"
$convert -size 360x240 xc:none -fill '#efe6cf' -stroke '#8a7a5a' -strokewidth 3 \
  -draw 'rectangle 4,4 355,235' -stroke '#6a5a4a' -strokewidth 2 \
  -draw 'line 30,50 320,50' -draw 'line 30,90 320,90' -draw 'line 30,130 300,130' -draw 'line 30,170 220,170' \
  -strip "$scenes/hall/zz_desk/letter.png"
# The guest book shut on the desk: it lies there from the letter read until
# it is signed, and a click opens it again.
$convert -size 200x140 xc:none -fill '#e8dcc0' -draw 'roundrectangle 8,10 199,139 8,8' \
  -fill '#6a2418' -stroke '#2e0e08' -strokewidth 3 -draw 'roundrectangle 2,2 191,131 10,10' \
  -fill none -stroke '#c9a227' -strokewidth 2 -draw 'roundrectangle 14,14 179,119 6,6' \
  -stroke none -fill '#3e140c' -draw 'rectangle 2,10 18,123' \
  -fill '#e8c86a' -font "$font" -pointsize 22 -gravity center -annotate +6+0 'Guest book' \
  -strip PNG32:"$scenes/hall/zz_desk/guest_book.png"
$convert -size 1024x768 gradient:'#2f4a3a'-'#14201a' \
  -fill '#4a3a28' -draw 'rectangle 0,600 1023,767' \
  -fill '#5a3d1e' -draw 'rectangle 60,80 420,580' -draw 'rectangle 604,80 964,580' \
  -fill '#2b1a0b' -draw 'rectangle 70,200 410,210' -draw 'rectangle 70,330 410,340' -draw 'rectangle 70,460 410,470' \
  -draw 'rectangle 614,200 954,210' -draw 'rectangle 614,330 954,340' -draw 'rectangle 614,460 954,470' \
  -strip "$scenes/library/background.png"
$convert -size 80x110 xc:none -fill '#8a2f2f' -stroke '#3a1010' -strokewidth 3 \
  -draw 'rectangle 4,4 75,105' -fill '#c9a227' -stroke none -draw 'rectangle 14,20 66,28' \
  -strip "$scenes/library/book.png"
# The reading lamp, dark until the candle lights it: its shade as it hangs
# unlit, the same shade lit, the hover picture drawn over the unlit lamp
# while the pointer is on it, and the light it casts on the shelves around
# it once it burns.
lamp() {
  $convert -size 120x260 xc:none -fill '#3d2810' -draw 'rectangle 54,60 66,250' -draw 'rectangle 20,240 100,256' \
    -fill "$1" -stroke "$2" -strokewidth 3 -draw 'polygon 20,60 100,60 80,4 40,4' -strip "$3"
}
lamp '#8a6a3a' '#4a3018' "$scenes/library/lamp.png"
lamp '#fff3c4' '#f7c65a' "$scenes/library/lamp_lit.png"
$convert -size 120x260 xc:none -fill '#f2d38a80' -stroke '#f2d38a' -strokewidth 3 \
  -draw 'polygon 20,60 100,60 80,4 40,4' -strip PNG32:"$scenes/library/lamp_h.png"
$convert -size 480x480 radial-gradient:'#ffdf8aa0'-'#f7c65a00' -strip PNG32:"$scenes/library/lamp_light.png"
$convert -size 60x240 xc:none -fill '#8a8f99' -stroke '#3a3f48' -strokewidth 3 \
  -draw 'polygon 30,4 56,120 30,236 4,120' -strip "$scenes/library/arrow_back.png"

# ---- the interface of the main content (system scenes under common/) ----
# hud: the inventory bar, pick-up glow, message line, hint button and marker;
# images: the white fill and the tooltip plane; pointers: the 4 x 4 sheet of
# pointer shapes.
common="$demo/data/main/common"
mkdir -p "$common/hud" "$common/images" "$common/pointers"
# The HUD draws the strip in place of the slot strip's element, so the panel
# carries the strip's tray too, where the strip lies on it (the strip's top
# left corner is 208, 26 on the panel): one outline around the eight slots,
# none between them. The workshop's row lies in the same tray and keeps what
# is left of it centred, half a slot over for each entry gone, so outlines
# of single slots would stand across a lone entry.
$convert -size 1024x120 gradient:'#5a3d1e'-'#2b1a0b' \
  -fill '#c9a227' -draw 'rectangle 0,0 1023,3' \
  -fill '#00000033' -stroke '#8a6a30' -strokewidth 2 -draw 'roundrectangle 212,32 811,103 8,8' \
  -strip "$common/hud/bar.png"
$convert -size 608x84 xc:none -fill none -stroke '#8a6a30' -strokewidth 2 -draw 'roundrectangle 4,6 603,77 8,8' \
  -strip "$common/hud/slots.png"
$convert -size 40x60 xc:none -fill '#f2d38a' -draw 'polygon 36,4 4,30 36,56' -strip "$common/hud/arrow_left.png"
$convert -size 40x60 xc:none -fill '#f2d38a' -draw 'polygon 4,4 36,30 4,56' -strip "$common/hud/arrow_right.png"
$convert -size 120x120 radial-gradient:'#fff3c4'-none -strip "$common/hud/pickup_back.png"
$convert -size 96x96 xc:none -fill '#fff3c4' \
  -draw 'polygon 48,4 56,40 92,48 56,56 48,92 40,56 4,48 40,40' -strip "$common/hud/pickup_front.png"
$convert -size 720x100 xc:none -fill '#efe6cf' -stroke '#8a7a5a' -strokewidth 3 \
  -draw 'roundrectangle 2,2 717,97 20,20' -strip "$common/hud/msg_back.png"
$convert -size 80x80 xc:none -fill '#e8c39e' -stroke '#6b4a2a' -strokewidth 3 -draw 'circle 40,40 40,6' \
  -fill '#3d2810' -stroke none -draw 'circle 28,34 28,29' -draw 'circle 52,34 52,29' \
  -fill none -stroke '#6b4a2a' -strokewidth 3 -draw 'arc 24,40 56,62 20,160' -strip "$common/hud/face_icon.png"
$convert -size 64x4 xc:'#3a1010' -strip "$common/hud/strikeout.png"
$convert -size 120x120 xc:none -fill none -stroke '#fff3c4' -strokewidth 6 -draw 'circle 60,60 60,8' \
  -strokewidth 3 -draw 'circle 60,60 60,22' -strip "$common/hud/hint_marker.png"
$convert -size 96x96 xc:none -fill '#2a3b6b' -stroke '#f2d38a' -strokewidth 4 -draw 'circle 48,48 48,4' \
  -stroke none -fill '#3b2a14' -draw 'rectangle 42,18 54,24' \
  -fill '#f7c65a' -draw 'roundrectangle 32,24 64,70 6,6' -fill '#fff3c4' -draw 'ellipse 48,48 9,14 0,360' \
  -fill '#3b2a14' -draw 'rectangle 28,70 68,76' -strip "$common/hud/hint_button.png"
$convert -size 64x64 xc:'#ffffff' -strip "$common/images/white.png"
$convert -size 8x32 xc:none -fill '#1c1f2b' -draw 'roundrectangle 0,0 15,31 6,6' -strip "$common/images/tooltip_left.png"
$convert -size 16x32 xc:'#1c1f2b' -strip "$common/images/tooltip_back.png"
$convert -size 8x32 xc:none -fill '#1c1f2b' -draw 'roundrectangle -8,0 7,31 6,6' -strip "$common/images/tooltip_right.png"
# The 16 shapes: an arrow whose colour tells the shape (0 plain, 1 look,
# 4 pick, 5 use, 14 the over-click pause...), each in a 64 x 64 cell with its
# tip at the cell's centre.
colours=('#f2e6c8' '#9fd3f0' '#c0c0c0' '#f0a0a0' '#f7c65a' '#9ff0a0' '#a0a0f0' '#f0a0f0'
         '#f2e6c8' '#f2e6c8' '#f2e6c8' '#f2e6c8' '#f2e6c8' '#f2e6c8' '#d94f30' '#f2e6c8')
draws=()
for shape in $(seq 0 15); do
  cx=$(( (shape % 4) * 64 + 32 )); cy=$(( (shape / 4) * 64 + 32 ))
  draws+=(-fill "${colours[$shape]}" -draw "polygon $cx,$cy $((cx+22)),$((cy+14)) $((cx+12)),$((cy+16)) $((cx+18)),$((cy+28)) $((cx+12)),$((cy+30)) $((cx+6)),$((cy+18)) $cx,$((cy+26))")
done
$convert -size 256x256 xc:none -stroke '#1c1f2b' -strokewidth 2 "${draws[@]}" -strip "$common/pointers/pointers.png"

# ---- the inventory of the main content (data/main/inventory/) ----
inventory="$demo/data/main/inventory"
mkdir -p "$inventory"
$convert -size 64x64 xc:none -fill '#efe6cf' -draw 'rectangle 26,26 38,60' \
  -fill '#f7c65a' -draw 'ellipse 32,14 6,12 0,360' -fill '#fff3c4' -draw 'ellipse 32,17 3,6 0,360' \
  -strip "$inventory/candle.png"
$convert -size 64x64 xc:none -fill '#c9a227' -stroke '#6b5310' -strokewidth 2 \
  -draw 'circle 16,32 16,20' -draw 'rectangle 26,29 60,35' -draw 'rectangle 50,35 54,44' -strip "$inventory/key.png"
$convert -size 64x64 xc:none -fill '#f7c65a' -stroke '#8a5a12' -strokewidth 2 \
  -draw 'polygon 32,4 40,24 60,24 44,38 50,58 32,46 14,58 20,38 4,24 24,24' -strip "$inventory/star.png"
$convert -size 64x64 xc:none -fill '#efe6cf' -stroke '#8a7a5a' -strokewidth 2 \
  -draw 'polygon 10,58 54,6 58,10 14,60' -fill '#3a3f48' -draw 'polygon 10,58 14,50 18,54' -strip "$inventory/quill.png"

# ---- the shelf: the hidden-object scene behind the library's red book ----
shelf="$scenes/library/ho_shelf"
mkdir -p "$shelf"
$convert -size 1024x768 gradient:'#6b4a2a'-'#3d2810' \
  -fill '#2b1a0b' -draw 'rectangle 0,200 1023,214' -draw 'rectangle 0,370 1023,384' -draw 'rectangle 0,540 1023,554' \
  -fill '#4a3018' -draw 'rectangle 0,0 30,767' -draw 'rectangle 993,0 1023,767' \
  -fill '#8a2f2f' -draw 'rectangle 40,90 70,200' -draw 'rectangle 960,260 985,370' \
  -fill '#2f4a3a' -draw 'rectangle 72,110 96,200' -draw 'rectangle 470,420 500,540' \
  -fill '#5a3d1e' -draw 'rectangle 250,230 290,370' -draw 'rectangle 640,600 700,740' \
  -strip "$shelf/background.png"
obj() { $convert -size "$1" xc:none "${@:3}" -strip "$shelf/$2.png"; }
obj 60x30 ho_key -fill '#c9a227' -stroke '#6b5310' -strokewidth 2 -draw 'circle 12,15 12,5' -draw 'rectangle 22,12 58,18' -draw 'rectangle 48,18 52,27'
obj 48x48 ho_star -fill '#f7c65a' -stroke '#8a5a12' -strokewidth 2 -draw 'polygon 24,2 30,18 46,18 33,28 38,45 24,35 10,45 15,28 2,18 18,18'
obj 36x36 ho_coin -fill '#d9b84a' -stroke '#8a6a12' -strokewidth 3 -draw 'circle 18,18 18,3'
obj 30x70 ho_feather -fill '#e0e8f0' -stroke '#8090a0' -strokewidth 2 -draw 'ellipse 15,30 11,28 0,360' -draw 'line 15,4 15,68'
obj 50x50 ho_cup -fill '#d0d8e0' -stroke '#505860' -strokewidth 2 -draw 'polygon 6,8 38,8 34,46 10,46' -fill none -draw 'arc 32,14 48,34 270,90'
obj 20x64 ho_spoon -fill '#c0c8d0' -stroke '#505860' -strokewidth 2 -draw 'ellipse 10,12 8,10 0,360' -draw 'rectangle 8,22 12,62'
obj 40x40 ho_ring -fill none -stroke '#f7c65a' -strokewidth 5 -draw 'circle 20,22 20,8' -fill '#9fd3f0' -stroke none -draw 'circle 20,7 20,2'
obj 50x56 ho_bell -fill '#c9a227' -stroke '#6b5310' -strokewidth 2 -draw 'polygon 25,4 40,20 46,46 4,46 10,20' -draw 'circle 25,50 25,45'
obj 46x46 ho_apple -fill '#c83030' -stroke '#601010' -strokewidth 2 -draw 'circle 23,26 23,6' -fill '#2f8f2f' -draw 'ellipse 30,6 6,3 0,360'
obj 40x56 ho_pear -fill '#b8c83a' -stroke '#5a6010' -strokewidth 2 -draw 'circle 20,38 20,22' -draw 'circle 20,18 20,8'
obj 56x36 ho_leaf -fill '#3a8f3a' -stroke '#1a4a1a' -strokewidth 2 -draw 'ellipse 26,18 22,12 0,360' -draw 'line 4,18 54,18'
obj 50x42 ho_shell -fill '#f0d0c0' -stroke '#8a6050' -strokewidth 2 -draw 'polygon 25,2 48,30 40,40 10,40 2,30' -draw 'line 25,2 25,40' -draw 'line 25,2 12,40' -draw 'line 25,2 38,40'
obj 34x34 clutter_button -fill '#5a6a9a' -stroke '#2a3050' -strokewidth 2 -draw 'circle 17,17 17,2' -fill '#2a3050' -draw 'circle 12,12 12,10' -draw 'circle 22,12 22,10' -draw 'circle 12,22 12,20' -draw 'circle 22,22 22,20'
obj 40x40 clutter_dice -fill '#f4f0e8' -stroke '#303030' -strokewidth 2 -draw 'roundrectangle 2,2 37,37 6,6' -fill '#303030' -draw 'circle 10,10 10,7' -draw 'circle 20,20 20,17' -draw 'circle 30,30 30,27'
obj 56x32 ho_mouse -fill '#8a8a8a' -stroke '#404040' -strokewidth 2 -draw 'ellipse 24,20 18,10 0,360' -draw 'circle 38,10 38,5' -fill none -draw 'line 6,22 0,30'
obj 60x70 ho_owl -fill '#8a6a4a' -stroke '#3d2810' -strokewidth 2 -draw 'ellipse 30,42 24,26 0,360' -fill '#f7e6a0' -draw 'circle 20,30 20,22' -draw 'circle 40,30 40,22' -fill '#202020' -draw 'circle 20,30 20,27' -draw 'circle 40,30 40,27' -fill '#c9a227' -draw 'polygon 26,38 34,38 30,46'

# ---- the gem board behind the library's gem box (a match-3 room) ----
bash tools/makedemo/match3.sh "$demo"

# ---- the guest book, opened by the desk's letter ----
mkdir -p "$scenes/guestbook"
$convert -size 560x360 xc:none -fill '#efe6cf' -stroke '#8a7a5a' -strokewidth 4 \
  -draw 'roundrectangle 2,2 557,357 16,16' -stroke '#6a5a4a' -strokewidth 2 -draw 'line 90,260 470,260' \
  -fill '#fbf7ec' -stroke '#8a7a5a' -draw 'rectangle 80,130 480,172' \
  -stroke none -fill '#3d2810' -font "$font" -pointsize 30 -gravity north -annotate +0+50 'Guest book' \
  -fill '#6a5a4a' -pointsize 18 -annotate +0+190 'Write your name, then press Return' \
  -pointsize 15 -annotate +0+216 '(letters and digits only, no spaces)' \
  -strip "$scenes/guestbook/page.png"
$convert -size 1024x768 xc:'#0c0a0866' -strip "$scenes/guestbook/shade.png"

# ---- particles (data/particles/): the sparks of a pick, its trail into the
# bar, the glow of its arrival and the dissolve of a found object; the
# "particles" system scene names them ----
particles="$demo/data/particles"
mkdir -p "$particles" "$common/particles"
$convert -size 32x32 radial-gradient:'#fff3c4'-none -strip "$particles/spark.png"
$convert -size 32x32 xc:none -fill '#fff3c4' \
  -draw 'polygon 16,0 19,13 32,16 19,19 16,32 13,19 0,16 13,13' -strip "$particles/star.png"
# Q: start delay, duration and cycle in seconds (a cycle makes it loop); E:
# emissions a second; C: particles an emission; L: life in seconds; S/T: the
# area's half sizes; D: direction in degrees; V: speed in pixels a second;
# X/Y: size at birth : at death; A/R/G/B: 0-255 at birth and at death; F:
# fade in and out as shares of a life; O B 1: particles stay where they were
# born (a trail) instead of following the emitter.
cat > "$particles/trail.particles" <<'PARTICLES'
I spark.png
O B 1
Q 0 0 1 1
E 80
C 1 2
L 0.3 0.6
S 6
T 6
D 0 360
V 10 40
X 30 40 : 6 8
Y 30 40 : 6 8
R 255 255
G 243 200
B 196 90
A 255 0
F 0.1 0.6
PARTICLES
cat > "$particles/trail_stars.particles" <<'PARTICLES'
I star.png
O B 1
Q 0 0 1 1
E 20
C 1
L 0.5 0.8
S 10
T 10
D 0 360
V 5 20
N 0 360 : 90 450
X 20 26 : 4 6
Y 20 26 : 4 6
A 255 0
F 0.2 0.5
PARTICLES
cat > "$particles/burst.particles" <<'PARTICLES'
I spark.png
Q 0 0 0.1 0
E 100
C 12 16
Z 32
L 0.3 0.5
S 4
T 4
D 0 360
V 120 220
X 22 28 : 4 6
Y 22 28 : 4 6
G 243 220
B 196 120
A 255 0
F 0 0.7
PARTICLES
cat > "$particles/arrive.particles" <<'PARTICLES'
I star.png
Q 0 0 0.1 0
E 100
C 8 10
Z 20
L 0.4 0.6
S 20
T 20
D 0 360
V 30 80
N 0 360 : 180 540
X 16 22 : 4 6
Y 16 22 : 4 6
A 255 0
F 0.1 0.6
PARTICLES
cat > "$particles/dissolve.particles" <<'PARTICLES'
I spark.png
Q 0 0 0.3 0
E 60
C 4 6
Z 24
L 0.4 0.7
S 24
T 24
D 250 290
V 20 60
X 16 20 : 2 4
Y 16 20 : 2 4
A 220 0
F 0.1 0.6
PARTICLES

# Every picture of the interface, the inventory, the shelf and the guest book
# is written as 8-bit RGBA: ImageMagick would otherwise pick grey or palette
# forms for the plain ones.
for picture in "$common"/*/*.png "$particles"/*.png "$inventory"/*.png "$shelf"/*.png "$scenes/guestbook"/*.png; do
  $convert "$picture" -strip PNG32:"$picture"
done

# ---- the mahjong table's pictures ----
bash tools/makedemo/make-mahjong.sh > /dev/null

# ---- the scene files of the interface, the shelf and the guest book ----
$python tools/makedemo/scenes.py "$demo"

# ---- the library's puppet: its skeleton, atlas and page ----
$python tools/spinepuppet/make-puppet.py "$demo"

# ---- the font (number 1 of data/texts/fonts.cfg) ----
mkdir -p "$demo/data/texts"
"$fontmaker" --font "$font" --size 24 --out "$work/font_1" > /dev/null
cp "$work/font_1.ktext" "$demo/data/texts/font_1.ktext"
for page in "$work"/font_1_*.png; do
  cp "$page" "$demo/data/texts/$(basename "$page")"
done
# ---- the bonus content: the garden behind the hall's lantern sign ----
bash tools/makedemo/make-bonus.sh > /dev/null
# ---- the untangle puzzle, the credits and the strategy guide ----
bash tools/makedemo/make-minigames.sh
# ---- the marble run and the bubble board ----
bash tools/makedemo/make-shooters.sh > /dev/null
# ---- the rooms' music and the library's crystal ball video ----
bash tools/makedemo/make-media.sh
# ---- the workshop, its tool drawer and the music box, crank and tool set ----
$python tools/makedemo/workshop.py "$demo"

echo "demo pictures and font written under $demo"
