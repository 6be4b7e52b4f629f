#!/usr/bin/python3
"""Writes the scene files and data of the demo's untangle puzzle, credits and
strategy guide under demo/data (the pictures are drawn by
make-minigames.sh), and the elements that lead to them in the hall and the
library.

    /usr/bin/python3 tools/makedemo/minigames.py demo
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scenes import element, write  # noqa: E402

# Font 1 centred in a light ink, for the credits and the guide's titles.
TITLE_FONT = "1 1 242 230 200 0 0 0 0 0 0 0"
TEXT_FONT = "1 1 200 210 230 0 0 0 0 0 0 0"
# Font 1 left-aligned in dark ink on the guide's paper.
PAGE_FONT = "1 0 60 40 20 0 0 0 0 0 0 0"
PAGE_TITLE_FONT = "1 1 60 40 20 0 0 0 0 0 0 0"

# Six pins on a circle; the strings join them in a star that crosses itself.
PIN_COUNT = 6


def pin_places():
    places = []
    for i in range(PIN_COUNT):
        angle = math.radians(90 + i * 360 / PIN_COUNT)
        places.append((512 + round(230 * math.cos(angle)), 400 - round(230 * math.sin(angle))))
    return places


CREDITS_ROWS = [
    ("h", "Lantern Keep"), ("", None), ("h", "Design"), ("n", "Mara Quill"), ("", None),
    ("h", "Programming"), ("n", "Ivo Brand"), ("n", "Tess Ardent"), ("", None),
    ("h", "Pictures"), ("n", "Lio Fenn"), ("", None),
    ("h", "Testers"),
] + [("n", name) for name in ["Ada", "Ben", "Cleo", "Dov", "Eli", "Fay", "Gus", "Hal", "Ida", "Jon", "Kai",
                                "Lu", "Mo"]] + [("", None), ("h", "Thank you for playing")]


def credits_xml():
    rows = []
    for style, text in CREDITS_ROWS:
        if text is None:
            rows.append("   <Row/>")
        else:
            rows.append('   <Row><Cell ss:StyleID="%s"><Data ss:Type="String">%s</Data></Cell></Row>' % (style, text))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"\n'
            ' xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">\n'
            ' <Styles>\n'
            '  <Style ss:ID="Default" ss:Name="Normal"><Alignment ss:Vertical="Bottom"/></Style>\n'
            '  <Style ss:ID="h"><Alignment ss:Horizontal="Center"/><Font ss:Bold="1"/></Style>\n'
            '  <Style ss:ID="n"><Font ss:Bold="0"/></Style>\n'
            ' </Styles>\n'
            ' <Worksheet ss:Name="Credits">\n  <Table>\n' + "\n".join(rows) + "\n  </Table>\n </Worksheet>\n</Workbook>\n")


GUIDE_XML = """<?xml version="1.0" encoding="utf-8"?>
<xml>
 <guide>
  <chapter><h2>The Hall</h2>
   <page><ul><li>Take the candle from the desk.</li><li>Click the desk to read the letter.</li>
    <li>Sign the guest book.</li></ul><img src="hall.png"/><img src="desk.png"/></page>
   <page><ul><li>Go through the door to the library.</li></ul><img src="door.png"/></page>
  </chapter>
  <chapter><h2>The Library</h2>
   <page><ul><li>Light the lamp with the candle.</li><li>Pull the red book to open the shelf.</li></ul>
    <img src="library.png"/></page>
   <page><ul><li>Find the twelve objects on the shelf.</li><li>Answer the riddle: the owl.</li></ul>
    <img src="shelf.png"/></page>
  </chapter>
  <chapter><h2>The Puzzle Box</h2>
   <page><ul><li>Open the box on the floor beside the lamp.</li><li>Drag the pins until no string crosses another.</li></ul>
    <img src="box.png"/></page>
  </chapter>
 </guide>
 <toc><h2>Contents</h2><ul><li>1. The Hall</li><li>2. The Library</li><li>3. The Puzzle Box</li></ul></toc>
</xml>
"""


def main():
    demo = sys.argv[1] if len(sys.argv) > 1 else "demo"
    data = os.path.join(demo, "data")
    scenes = os.path.join(data, "main", "scenes")

    # The untangle puzzle behind the library's box (library_zz_untangle):
    # the pins, the two string pictures off the screen (the loose string's
    # depth is where the strings are drawn: over the board, under the pins),
    # the board and the way back.
    board = [element("untangle_pin_%02d" % (i + 1), "pin.png", 44, 44, x, y, 10)
             for i, (x, y) in enumerate(pin_places())]
    board += [
        element("untangle_string", "string.png", 16, 8, -200, -200, 50),
        element("untangle_string_tangled", "string_tangled.png", 16, 8, -200, -200, 50),
        element("arrow_back", "data/main/scenes/library/arrow_back.png", 60, 240, 40, 384, 30),
        element("background", "background.png", 1024, 768, 512, 384, 100),
    ]
    write(os.path.join(scenes, "library", "zz_untangle", "zz_untangle.scene"), board)

    # The credits: the target gives the centre column and where the lines
    # start (below the screen); the two templates give the looks.
    credits = [
        element("e_credits_target", None, 10, 10, 512, 800, 20),
        element("e_credits_title", None, 700, 40, -500, -500, 20, alpha=1, font=TITLE_FONT),
        element("e_credits_text", None, 700, 30, -500, -500, 20, alpha=1, font=TEXT_FONT),
        element("arrow_back", "data/main/scenes/library/arrow_back.png", 60, 240, 40, 384, 10),
        element("background", "background.png", 1024, 768, 512, 384, 100),
    ]
    write(os.path.join(scenes, "credits", "credits.scene"), credits)
    with open(os.path.join(scenes, "credits", "credits.xml"), "w", encoding="utf-8", newline="\n") as out:
        out.write(credits_xml())

    # The strategy guide: a book of two pages; titles and steps on the left
    # page, the screenshots on the right one, the contents across both. The
    # pages (y 120 to 748) start below the HUD's hint button.
    guide = [
        element("sg_title", None, 380, 50, 300, 190, 20, alpha=1, font=PAGE_TITLE_FONT),
        element("sg_text", None, 380, 400, 300, 430, 20, alpha=1, font=PAGE_FONT),
        element("sg_toc_title", None, 600, 50, 300, 190, 20, alpha=1, font=PAGE_TITLE_FONT),
        element("sg_toc_text", None, 380, 40, 300, 270, 20, alpha=1, font=PAGE_FONT),
    ]
    for i in range(5):
        guide.append(element("sg_image_%02d" % (i + 1), None, 200, 150, 640 + (i % 2) * 210, 220 + (i // 2) * 160,
                             20, alpha=1))
    guide += [
        element("next_page", "next.png", 64, 48, 880, 705, 15),
        element("prev_page", "prev.png", 64, 48, 620, 705, 15),
        element("to_contents", "contents.png", 120, 48, 750, 705, 15),
        element("arrow_back", "data/main/scenes/library/arrow_back.png", 60, 240, 40, 384, 10),
        element("background", "background.png", 1024, 768, 512, 384, 100),
    ]
    write(os.path.join(scenes, "strategy_guide", "strategy_guide.scene"), guide)
    os.makedirs(os.path.join(data, "strategy_guide", "screens"), exist_ok=True)
    with open(os.path.join(data, "strategy_guide", "guide.xml"), "w", encoding="utf-8", newline="\n") as out:
        out.write(GUIDE_XML)


if __name__ == "__main__":
    main()
