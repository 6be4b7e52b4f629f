#!/usr/bin/python3
"""Packs pictures into texture-atlas pages and writes the atlas map.

Each picture loses its fully transparent margins (unless --no-trim), is placed
on a page with a shelf packer, and gets one map line

    <name>=x,y,w,h,page                      (nothing trimmed)
    <name>=x,y,w,h,page:left,top,right,bottom

where x, y is where the packed picture starts in the page, w, h its packed
size and the four numbers the margins cut off. <name> is the picture's path
relative to --root, with '/' separators: the name the game asks for. The map
also gets "pages=", "format=" and "scale=" lines. Pages are written as
<name>_01.<format>, <name>_02.<format>, ... beside the map <name>.map, as the
game reads them from data/atlas/.

Needs Debian's python3 with PIL: run it as /usr/bin/python3.

    /usr/bin/python3 tools/atlasmaker/atlasmaker.py --name ui --root game \\
        --out game/data/atlas game/data/ui/*.png
"""

import argparse
import os
import sys

from PIL import Image


def trim_box(picture, trim):
    """The box (left, top, right, bottom) of the picture's opaque part."""
    if not trim:
        return (0, 0, picture.width, picture.height)
    box = picture.getchannel("A").getbbox()
    if box is None:  # fully transparent: keep one pixel so it has a place
        return (0, 0, 1, 1)
    return box


def pack(sizes, page_size, padding):
    """Shelf packing, tallest first. Returns (page, x, y) per size, 1-based pages."""
    order = sorted(range(len(sizes)), key=lambda i: (-sizes[i][1], -sizes[i][0]))
    places = [None] * len(sizes)
    page, x, y, shelf = 1, 0, 0, 0
    for i in order:
        w, h = sizes[i]
        if w > page_size or h > page_size:
            raise SystemExit("atlasmaker: a picture of %dx%d does not fit a page of %d" % (w, h, page_size))
        if x + w > page_size:
            x, y, shelf = 0, y + shelf + padding, 0
        if y + h > page_size:
            page, x, y, shelf = page + 1, 0, 0, 0
        places[i] = (page, x, y)
        x += w + padding
        shelf = max(shelf, h)
    return places


def main(argv):
    parser = argparse.ArgumentParser(description="Packs pictures into texture-atlas pages.")
    parser.add_argument("--name", required=True, help="the atlas name (map and page file names)")
    parser.add_argument("--root", default=".", help="entry names are picture paths relative to this folder")
    parser.add_argument("--out", required=True, help="folder for the map and the pages")
    parser.add_argument("--page-size", type=int, default=1024)
    parser.add_argument("--padding", type=int, default=1, help="pixels between packed pictures")
    parser.add_argument("--format", default="png", choices=["png", "tga", "jpg"])
    parser.add_argument("--scale", default=None, help="the map's scale line (omitted when not given)")
    parser.add_argument("--no-trim", action="store_true", help="keep transparent margins")
    parser.add_argument("--list", help="append the atlas name to this atlas_map.cfg")
    parser.add_argument("pictures", nargs="+")
    args = parser.parse_args(argv)

    entries = []
    for path in args.pictures:
        picture = Image.open(path).convert("RGBA")
        box = trim_box(picture, not args.no_trim)
        name = os.path.relpath(path, args.root).replace(os.sep, "/")
        entries.append((name, picture.crop(box), box, picture.size))

    places = pack([e[1].size for e in entries], args.page_size, args.padding)
    page_count = max(p[0] for p in places)
    pages = [Image.new("RGBA", (args.page_size, args.page_size), (0, 0, 0, 0)) for _ in range(page_count)]

    lines = ["pages=%d" % page_count, "format=%s" % args.format]
    if args.scale is not None:
        lines.append("scale=%s" % args.scale)
    for (name, packed, box, size), (page, x, y) in zip(entries, places):
        pages[page - 1].paste(packed, (x, y))
        w, h = packed.size
        left, top = box[0], box[1]
        right, bottom = size[0] - box[2], size[1] - box[3]
        line = "%s=%d,%d,%d,%d,%d" % (name, x, y, w, h, page)
        if left or top or right or bottom:
            line += ":%d,%d,%d,%d" % (left, top, right, bottom)
        lines.append(line)

    os.makedirs(args.out, exist_ok=True)
    for number, picture in enumerate(pages, 1):
        target = os.path.join(args.out, "%s_%02d.%s" % (args.name, number, args.format))
        if args.format == "jpg":
            picture.convert("RGB").save(target, quality=95)
        else:
            picture.save(target)
    with open(os.path.join(args.out, args.name + ".map"), "w", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")
    if args.list:
        with open(args.list, "a", newline="\r\n") as out:
            out.write(args.name + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
