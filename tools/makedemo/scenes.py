#!/usr/bin/python3
"""Writes the text-form scene files of the demo's interface, hidden-object
and guest-book scenes under demo/data/main.

Each element is one "O" record followed by its picture ("I"), its base size
("W", "H"), its scale, position and depth as one-key tracks ("R", "S", "X",
"Y", "Z"), and optionally its alpha ("B"), a text key ("t") with the font
settings ("G"), or a track of several keys. Depths follow the draw order:
larger depths lie behind.

    /usr/bin/python3 tools/makedemo/scenes.py demo
"""

import os
import sys


def element(name, picture, width, height, x, y, z, alpha=None, text=None, font=None, track=None, scale=1):
    lines = ["O " + name]
    if picture:
        lines.append("I " + picture)
    lines += ["W %d" % width, "H %d" % height, "R 1", "K 0 %g" % scale, "S 1", "K 0 %g" % scale, "X 1", "K 0 %d" % x]
    if track:
        lines.append("Y %d" % len(track))
        lines += ["K %d %d" % key for key in track]
    else:
        lines += ["Y 1", "K 0 %d" % y]
    lines += ["Z 1", "K 0 %d" % z]
    if alpha is not None:
        lines += ["B 1", "K 0 %g" % alpha]
    if text:
        lines.append("t " + text)
    if font:
        lines.append("G " + font)
    return lines


def write(path, records, groups=()):
    lines = []
    for record in records:
        lines += record
    for name, members in groups:
        lines.append("C %s:0:0" % name)
        lines += ["c " + member for member in members]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


# The bar slides on the timeline of its two background elements: position
# -70 (hundredths of a second) is the hidden bar below the screen, 0 the bar
# shown at the bottom.
BAR_TRACK = [(-70, 838), (0, 718)]
PANEL_TRACK = [(-70, 830), (0, 710)]

# Font 1 centred, dark brown ink on the message line's cream box, no outline.
MESSAGE_FONT = "1 1 61 40 16 0 0 0 0 0 0 0"
FIELD_FONT = "1 0 60 40 20 0 0 0 0 0 0 0"

# The objects of the shelf: name, picture size, place. ho_mouse is never
# listed (the scene ignores it) and ho_owl is the riddle's answer.
SHELF_OBJECTS = [
    ("ho_key", 60, 30, 150, 150), ("ho_star", 48, 48, 330, 140), ("ho_coin", 36, 36, 520, 160),
    ("ho_feather", 30, 70, 700, 130), ("ho_cup", 50, 50, 880, 150), ("ho_spoon", 20, 64, 200, 300),
    ("ho_ring", 40, 40, 420, 320), ("ho_bell", 50, 56, 610, 300), ("ho_apple", 46, 46, 800, 320),
    ("ho_pear", 40, 56, 140, 470), ("ho_leaf", 56, 36, 360, 480), ("ho_shell", 50, 42, 560, 470),
    ("ho_mouse", 56, 32, 300, 620), ("ho_owl", 60, 70, 700, 610),
]
# Clutter that is no object to find: a click on it is a miss.
SHELF_CLUTTER = [("clutter_button", 34, 34, 760, 480), ("clutter_dice", 40, 40, 920, 470)]


# The particle elements and their definitions (data/particles/).
PARTICLES = [
    ("object_pick_click", "burst.particles"),
    ("object_found", "trail.particles"),
    ("object_found2", "trail_stars.particles"),
    ("item_in_inventory", "arrive.particles"),
    ("ho_dissolve", "dissolve.particles"),
    ("ho_siluete_found", "burst.particles"),
]


# The gem board (a match-3 room): its 8 x 8 layout (no line of three at the
# start, fourteen swaps that make one), the kinds in kind order, and the
# board's frame, 480 x 480 at (512, 400).
GEM_LAYOUT = [
    "PYPGYRGB",
    "BGPRGPBP",
    "BRBYBBPY",
    "PYRBBGYY",
    "PBBGGRGP",
    "BYYPGBBG",
    "YPRBRPRY",
    "PBRBGYBG",
]
GEM_COLOURS = [("R", "red"), ("G", "green"), ("B", "blue"), ("Y", "yellow"), ("P", "purple")]


def gem_script():
    """The gem board's script: the level object *gems that the scene reads
    through "#mg_match3Properties", the count of cleared gems and the way
    back."""
    lines = [
        "; The gem board behind the library's gem box: a match-3 game whose",
        "; level is the script object *gems (written by tools/makedemo/scenes.py).",
        "; Swapping two gems so that three or more of a colour line up clears",
        "; them; four or more leave a star gem. Thirty cleared gems show the",
        "; banner; the arrow leads back to the library.",
        "init {",
        " set #gems_cleared 0",
        " set #gem_moves 0",
        " hide banner",
    ]
    kinds = []
    for index, (letter, colour) in enumerate(GEM_COLOURS):
        kinds.append(("gem_" + colour, index, 0, 10))
    for index, (letter, colour) in enumerate(GEM_COLOURS):
        kinds.append(("star_" + colour, index, 16, 0))
    kinds.append(("ring", 99, 0, 0))
    kinds.append(("sparkle", 98, 0, 0))
    for i, (element, colour, kind_type, chance) in enumerate(kinds):
        name = "*kind%d" % i
        lines += [
            " set %s.background $%s" % (name, element),
            " set %s.foreground 0" % name,
            " set %s.color %d" % (name, colour),
            " set %s.type %d" % (name, kind_type),
            " set %s.drop_chance %d" % (name, chance),
            " set *gems.figures[%d] %s" % (i, name),
        ]
    for letter_index, (letter, colour) in enumerate(GEM_COLOURS):
        for prefix, cell_type in (("*cell_", 0), ("*spawn_", 1)):
            name = prefix + letter
            lines += [
                " set %s.figure %d" % (name, letter_index),
                " set %s.bottom -1" % name,
                " set %s.top -1" % name,
                " set %s.type %d" % (name, cell_type),
            ]
    letters = [letter for letter, colour in GEM_COLOURS]
    for row, text in enumerate(GEM_LAYOUT):
        for col, letter in enumerate(text):
            prefix = "*spawn_" if row == 0 else "*cell_"
            lines.append(" set *gems.fields[%d] %s%s" % (row * 8 + col, prefix, letter))
    lines += [
        " set *gems.table $table",
        " set *gems.cols 8",
        " set *gems.rows 8",
        " set *gems.hintTime 300",
        " set *gems.movingSpeed 12",
        " set *gems.effectSelection 10",
        " set *gems.hintSpecial 11",
        " set *gems.effectExplosion 11",
        " set *gems.created 1",
        " enable @back_to_library",
        "}",
        "",
        "; The board reads its level through #mg_match3Properties. A saved game",
        "; keeps the scene's variables but no script object: taken up again it",
        "; leaves that variable empty, while *gems, made by init at every start,",
        "; is there. So each entry points the variable at the level.",
        "on !enter {",
        " set #mg_match3Properties *gems",
        "}",
        "",
        "; Thirty gems cleared win the board: the game keeps it at once.",
        "fun onDestroyed {",
        " add #gems_cleared 1",
        " if #gems_cleared == 30 {",
        "  show banner",
        "  call game:save_profile",
        " }",
        "}",
        "",
        "fun onMove {",
        " add #gem_moves 1",
        "}",
        "",
        "action back_to_library $arrow_back {",
        " on_click {",
        "  goto library",
        " }",
        "}",
    ]
    assert sorted(set("".join(GEM_LAYOUT))) == sorted(letters)
    return "\n".join(lines) + "\n"


def main():
    demo = sys.argv[1] if len(sys.argv) > 1 else "demo"
    main_content = os.path.join(demo, "data", "main")

    # The HUD: the inventory bar (its panel and slot strip slide together),
    # its page arrows (invisible: the demo's items fit one page), the
    # pick-up glow, the message line with its face, the list's strike line,
    # the hint button and the marker that shows the hint's answer.
    hud = [
        element("_hud_inventory_left", "arrow_left.png", 40, 60, 180, 718, 8, alpha=0),
        element("_hud_inventory_right", "arrow_right.png", 40, 60, 844, 718, 8, alpha=0),
        element("inventory_background", "slots.png", 608, 84, 512, 0, 9, track=BAR_TRACK),
        element("_hud_inventory_background", "bar.png", 1024, 120, 512, 0, 10, track=PANEL_TRACK),
        element("pickup_front", "pickup_front.png", 96, 96, 512, 718, 6),
        element("pickup_back", "pickup_back.png", 120, 120, 512, 718, 7),
        element("face_icon", "face_icon.png", 80, 80, 212, 60, 4, alpha=0),
        element("msg_text", None, 560, 60, 552, 60, 4, alpha=0, font=MESSAGE_FONT),
        element("msg_back", "msg_back.png", 720, 100, 512, 60, 5, alpha=0),
        element("ho_strikeout", "strikeout.png", 64, 4, -100, -100, 20),
        element("hint_marker", "hint_marker.png", 120, 120, 512, 384, 3),
        element("hint_button", "hint_button.png", 96, 96, 964, 60, 2),
    ]
    write(os.path.join(main_content, "common", "hud", "hud.scene"), hud)

    # Pictures the interface draws: the white fill and the tooltip plane.
    images = [
        element("white", "white.png", 64, 64, -100, -100, 1),
        element("tooltip_left", "tooltip_left.png", 8, 32, -100, -100, 1),
        element("tooltip_back", "tooltip_back.png", 16, 32, -100, -100, 1),
        element("tooltip_right", "tooltip_right.png", 8, 32, -100, -100, 1),
    ]
    write(os.path.join(main_content, "common", "images", "images.scene"), images)

    # The pointer sheet: 4 x 4 shapes of 64 x 64.
    pointers = [element("pointers", "pointers.png", 256, 256, -200, -200, 1)]
    write(os.path.join(main_content, "common", "pointers", "pointers.scene"), pointers)

    # The particles the interface starts by name: the pick's sparks, its
    # trails, its arrival in the bar, the found object's dissolve and the
    # burst of a found silhouette.
    particles = [
        element(name + ":" + source, None, 32, 32, -100, -100, 1)
        for name, source in PARTICLES
    ]
    write(os.path.join(main_content, "common", "particles", "particles.scene"), particles)

    # The hidden-object scene behind the library's red book: the objects
    # first (the input step takes the first hit in element order), the
    # shelves behind them.
    shelf = [element(name, name + ".png", w, h, x, y, 40) for name, w, h, x, y in SHELF_OBJECTS]
    shelf += [element(name, name + ".png", w, h, x, y, 45) for name, w, h, x, y in SHELF_CLUTTER]
    shelf.append(element("arrow_back", "data/main/scenes/library/arrow_back.png", 60, 240, 40, 384, 30))
    shelf.append(element("background", "background.png", 1024, 768, 512, 384, 100))
    write(os.path.join(main_content, "scenes", "library", "ho_shelf", "ho_shelf.scene"), shelf)

    # The guest book: a page with a name field over a shade that dims the
    # desk's close-up (a click on the shade beside the page closes the book
    # unsigned; a click on the page keeps it open). The field lies on the
    # frame page.png draws for it (80, 130 to 480, 172 on the page, whose top
    # left corner is 232, 204). The shade's hit area is the four bands around
    # the page, in the shade's own frame, y counting upwards.
    page_left, page_top, page_width, page_height = 232, 204, 560, 360
    left, right = page_left - 512, page_left + page_width - 512
    top, bottom = 384 - page_top, 384 - page_top - page_height
    bands = [(-512, top, 512, 384), (-512, -384, 512, bottom), (-512, bottom, left, top), (right, bottom, 512, top)]
    shade = element("shade", "shade.png", 1024, 768, 512, 384, 90) + ["q %d" % len(bands)]
    for u0, v0, u1, v1 in bands:
        shade += ["Q 4", "u %d" % u0, "v %d" % v0, "u %d" % u1, "v %d" % v0, "u %d" % u1, "v %d" % v1,
                  "u %d" % u0, "v %d" % v1]
    book = [
        element("KUIEdit_name", None, 400, 42, 512, 355, 20, font=FIELD_FONT),
        element("page", "page.png", page_width, page_height, 512, 384, 50),
        shade,
    ]
    write(os.path.join(main_content, "scenes", "guestbook", "guestbook.scene"), book)

    # The gem board: the vault, the board's frame "table", the way back and
    # the banner; the kinds' pictures wait off the screen (the board draws
    # them on its cells).
    gems = [
        element("banner", "banner.png", 420, 90, 512, 90, 20),
        element("arrow_back", "data/main/scenes/library/arrow_back.png", 60, 240, 60, 400, 30),
        element("table", "table.png", 480, 480, 512, 400, 90),
        element("background", "background.png", 1024, 768, 512, 384, 100),
    ]
    pictures = ["gem_" + colour for letter, colour in GEM_COLOURS] + \
        ["star_" + colour for letter, colour in GEM_COLOURS] + ["ring", "sparkle"]
    for i, picture in enumerate(pictures):
        size = 60 if picture in ("ring", "sparkle") else 52
        gems.append(element(picture, picture + ".png", size, size, -300 - 70 * i, -300, 10))
    room = os.path.join(main_content, "scenes", "match3_gems")
    write(os.path.join(room, "match3_gems.scene"), gems)
    with open(os.path.join(room, "match3_gems.script"), "w", encoding="utf-8", newline="\n") as out:
        out.write(gem_script())
    # The mahjong table behind the library's games box (made a mahjong scene
    # by data/templates.cfg): the "table" without a picture spans the
    # board of 12 x 10 cells of 48 x 34 on its cloth; the tile pictures
    # ("mj_normal_NN", "mj_special_NN") lie behind the room, where only the
    # tiles that copy them are seen.
    table = [element("arrow_back", "data/main/scenes/library/arrow_back.png", 60, 240, 40, 384, 30),
             element("selection", "selection.png", 48, 68, -100, -100, 5),
             element("table", None, 576, 340, 512, 400, 50),
             element("cloth", "cloth.png", 640, 420, 512, 400, 60),
             element("background", "background.png", 1024, 768, 512, 384, 100)]
    table += [element("mj_normal_%02d" % i, "mj_normal_%02d.png" % i, 56, 76, 100 + 60 * i, 384, 200)
              for i in range(8)]
    table += [element("mj_special_%02d" % i, "mj_gold_%02d.png" % i, 56, 76, 600 + 60 * i, 384, 200)
              for i in range(4)]
    write(os.path.join(main_content, "scenes", "mahjong", "mahjong.scene"), table)

    # The token board behind the library's tile box (made a table match-3
    # scene by data/templates.cfg): "match3" without a picture spans the 8 x 8
    # fields of 56 pixels inside the tray; the token pictures "figure_NN",
    # the selection ring and the hint arrow lie off the screen, where only
    # the figures that copy them are seen.
    tokens = [element("arrow_back", "data/main/scenes/library/arrow_back.png", 60, 240, 40, 384, 30),
              element("match3", None, 448, 448, 512, 400, 50),
              element("tray", "tray.png", 480, 480, 512, 400, 60),
              element("selected_figure", "selected.png", 56, 56, -200, -200, 5),
              element("hint_figure", "hint.png", 64, 32, -300, -200, 4),
              element("background", "background.png", 1024, 768, 512, 384, 100)]
    tokens += [element("figure_%02d" % i, "token_%02d.png" % i, 48, 48, -100 - 60 * i, -100, 20)
               for i in range(5)]
    write(os.path.join(main_content, "scenes", "gem_table", "gem_table.scene"), tokens)


if __name__ == "__main__":
    main()
