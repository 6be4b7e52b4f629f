#!/usr/bin/python3
"""Writes the scene files and scripts of the demo's two shooter games under
demo/data/main/scenes: "zuma" (the marble run, a ball-chain scene by its
name) and "bubbleshooter" (the bubble board, a bubble-shooter scene by its name). Their pictures
are drawn by make-shooters.sh.

    /usr/bin/python3 tools/makedemo/shooters.py demo
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scenes import element, write  # noqa: E402

BACK = "data/main/scenes/library/arrow_back.png"

# The marble run's path: in at the top left, once round the room, then in
# to the hole right of the gun. Its top right bend keeps the marbles clear of
# the HUD's hint button (the top right corner down to y 108).
PATH = [(-30, 120), (250, 80), (560, 100), (820, 140), (950, 290), (930, 520), (760, 640), (470, 665),
        (200, 600), (120, 400), (220, 250), (470, 215), (720, 255), (800, 380), (700, 470)]
MARBLES = ["red", "green", "blue", "yellow"]
BUBBLES = ["red", "green", "blue", "yellow"]
# The banners of the won games: their words are texts of the game (font 1,
# centred, the title drawn 1.8 times the font's size): the marble run's in
# its golds, the bubble board's in its light blues.
MARBLES_TITLE_FONT = "1 1 255 210 74 0 0 0 0 0 0 1"
MARBLES_LINE_FONT = "1 1 232 216 168 0 0 0 0 0 0 0"
BANNER_TITLE_FONT = "1 1 138 232 255 0 0 0 0 0 0 1"
BANNER_LINE_FONT = "1 1 168 200 232 0 0 0 0 0 0 0"
# The rules under each game, in its pale ink (font 1, centred).
MARBLES_RULES_FONT = "1 1 216 200 160 0 0 0 0 0 0 0"
BUBBLES_RULES_FONT = "1 1 168 200 232 0 0 0 0 0 0 0"


def write_script(path, lines):
    """Writes a scene script; the arrow back to the library ends it."""
    lines = lines + ["", "action back_to_library $arrow_back {", " on_click {", "  goto library", " }", "}"]
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def marbles(folder):
    records = [element("arrow_back", BACK, 60, 240, 40, 384, 30),
               element("banner_title", None, 300, 30, 512, 364, 4, alpha=1, text="MARBLES_WON",
                       font=MARBLES_TITLE_FONT, scale=1.8),
               element("banner_line", None, 580, 30, 512, 416, 4, alpha=1, text="MARBLES_WON_LEAVE",
                       font=MARBLES_LINE_FONT),
               element("banner", "banner.png", 600, 130, 512, 384, 5),
               element("gun", "gun.png", 80, 80, 470, 430, 20),
               element("place_00", "red.png", 36, 36, 470, 430, 10),
               element("place_01", "green.png", 36, 36, 540, 470, 10),
               element("render", "render.png", 1024, 768, 512, 384, 50),
               element("hole", "hole.png", 70, 70, PATH[-1][0], PATH[-1][1], 60),
               element("rules", None, 1000, 30, 512, 740, 90, alpha=1, text="MARBLES_RULES",
                       font=MARBLES_RULES_FONT),
               element("background", "background.png", 1024, 768, 512, 384, 100)]
    records += [element("p_%02d" % i, "dent.png", 30, 30, x, y, 70) for i, (x, y) in enumerate(PATH)]
    records += [element(name, name + ".png", 36, 36, -100, -100, 200) for name in MARBLES + ["bomb", "slow"]]
    write(os.path.join(folder, "zuma.scene"), records)

    init = ["init {",
            " set #zuma_enable 1",
            " set #zuma_start_speed 10",
            " set #zuma_normal_speed_after 24",
            " set #zuma_normal_speed 0.4",
            " set #zuma_special_chance 0",
            " set #zuma_bomb_chanse 2",
            " set #zuma_slow_chanse 2",
            " set #click_ignore_region_00 $arrow_back"]
    init += [" set #zuma_main_points_%02d $p_%02d" % (i, i) for i in range(len(PATH))]
    init += [" set $ball_%02d $%s" % (i, name) for i, name in enumerate(MARBLES)]
    init += [" set #marbles_cleared 0",
             " set #marbles_won 0",
             " set #marbles_lost 0",
             " set #marbles_progress 0",
             " hide banner",
             " hide banner_title",
             " hide banner_line",
             " set_tooltip arrow_back TOOLTIP_BACK",
             " enable @back_to_library",
             "}"]
    script = [
        "; The marble run behind the library's marble jar: a chain of marbles",
        "; rolls along the dents towards the hole; marbles shot from the gun",
        "; go into the chain and three of a colour vanish; a marble in the hole",
        "; starts the run again; the rules stand below (the text MARBLES_RULES).",
        "; Thirty marbles cleared win the run: the chain and the gun stop, the",
        "; rules go and the banner says so (its words are the texts",
        "; MARBLES_WON and MARBLES_WON_LEAVE) over the chain as it stood; a",
        "; moment later a click anywhere leads back. The arrow leads back too.",
    ] + init + [
        "",
        "fun onDestroyed %kind %colour %x %y {",
        " add #marbles_cleared 1",
        " if #marbles_cleared = 30 {",
        "  set #marbles_won 1",
        "  set #zuma_enable 0",
        "  show banner",
        "  show banner_title",
        "  show banner_line",
        "  ; The rules go with the game: nothing is left to shoot.",
        "  hide rules",
        "  ; Won: the game keeps it at once.",
        "  call game:save_profile",
        "  ; A click meant as one more shot does not lead away at once.",
        "  after 1 {",
        "   enable @leave_won_run",
        "  }",
        " }",
        "}",
        "",
        "; The chain is not kept in a saved game: a won run entered again (a",
        "; start included) would show an empty track and a gun that turns but",
        "; no longer shoots. The run stays still, its track empty; the gun and",
        "; its two marbles stay hidden under the banner (the run shows the",
        "; marbles once it has bound its elements, so those are hidden a moment",
        "; later), and a click anywhere leads back at once.",
        "on !enter {",
        " if #marbles_won = 1 {",
        "  set #zuma_enable 0",
        "  show banner",
        "  show banner_title",
        "  show banner_line",
        "  hide gun",
        "  hide rules",
        "  after 0.05 {",
        "   hide place_00",
        "   hide place_01",
        "  }",
        "  enable @leave_won_run",
        " }",
        "}",
        "",
        "action leave_won_run $background {",
        " on_click {",
        "  goto library",
        " }",
        "}",
        "",
        "fun onBallReachedEnd {",
        " add #marbles_lost 1",
        " set #marbles_cleared 0",
        " call zuma_reset",
        "}",
        "",
        "fun first_ball_position %kind %colour %x %y %percent {",
        " set #marbles_progress %percent",
        "}",
    ]
    write_script(os.path.join(folder, "zuma.script"), script)


def bubble_layout():
    """Layout 1: 12 columns by 15 rows, pairs of a colour that shift by one
    colour a row. The board shows rows 10 to 14 at the start; new rows come
    from row 9 upwards."""
    cells = []
    for row in range(15):
        for col in range(12):
            cells.append("%d|%d|%d|" % (col, row, (col // 2 + row) % len(BUBBLES)))
    return ";###1|12|15|" + "".join(cells)


def bubbles(folder):
    records = [element("arrow_back", BACK, 60, 240, 40, 384, 30),
               element("banner_title", None, 300, 30, 512, 310, 4, alpha=1, text="BUBBLES_WON",
                       font=BANNER_TITLE_FONT, scale=1.8),
               element("banner_line", None, 540, 30, 512, 362, 4, alpha=1, text="BUBBLES_WON_LEAVE",
                       font=BANNER_LINE_FONT),
               element("banner", "banner.png", 560, 130, 512, 330, 5),
               element("gun", "gun.png", 80, 80, 512, 680, 20),
               element("place_00", "red.png", 40, 40, 512, 680, 10),
               element("place_01", "green.png", 40, 40, 600, 712, 10),
               element("render", "render.png", 1024, 768, 512, 384, 50),
               element("frame", "frame.png", 500, 500, 512, 330, 55),
               element("table", None, 480, 485, 512, 330, 58),
               element("rules", None, 1000, 30, 512, 740, 90, alpha=1, text="BUBBLES_RULES",
                       font=BUBBLES_RULES_FONT),
               element("background", "background.png", 1024, 768, 512, 384, 100)]
    records += [element(name, name + ".png", 40, 40, -100, -100, 200) for name in BUBBLES + ["bomb"]]
    write(os.path.join(folder, "bubbleshooter.scene"), records)

    init = ["init {",
            " set #_combination 1",
            " set #_table $table",
            " set #_new_bubbles_after 6"]
    init += [" set $bubble_%02d $%s" % (i, name) for i, name in enumerate(BUBBLES + ["bomb"])]
    init += [" set $bomb.bomb 1",
             " set $bomb.chance 5",
             " set #bubbles_popped 0",
             " set #bubbles_won 0",
             " set #bubbles_lost 0",
             " hide banner",
             " hide banner_title",
             " hide banner_line",
             " set_tooltip arrow_back TOOLTIP_BACK",
             " enable @back_to_library",
             "}"]
    script = [
        "; The bubble board behind the library's bubble jar. Its level is the",
        "; layout block below (the script reads it as a comment). Every sixth",
        "; shot pushes a row in; a bubble on the red line ends the game, which",
        "; starts again by itself; the rules stand below (the text",
        "; BUBBLES_RULES). Forty bubbles burst or dropped win the board: the",
        "; gun stops, the rules go and the banner says so (its words are the texts",
        "; BUBBLES_WON and BUBBLES_WON_LEAVE) over the board as it was won; a",
        "; moment later a click anywhere leads back. The arrow leads back too.",
        bubble_layout(),
    ] + init + [
        "",
        "fun popped {",
        " add #bubbles_popped 1",
        " if #bubbles_popped = 40 {",
        "  set #bubbles_won 1",
        "  set #bubbleshooter_gun_enable 0",
        "  show banner",
        "  show banner_title",
        "  show banner_line",
        "  ; The rules go with the game: nothing is left to shoot.",
        "  hide rules",
        "  ; Won: the game keeps it at once.",
        "  call game:save_profile",
        "  ; A click meant as one more shot does not lead away at once.",
        "  after 1 {",
        "   enable @leave_won_board",
        "  }",
        " }",
        "}",
        "",
        "; The board is not kept in a saved game: a won board entered again (a",
        "; start included) would show a fresh layout that can no longer be",
        "; played. The board stands still, its bubbles and its gun stay hidden",
        "; under the banner (the board shows the gun's two bubbles once it is",
        "; laid, so those are hidden a moment later), and a click anywhere",
        "; leads back at once.",
        "on !enter {",
        " if #bubbles_won = 1 {",
        "  set #bubbleshooter_enable 0",
        "  show banner",
        "  show banner_title",
        "  show banner_line",
        "  hide render",
        "  hide gun",
        "  hide rules",
        "  after 0.05 {",
        "   hide place_00",
        "   hide place_01",
        "  }",
        "  enable @leave_won_board",
        " }",
        "}",
        "",
        "action leave_won_board $background {",
        " on_click {",
        "  goto library",
        " }",
        "}",
        "",
        "fun onDestroyed {",
        " call popped",
        "}",
        "",
        "fun onBubbleDroped {",
        " call popped",
        "}",
        "",
        "fun onStartReset {",
        " add #bubbles_lost 1",
        " set #bubbles_popped 0",
        "}",
    ]
    write_script(os.path.join(folder, "bubbleshooter.script"), script)


def main():
    demo = sys.argv[1] if len(sys.argv) > 1 else "demo"
    scenes = os.path.join(demo, "data", "main", "scenes")
    marbles(os.path.join(scenes, "zuma"))
    bubbles(os.path.join(scenes, "bubbleshooter"))


if __name__ == "__main__":
    main()
