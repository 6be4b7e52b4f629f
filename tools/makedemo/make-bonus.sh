#!/usr/bin/env bash
# Draws the demo's bonus content "bonus" (data/bonus: the moonlit garden
# behind the hall's lantern sign) and the sign itself (ImageMagick), and
# writes the garden's scene file. make-demo.sh runs it; it can run on its
# own.
#
#   bash tools/makedemo/make-bonus.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
demo="$(pwd)/demo"
convert=/usr/bin/convert
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
hall="$demo/data/main/scenes/hall"
garden="$demo/data/bonus/scenes/garden"
mkdir -p "$garden"

# The sign on the hall's right wall: a lantern on a board.
$convert -size 120x90 xc:none -fill '#3d2810' -stroke '#c9a227' -strokewidth 3 \
  -draw 'roundrectangle 4,30 115,86 8,8' -fill '#f7c65a' -stroke '#8a5a12' -draw 'circle 60,26 60,6' \
  -font "$font" -pointsize 16 -fill '#f2d38a' -stroke none -gravity south -annotate +0+12 'BONUS' \
  -strip PNG32:"$hall/bonus_sign.png"

# The garden: night sky, the moon, hedges and a lawn.
$convert -size 1024x768 gradient:'#0c1a3a'-'#1c3a2a' \
  -fill '#f2eed8' -draw 'circle 820,130 820,80' \
  -fill '#12301f' -draw 'ellipse 150,560 260,140 180,360' -draw 'ellipse 880,570 240,130 180,360' \
  -fill '#2a5a36' -draw 'rectangle 0,600 1023,767' \
  -font "$font" -pointsize 30 -fill '#f2d38a' -gravity north -annotate +0+30 'The moonlit garden' \
  -strip PNG32:"$garden/background.png"
# The fountain in the middle: a click makes it splash.
$convert -size 240x200 xc:none -fill '#8a8f99' -stroke '#3a3f48' -strokewidth 4 \
  -draw 'ellipse 120,160 110,34 0,360' -draw 'rectangle 104,60 136,160' \
  -fill '#7fb8e8' -stroke none -draw 'ellipse 120,150 90,22 0,360' -draw 'ellipse 120,50 30,40 0,360' \
  -strip PNG32:"$garden/fountain.png"

/usr/bin/python3 - "$demo" <<'PYTHON'
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(sys.argv[1]), "tools", "makedemo"))
from scenes import element, write

garden = os.path.join(sys.argv[1], "data", "bonus", "scenes", "garden")
write(os.path.join(garden, "garden.scene"), [
    element("fountain", "fountain.png", 240, 200, 512, 520, 40),
    element("arrow_back", "data/main/scenes/library/arrow_back.png", 60, 240, 40, 384, 30),
    element("background", "background.png", 1024, 768, 512, 384, 100),
])
PYTHON
echo "bonus content written under $demo/data/bonus"
