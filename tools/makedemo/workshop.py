#!/usr/bin/python3
"""Draws (ImageMagick) and writes the demo's workshop and what belongs to it:

- the workshop "iho_workshop", an interactive hidden-object room behind the
  library's workshop sign: its row holds a gear (two halves to find) and an
  oil can; the gear mends the clock, the oil can the squeaking cart. With
  both used the room gives the music box and its crank;
- the tool drawer "library_ho_toolbox", a hidden-object scene that shows its
  objects as silhouettes; searching it to the end gives the tool set;
- the music box, a plus item with two states (closed, playing) and a
  close-up: the crank and the tool set used on it there assemble it;
- the crank, an apparatus item, and the tool set, a group item drawn from
  the groups of the inventory scene: both are used in the music box's
  close-up.

    /usr/bin/python3 tools/makedemo/workshop.py demo
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scenes import PANEL_TRACK, element, write  # noqa: E402

CONVERT = "/usr/bin/convert"

# The top edge of the HUD's panel (120 high) once the bar has risen.
BAR_TOP = PANEL_TRACK[-1][1] - 120 // 2

# The entries of the workshop's row: entry, its pieces (name, place).
GEAR_PIECES = [("iho_gear_01", 180, 520), ("iho_gear_02", 300, 220)]
OILCAN_PIECES = [("iho_oilcan_01", 560, 600)]

# The drawer's objects: name, colour, shape, place.
DRAWER_OBJECTS = [
    ("ho_wrench", "#b0b8c0", "rectangle 8,26 72,38", 220, 200),
    ("ho_hammer", "#a0522d", "rectangle 34,10 46,70", 480, 260),
    ("ho_saw", "#c0c8d0", "polygon 4,60 76,20 76,60", 760, 220),
    ("ho_pliers", "#708090", "polygon 40,6 70,74 40,50 10,74", 300, 470),
    ("ho_ruler", "#e0c060", "rectangle 4,34 76,46", 640, 480),
    ("ho_nail", "#909090", "rectangle 36,6 44,74", 860, 460),
]


def draw(path, *arguments):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run([CONVERT, *arguments, "-strip", "PNG32:" + path], check=True)


def gear(path, fill, half=None):
    """An 80 x 80 gear; `half` "left" or "right" keeps that half and the
    hub only."""
    teeth = []
    for i in range(8):
        teeth += ["-draw", "translate 40,40 rotate %d rectangle -7,-38 7,-24" % (i * 45)]
    crop = []
    if half is not None:
        # Each half keeps the hub, so a click on the piece's centre hits it.
        keep = "i<40" if half == "left" else "i>=40"
        crop = ["-channel", "A", "-fx", keep + "?u:0", "+channel", "-fill", "#7a5a10", "-draw", "circle 40,40 40,32"]
    draw(path, "-size", "80x80", "xc:none", "-fill", fill, "-draw", "circle 40,40 40,12", *teeth, *crop)


def oilcan(path, fill):
    draw(path, "-size", "80x80", "xc:none", "-fill", fill, "-draw", "roundrectangle 14,34 58,74 6,6",
         "-draw", "polygon 56,44 78,18 78,26 58,56", "-draw", "rectangle 28,22 44,34")


def clock(path, mended):
    """The workshop's clock, 120 x 180. Broken: its hands hang down and the
    round window under the face shows an empty axle where the gear belongs.
    Mended: the brass gear turns in that window and the hands stand up."""
    window = ["-fill", "#2b1a0b", "-draw", "circle 60,135 60,105"]
    if mended:
        hands = ["-draw", "line 60,60 42,44", "-draw", "line 60,60 86,42"]
        teeth = []
        for i in range(8):
            teeth += ["-draw", "translate 60,135 rotate %d rectangle -5,-26 5,-17" % (i * 45 + 22)]
        inside = ["-fill", "#c9a227", "-draw", "circle 60,135 60,116", *teeth,
                  "-fill", "#7a5a10", "-draw", "circle 60,135 60,129"]
    else:
        hands = ["-draw", "line 60,60 50,90", "-draw", "line 60,60 68,84"]
        inside = ["-fill", "#909090", "-draw", "circle 60,135 60,131"]
    draw(path, "-size", "120x180", "xc:none", "-fill", "#6b3a1a", "-draw", "roundrectangle 4,4 115,175 10,10",
         "-fill", "#efe6cf", "-draw", "circle 60,60 60,20", *window, *inside,
         "-stroke", "#2b1a0b", "-strokewidth", "4", *hands, "-stroke", "none", "-fill", "#2b1a0b",
         "-draw", "circle 60,60 60,54")


def cart(path, oiled):
    """The workshop's cart, 160 x 100. Squeaking: its wheels are rust brown
    and flecked, with squeak marks beside the right one. Oiled: dark clean
    wheels with brass hubs and spokes and a gleam of oil."""
    wheels = []
    for x in (40, 120):
        if oiled:
            wheels += ["-fill", "#2b1a0b", "-draw", "circle %d,75 %d,95" % (x, x),
                       "-stroke", "#c9a227", "-strokewidth", "3",
                       "-draw", "line %d,60 %d,90" % (x, x), "-draw", "line %d,75 %d,75" % (x - 15, x + 15),
                       "-stroke", "none", "-fill", "#c9a227", "-draw", "circle %d,75 %d,81" % (x, x),
                       "-fill", "#fff3c4", "-draw", "ellipse %d,65 6,3 0,360" % (x - 8)]
        else:
            wheels += ["-fill", "#8a4a1c", "-draw", "circle %d,75 %d,95" % (x, x),
                       "-fill", "#c0652a", "-draw", "circle %d,68 %d,72" % (x - 8, x - 8),
                       "-draw", "circle %d,82 %d,85" % (x + 9, x + 9), "-draw", "circle %d,80 %d,82" % (x - 10, x - 10),
                       "-fill", "#5a2a0a", "-draw", "circle %d,75 %d,79" % (x, x)]
    squeak = [] if oiled else ["-fill", "none", "-stroke", "#e8dcc0", "-strokewidth", "2",
                               "-draw", "line 144,62 154,56", "-draw", "line 146,74 158,74",
                               "-draw", "line 144,86 154,92"]
    draw(path, "-size", "160x100", "xc:none", "-fill", "#8a6a30", "-draw", "rectangle 10,10 150,60", *wheels,
         *squeak)


def pictures(demo):
    main = os.path.join(demo, "data", "main")
    room = os.path.join(main, "scenes", "iho_workshop")
    draw(os.path.join(room, "background.png"), "-size", "1024x768", "gradient:#5a4630-#2a1e12",
         "-fill", "#6b4a2a", "-draw", "rectangle 0,560 1024,768",
         "-fill", "#3d2810", "-draw", "rectangle 80,540 940,570")
    gear(os.path.join(room, "sil_gear.png"), "#1a1a1a")
    gear(os.path.join(room, "iho_gear_01.png"), "#c9a227", "left")
    gear(os.path.join(room, "iho_gear_02.png"), "#c9a227", "right")
    oilcan(os.path.join(room, "sil_oilcan.png"), "#1a1a1a")
    oilcan(os.path.join(room, "iho_oilcan_01.png"), "#3a6a8a")
    clock(os.path.join(room, "clock.png"), False)
    clock(os.path.join(room, "clock_mended.png"), True)
    cart(os.path.join(room, "cart.png"), False)
    cart(os.path.join(room, "cart_oiled.png"), True)
    draw(os.path.join(room, "toolbox.png"), "-size", "140x80", "xc:none", "-fill", "#8b1a1a",
         "-draw", "roundrectangle 4,20 135,76 6,6", "-fill", "#c9a227", "-draw", "rectangle 50,6 90,20")
    # The sign in the library that leads to the workshop.
    draw(os.path.join(main, "scenes", "library", "workshop_sign.png"), "-size", "120x60", "xc:none",
         "-fill", "#c9a227", "-stroke", "#5a4510", "-strokewidth", "3", "-draw", "roundrectangle 3,3 116,56 8,8",
         "-stroke", "none", "-fill", "#3b2a14", "-draw", "translate 60,30 rotate 20 rectangle -20,-5 20,5",
         "-draw", "circle 60,30 60,22")

    drawer = os.path.join(main, "scenes", "library", "ho_toolbox")
    draw(os.path.join(drawer, "background.png"), "-size", "1024x768", "gradient:#6b2a1a-#2b0f08",
         "-fill", "#3b1a0c", "-draw", "rectangle 100,120 924,600")
    for name, colour, shape, x, y in DRAWER_OBJECTS:
        draw(os.path.join(drawer, name + ".png"), "-size", "80x80", "xc:none", "-fill", colour, "-draw", shape)
        draw(os.path.join(drawer, "sil_" + name[3:] + ".png"), "-size", "80x80", "xc:none",
             "-fill", "#e8dcc0", "-draw", shape)

    inventory = os.path.join(main, "inventory")
    # The music box: closed (state 1) and playing (state 2), and its
    # close-up.
    draw(os.path.join(inventory, "music_box_s01.png"), "-size", "64x64", "xc:none", "-fill", "#7a3a8a",
         "-draw", "roundrectangle 4,16 59,60 6,6", "-fill", "#c9a227", "-draw", "rectangle 4,16 59,24")
    draw(os.path.join(inventory, "music_box_s02.png"), "-size", "64x64", "xc:none", "-fill", "#7a3a8a",
         "-draw", "roundrectangle 4,16 59,60 6,6", "-fill", "#c9a227", "-draw", "rectangle 4,16 59,24",
         "-fill", "#fff3c4", "-draw", "circle 32,8 32,2", "-draw", "rectangle 58,34 63,40")
    closeup = os.path.join(inventory, "music_box")
    draw(os.path.join(closeup, "box.png"), "-size", "400x300", "xc:none", "-fill", "#7a3a8a",
         "-draw", "roundrectangle 4,60 395,296 16,16", "-fill", "#c9a227", "-draw", "rectangle 4,60 395,90")
    draw(os.path.join(closeup, "crank_slot.png"), "-size", "60x60", "xc:none", "-fill", "#2b1a0b",
         "-draw", "circle 30,30 30,10")
    draw(os.path.join(closeup, "crank_fitted.png"), "-size", "60x60", "xc:none", "-fill", "#c0c8d0",
         "-draw", "rectangle 26,4 34,56", "-draw", "circle 30,8 30,2")
    # The lid's screw: loose, a dull head standing out of the lid with its
    # shadow beside it; tightened, a bright brass head flush with the lid,
    # its slot turned a quarter.
    draw(os.path.join(closeup, "lid_screw.png"), "-size", "40x40", "xc:none", "-fill", "#00000080",
         "-draw", "circle 24,24 24,8", "-fill", "#909090", "-draw", "circle 18,18 18,4",
         "-stroke", "#2b1a0b", "-strokewidth", "4", "-draw", "line 6,18 30,18")
    draw(os.path.join(closeup, "lid_tight.png"), "-size", "40x40", "xc:none", "-fill", "#f7d35a",
         "-stroke", "#8a5a12", "-strokewidth", "2", "-draw", "circle 20,20 20,5",
         "-stroke", "#5a3a08", "-strokewidth", "4", "-draw", "line 20,8 20,32")
    draw(os.path.join(closeup, "shade.png"), "-size", "1024x768", "xc:#000000a0")
    # The crank, an apparatus item.
    draw(os.path.join(inventory, "crank.png"), "-size", "64x64", "xc:none", "-fill", "#c0c8d0",
         "-draw", "rectangle 28,6 36,58", "-draw", "rectangle 36,6 56,14", "-draw", "circle 56,10 56,4")
    # The tool set: its picture for the bar's lists, and the parts of its
    # group in the inventory scene.
    draw(os.path.join(inventory, "tools.png"), "-size", "64x64", "xc:none", "-fill", "#8b1a1a",
         "-draw", "roundrectangle 4,24 59,60 4,4")
    parts = os.path.join(main, "common", "inventory_scene")
    draw(os.path.join(parts, "tools_case.png"), "-size", "64x64", "xc:none", "-fill", "#8b1a1a",
         "-draw", "roundrectangle 2,26 61,61 4,4")
    draw(os.path.join(parts, "tools_handle.png"), "-size", "24x12", "xc:none", "-fill", "#c9a227",
         "-draw", "rectangle 0,0 23,11")
    draw(os.path.join(parts, "tools_wrench.png"), "-size", "40x10", "xc:none", "-fill", "#b0b8c0",
         "-draw", "rectangle 0,2 39,7")


WORKSHOP_SCRIPT = """\
; The workshop behind the library's sign: an interactive hidden-object room.
; Its row (the HUD) holds one entry per "sil_" element: the gear, whose two
; halves lie in the room, and the oil can. A click on a piece sends it into
; its entry; a complete entry is taken from the row and used: the gear on
; the clock, the oil can on the cart. Each then shows the change: the
; mended clock (clock_mended) takes the broken one's place, the oiled cart
; (cart_oiled) the rusty one's. With both used the room gives the music box
; and its crank. The tool box opens the tool drawer. The arrow leads back.
init {
 set #clock_mended 0
 set #cart_oiled 0
 set #workshop_done 0
 hide clock_mended
 hide cart_oiled
 enable @back_to_library
 ; The tool box leads to the tool drawer: the hint search follows it there.
 set $toolbox.goto_scene c'library_ho_toolbox
 enable @open_drawer
 enable @mend_clock
 enable @oil_cart
 enable @take_gear_left
 enable @take_gear_right
 enable @take_oilcan
}

; The pieces: a click sends each into its entry in the row.
task take_gear_left $iho_gear_01 {
 on_click {
  pick $iho_gear_01
  complete
 }
}

task take_gear_right $iho_gear_02 {
 on_click {
  pick $iho_gear_02
  complete
 }
}

task take_oilcan $iho_oilcan_01 {
 on_click {
  pick $iho_oilcan_01
  complete
 }
}

action back_to_library $arrow_back {
 on_click {
  goto library
 }
}

action open_drawer $toolbox {
 on_goto {
  goto library_ho_toolbox
 }
}

; The emptied drawer is no way on for the hint any more: searching it would
; find nothing there and end the search before the places after it.
on !enter {
 if library_ho_toolbox::#drawer_done = 1 {
  set $toolbox.no_hint 1
 }
}

; The gear mended and the cart oiled are each kept at once.
task mend_clock $clock {
 on_use ^gear 5 {
  set #clock_mended 1
  show clock_mended
  hide clock
  use
  complete
  call game:save_profile
 }
}

task oil_cart $cart {
 on_use ^oilcan 5 {
  set #cart_oiled 1
  show cart_oiled
  hide cart
  use
  complete
  call game:save_profile
 }
}

; The room calls this when its row is used up, and again at the first visit
; after every start (it does not keep that it was finished): the music box
; and its crank are given once, or a crank fitted since would come back.
; The game keeps them at once.
fun iho_finished {
 if #workshop_done = 0 {
  set #workshop_done 1
  pick #^music_box
  pick #^crank
  call game:save_profile
 }
}
"""

DRAWER_SCRIPT = """\
; The tool drawer of the workshop (library_ho_toolbox): a hidden-object
; scene that shows its six objects as silhouettes, three at a time, a page
; after the other. Finding them all gives the tool set and leads back to
; the workshop.
init {
 set #tools_found 0
 set #drawer_done 0
 set #ho_is_siluete 1
 set #e_ho_siluete_visible_items_count 3
 set #ho_forced_object_01 wrench
 set #ho_forced_object_02 hammer
 set #ho_forced_object_03 saw
 set #ho_forced_object_04 pliers
 set #ho_forced_object_05 ruler
 set #ho_forced_object_06 nail
 enable @back_to_workshop
 call &ho_do_init 0 6
}

fun &ho_found {
 add #tools_found 1
}

; The emptied drawer and its tool set are kept before the way back starts.
fun &ho_finished {
 set #drawer_done 1
 pick #^tools
 call game:save_profile
 goto iho_workshop
}

action back_to_workshop $arrow_back {
 on_click {
  goto iho_workshop
 }
}
"""

MUSIC_BOX_SCRIPT = """\
; The music box's close-up (the plus item "music_box"): the crank used on
; its slot and the tool set on the loose screw of its lid assemble it (the
; screw then sits tight: lid_tight takes the place of lid_screw); the box
; then plays (state 1, its second picture). Each part fitted, and so the box
; assembled, is kept at once. A click on the shade closes the close-up; the
; shade takes no click where the bar comes up (its hit area ends above it).
init {
 set #crank_fitted 0
 set #lid_tightened 0
 set #music_box_assembled 0
 hide crank_fitted
 hide lid_tight
 enable @fit_crank
 enable @tighten_lid
 enable @close_box
}

task fit_crank $crank_slot {
 on_use #^crank 5 {
  set #crank_fitted 1
  show crank_fitted
  use
  call &check_assembled
  complete
  call game:save_profile
 }
}

task tighten_lid $lid_screw {
 on_use #^tools 5 {
  set #lid_tightened 1
  show lid_tight
  hide lid_screw
  use
  call &check_assembled
  complete
  call game:save_profile
 }
}

fun &check_assembled {
 if #crank_fitted == 1 {
  if #lid_tightened == 1 {
   set #music_box_assembled 1
   set #^music_box.state 1
  }
 }
}

action close_box $shade {
 on_click {
  close
 }
}
"""

TASK_IHO_INVENTORY = """\
; A piece of an entry of an interactive hidden-object room: every element
; "iho_<entry>_NN" gets a task "iho_<entry>" made of this file; a room that
; enables it lets the piece be picked into its entry in the row.
on_pick 4 {
 pick #$
 complete
}
"""

TASK_IHO = """\
; An element of a root scene whose name starts "iho_" gets a task of its own
; name made of this file, whose start puts the interactive hidden-object scene
; named after it ("<scene>_<element>") in #@.iho_scene. The demo has no such
; scene: its "iho_" elements are the workshop's pieces, which the room's own
; script and the entries' tasks handle, so this task does nothing more.
"""


def scenes(demo):
    main = os.path.join(demo, "data", "main")
    lib = "data/main/scenes/library/arrow_back.png"
    room = os.path.join(main, "scenes", "iho_workshop")
    records = [element("sil_gear", "sil_gear.png", 80, 80, -200, -200, 5),
               element("sil_oilcan", "sil_oilcan.png", 80, 80, -200, -200, 5)]
    records += [element(name, name + ".png", 80, 80, x, y, 20) for name, x, y in GEAR_PIECES + OILCAN_PIECES]
    records += [
        element("arrow_back", lib, 60, 240, 40, 384, 30),
        element("clock", "clock.png", 120, 180, 820, 430, 40),
        element("clock_mended", "clock_mended.png", 120, 180, 820, 430, 40),
        element("cart", "cart.png", 160, 100, 380, 595, 40),
        element("cart_oiled", "cart_oiled.png", 160, 100, 380, 595, 40),
        element("toolbox", "toolbox.png", 140, 80, 640, 520, 40),
        element("background", "background.png", 1024, 768, 512, 384, 100),
    ]
    write(os.path.join(room, "iho_workshop.scene"), records)
    with open(os.path.join(room, "iho_workshop.script"), "w", encoding="utf-8", newline="\n") as out:
        out.write(WORKSHOP_SCRIPT)

    drawer = os.path.join(main, "scenes", "library", "ho_toolbox")
    records = [element(name, name + ".png", 80, 80, x, y, 40) for name, colour, shape, x, y in DRAWER_OBJECTS]
    records += [element("sil_" + name[3:], "sil_" + name[3:] + ".png", 80, 80, -200, -200, 5)
                for name, colour, shape, x, y in DRAWER_OBJECTS]
    records += [element("arrow_back", lib, 60, 240, 40, 384, 30),
                element("background", "background.png", 1024, 768, 512, 384, 100)]
    write(os.path.join(drawer, "ho_toolbox.scene"), records)
    with open(os.path.join(drawer, "library_ho_toolbox.script"), "w", encoding="utf-8", newline="\n") as out:
        out.write(DRAWER_SCRIPT)

    closeup = os.path.join(main, "inventory", "music_box")
    # The shade dims the whole screen but takes clicks only above the bar's
    # top edge (y 650, where the HUD's panel stands once it has risen): a
    # click meant for the bar before it has risen closes nothing. Its hit
    # polygon is in the shade's own frame, y counting upwards.
    shade = element("shade", "shade.png", 1024, 768, 512, 384, 90) + [
        "q 1", "Q 4", "u -512", "v %d" % (384 - BAR_TOP), "u 512", "v %d" % (384 - BAR_TOP),
        "u 512", "v 384", "u -512", "v 384"]
    records = [element("crank_fitted", "crank_fitted.png", 60, 60, 660, 420, 10),
               element("crank_slot", "crank_slot.png", 60, 60, 660, 420, 20),
               element("lid_tight", "lid_tight.png", 40, 40, 380, 300, 10),
               element("lid_screw", "lid_screw.png", 40, 40, 380, 300, 20),
               element("box", "box.png", 400, 300, 512, 400, 30),
               shade]
    write(os.path.join(closeup, "music_box.scene"), records)
    with open(os.path.join(closeup, "music_box.script"), "w", encoding="utf-8", newline="\n") as out:
        out.write(MUSIC_BOX_SCRIPT)

    # The inventory scene: the tool set's group, its root the case, the
    # handle linked to the root and the wrench to the handle. The bar fits
    # the root's box into the item's slot, so the root's picture is the
    # whole square the set fills, the case in its lower part. A linked
    # element's offset counts y upwards: the handle sits on the case, 12 px
    # above the square's centre, and the wrench 10 px below the handle's.
    parts = [element("tools_root", "tools_case.png", 64, 64, -300, -300, 10),
             element("tools_handle", "tools_handle.png", 24, 12, 0, 12, 9) + ["P tools_root"],
             element("tools_wrench", "tools_wrench.png", 40, 10, 0, -10, 8) + ["P tools_handle"]]
    write(os.path.join(main, "common", "inventory_scene", "inventory_scene.scene"), parts,
          groups=[("tools", ["tools_root", "tools_handle", "tools_wrench"])])

    # The sign in the library, first in its element order.
    library = os.path.join(main, "scenes", "library", "library.scene")
    with open(library, encoding="utf-8") as source:
        text = source.read()
    # Above the crystal ball, clear of its video; a sign written by an
    # earlier run is replaced.
    if text.startswith("O workshop_sign\n"):
        text = text[text.index("\nO ", 1) + 1:]
    sign = element("workshop_sign", "workshop_sign.png", 120, 60, 512, 52, 35)
    with open(library, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(sign) + "\n" + text)

    with open(os.path.join(demo, "data", "scripts", "task_iho_inventory.script"), "w", encoding="utf-8",
              newline="\n") as out:
        out.write(TASK_IHO_INVENTORY)
    with open(os.path.join(demo, "data", "scripts", "task_iho.script"), "w", encoding="utf-8", newline="\n") as out:
        out.write(TASK_IHO)


def main():
    demo = sys.argv[1] if len(sys.argv) > 1 else "demo"
    pictures(demo)
    scenes(demo)


if __name__ == "__main__":
    main()
