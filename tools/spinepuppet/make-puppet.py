#!/usr/bin/python3
"""Writes the demo's skeleton export "puppet": its skeleton file, its atlas
and the atlas page, drawn with ImageMagick.

The puppet is a little wooden figure of twelve bones: hips, torso, head, two
arms and two legs of two bones each, and a root at its feet. Its parts are
regions, its belt a mesh on the hips and its scarf a mesh skinned over the
torso and the head. Two animations: "idle" (a looping sway, with the event
"step" half-way through) and "wave" (the right arm waves, with the event
"clap" when the hand is highest).

    /usr/bin/python3 tools/spinepuppet/make-puppet.py demo

writes demo/data/spine/puppet/puppet.json, puppet.atlas and puppet.png.
"""

import json
import os
import subprocess
import sys

CONVERT = "/usr/bin/convert"

# Parts on the page: name, size, fill, outline; packed in rows of the page.
PARTS = [
    ("torso", 56, 84, "#b5651d", "#5a3210"),
    ("head", 56, 56, "#f1c27d", "#8d5524"),
    ("upper_arm", 18, 44, "#c68642", "#5a3210"),
    ("forearm", 16, 40, "#f1c27d", "#8d5524"),
    ("thigh", 22, 52, "#3b5998", "#1d2c4c"),
    ("shin", 20, 52, "#3b5998", "#1d2c4c"),
    ("belt", 64, 12, "#222222", "#000000"),
    ("scarf", 24, 64, "#d62828", "#7a1010"),
]
PAGE_WIDTH = 256
PAGE_HEIGHT = 256
GAP = 2


def pack():
    """Shelf packing: (name, x, y, width, height) on the page."""
    placed = []
    x = y = GAP
    row = 0
    for name, width, height, _, _ in PARTS:
        if x + width + GAP > PAGE_WIDTH:
            x = GAP
            y += row + GAP
            row = 0
        placed.append((name, x, y, width, height))
        x += width + GAP
        row = max(row, height)
    if y + row + GAP > PAGE_HEIGHT:
        sys.exit("the parts do not fit on the page")
    return placed


def draw_page(placed, path):
    fills = {name: (fill, line) for name, _, _, fill, line in PARTS}
    command = [CONVERT, "-size", "%dx%d" % (PAGE_WIDTH, PAGE_HEIGHT), "xc:none", "-strokewidth", "2"]
    for name, x, y, width, height in placed:
        fill, line = fills[name]
        command += ["-fill", fill, "-stroke", line]
        if name == "head":
            command += ["-draw", "ellipse %d,%d %d,%d 0,360" % (x + width // 2, y + height // 2,
                                                               width // 2 - 2, height // 2 - 2)]
        else:
            command += ["-draw", "roundrectangle %d,%d %d,%d 6,6" % (x + 1, y + 1, x + width - 2, y + height - 2)]
    # The face: two eyes and a smile on the head.
    head = next(p for p in placed if p[0] == "head")
    hx, hy = head[1], head[2]
    command += ["-fill", "#222222", "-stroke", "none",
                "-draw", "circle %d,%d %d,%d" % (hx + 19, hy + 22, hx + 22, hy + 22),
                "-draw", "circle %d,%d %d,%d" % (hx + 37, hy + 22, hx + 40, hy + 22),
                "-fill", "none", "-stroke", "#222222",
                "-draw", "arc %d,%d %d,%d 20,160" % (hx + 16, hy + 26, hx + 40, hy + 44)]
    command += ["-strip", "PNG32:" + path]
    subprocess.run(command, check=True)


def write_atlas(placed, path):
    lines = ["", "puppet.png", "size: %d,%d" % (PAGE_WIDTH, PAGE_HEIGHT), "format: RGBA8888",
             "filter: Linear,Linear", "repeat: none"]
    for name, x, y, width, height in placed:
        lines += [name, "  rotate: false", "  xy: %d, %d" % (x, y), "  size: %d, %d" % (width, height),
                  "  orig: %d, %d" % (width, height), "  offset: 0, 0", "  index: -1"]
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def key(time, **values):
    entry = {"time": time}
    entry.update(values)
    return entry


def skeleton():
    bones = [
        {"name": "root"},
        {"name": "hips", "parent": "root", "y": 110},
        {"name": "torso", "parent": "hips", "y": 8, "length": 80},
        {"name": "head", "parent": "torso", "y": 84},
        {"name": "arm_l", "parent": "torso", "x": -32, "y": 72},
        {"name": "forearm_l", "parent": "arm_l", "y": -40},
        {"name": "arm_r", "parent": "torso", "x": 32, "y": 72},
        {"name": "forearm_r", "parent": "arm_r", "y": -40},
        {"name": "leg_l", "parent": "hips", "x": -14, "y": -4},
        {"name": "shin_l", "parent": "leg_l", "y": -50},
        {"name": "leg_r", "parent": "hips", "x": 14, "y": -4},
        {"name": "shin_r", "parent": "leg_r", "y": -50},
    ]
    # Back to front.
    slots = [
        {"name": "arm_l", "bone": "arm_l", "attachment": "upper_arm"},
        {"name": "forearm_l", "bone": "forearm_l", "attachment": "forearm"},
        {"name": "leg_l", "bone": "leg_l", "attachment": "thigh"},
        {"name": "shin_l", "bone": "shin_l", "attachment": "shin"},
        {"name": "leg_r", "bone": "leg_r", "attachment": "thigh"},
        {"name": "shin_r", "bone": "shin_r", "attachment": "shin"},
        {"name": "torso", "bone": "torso", "attachment": "torso"},
        {"name": "belt", "bone": "hips", "attachment": "belt"},
        {"name": "scarf", "bone": "torso", "attachment": "scarf"},
        {"name": "head", "bone": "head", "attachment": "head"},
        {"name": "arm_r", "bone": "arm_r", "attachment": "upper_arm"},
        {"name": "forearm_r", "bone": "forearm_r", "attachment": "forearm"},
    ]
    limb = lambda part, width, height: {"path": part, "y": -height / 2 + 4, "width": width, "height": height}
    # The scarf hangs from the neck: two rows of vertices on the head bone
    # (top) and two on the torso (bottom), the middle row shared.
    scarf_uvs = [0, 0, 1, 0, 1, 0.5, 0, 0.5, 0, 1, 1, 1]
    scarf_vertices = [
        1, 3, -12, -4, 1,        # head bone, top left
        1, 3, 12, -4, 1,         # top right
        2, 3, 12, -20, 0.5, 2, 12, 64, 0.5,   # middle right, half each
        2, 3, -12, -20, 0.5, 2, -12, 64, 0.5,  # middle left
        1, 2, -12, 40, 1,        # torso bone, bottom left
        1, 2, 12, 40, 1,         # bottom right
    ]
    default = {
        "torso": {"torso": {"y": 40, "width": 56, "height": 84}},
        "head": {"head": {"y": 24, "width": 56, "height": 56}},
        "arm_l": {"upper_arm": limb("upper_arm", 18, 44)},
        "arm_r": {"upper_arm": limb("upper_arm", 18, 44)},
        "forearm_l": {"forearm": limb("forearm", 16, 40)},
        "forearm_r": {"forearm": limb("forearm", 16, 40)},
        "leg_l": {"thigh": limb("thigh", 22, 52)},
        "leg_r": {"thigh": limb("thigh", 22, 52)},
        "shin_l": {"shin": limb("shin", 20, 52)},
        "shin_r": {"shin": limb("shin", 20, 52)},
        "belt": {"belt": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1, 0, 1], "triangles": [0, 1, 2, 0, 2, 3],
                          "vertices": [-32, 12, 32, 12, 32, 0, -32, 0], "hull": 4}},
        "scarf": {"scarf": {"type": "skinnedmesh", "uvs": scarf_uvs,
                            "triangles": [0, 1, 2, 0, 2, 3, 3, 2, 5, 3, 5, 4],
                            "vertices": scarf_vertices, "hull": 6}},
    }
    idle = {
        "bones": {
            "torso": {"rotate": [key(0, angle=-3), key(0.5, angle=3), key(1, angle=-3)]},
            "head": {"rotate": [key(0, angle=4), key(0.5, angle=-4), key(1, angle=4)]},
            "arm_l": {"rotate": [key(0, angle=-8), key(0.5, angle=8), key(1, angle=-8)]},
            "arm_r": {"rotate": [key(0, angle=8), key(0.5, angle=-8), key(1, angle=8)]},
            "hips": {"translate": [key(0, x=0, y=0), key(0.25, x=0, y=-3), key(0.5, x=0, y=0),
                                   key(0.75, x=0, y=-3), key(1, x=0, y=0)]},
        },
        "events": [key(0.5, name="step", float=1)],
    }
    wave = {
        "bones": {
            "arm_r": {"rotate": [key(0, angle=0), key(0.3, angle=150), key(0.9, angle=150), key(1.2, angle=0)]},
            "forearm_r": {"rotate": [key(0, angle=0), key(0.3, angle=20), key(0.45, angle=-25), key(0.6, angle=20),
                                     key(0.75, angle=-25), key(0.9, angle=0)]},
            "head": {"rotate": [key(0, angle=0), key(0.3, angle=-10), key(0.9, angle=-10), key(1.2, angle=0)]},
        },
        "slots": {"head": {"color": [key(0, color="ffffffff"), key(0.6, color="ffd0d0ff"),
                                     key(1.2, color="ffffffff")]}},
        "events": [key(0.6, name="clap", float=2)],
    }
    return {
        "skeleton": {"spine": "2.1.27", "width": 120, "height": 300},
        "bones": bones,
        "slots": slots,
        "skins": {"default": default},
        "events": {"step": {"float": 0}, "clap": {"float": 0}},
        "animations": {"idle": idle, "wave": wave},
    }


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-puppet.py DEMO_FOLDER")
    folder = os.path.join(sys.argv[1], "data", "spine", "puppet")
    os.makedirs(folder, exist_ok=True)
    placed = pack()
    draw_page(placed, os.path.join(folder, "puppet.png"))
    write_atlas(placed, os.path.join(folder, "puppet.atlas"))
    with open(os.path.join(folder, "puppet.json"), "w", encoding="utf-8", newline="\n") as out:
        json.dump(skeleton(), out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
