#!/usr/bin/env python3
"""Lists the includes of source/ that go from a folder to a folder in a
higher layer, and fails when one is not in the list of known ones.

    tools/check-layers.py [--list] [--stamp FILE] [ROOT]

The layers, lowest first, are LAYERS below. A folder may include its own
layer and those beneath it. The kinds under MiniGames/ share one layer but
never include each other. --list prints the count per pair of folders and
every include without failing. Known includes waiting to be removed stand in
tools/layers-known.txt ("file -> header" a line); an entry that no longer
occurs fails too, so the list only shrinks.

The platform layer is reached from the engine; above it only through the
doors of PLATFORM_DOORS: a file of another folder that includes a Platform/
header fails unless a door names its folder (or file) and that header.
"""
import collections
import os
import re
import sys

# Folders of one layer stand in one entry.
LAYERS = [
    ("Platform",),
    ("Engine",),
    ("Framework",),
    ("Script",),
    ("Scenes",),
    ("Content",),
    ("ScriptCommands",),
    ("Saves",),
    ("MiniGames",),
    ("Game",),
    ("main.cpp",),
]

# The platform headers the layers above the engine include themselves:
# (the including files' path below source/ starts with, the header's path
# starts with, what it is). Everything else of the platform is the engine's.
PLATFORM_DOORS = [
    ("Saves/", "Platform/System/PlatformSaveFiles.h", "the save files' door: written whole, synced, renamed"),
    ("Framework/HoSpineAtlasResource.", "Platform/Spine/", "the skeleton runtime, loading"),
    ("Scenes/Spine/", "Platform/Spine/", "the skeleton runtime, playing"),
    ("Framework/HoVideo.", "Platform/Video/", "the video decoders behind HoVideo"),
    ("Script/", "Platform/System/PlatformStack.h", "the stack segments of deep script calls"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The layer name and, below MiniGames/, the kind."""
    parts = path.split("/")
    top = parts[0]
    kind = parts[1] if top == "MiniGames" and len(parts) > 2 else None
    return top, kind


def main(argv):
    listing = "--list" in argv
    stamp = None
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--stamp":
            stamp = argv[i + 1]
            i += 2
            continue
        if not argv[i].startswith("--"):
            args.append(argv[i])
        i += 1
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    source = os.path.join(root, "source")
    rank = {name: n for n, folders in enumerate(LAYERS) for name in folders}
    order = " < ".join("+".join(folders) for folders in LAYERS)

    wrong = []
    undoored = []
    unknown = set()
    for folder, _, files in os.walk(source):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, source).replace(os.sep, "/")
            top, kind = folder_of(rel)
            if top not in rank:
                unknown.add(top)
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    ttop, tkind = folder_of(target)
                    if ttop not in rank:
                        continue  # a header of the same folder or a system one
                    if rank[ttop] > rank[top] or (top == ttop == "MiniGames" and kind != tkind):
                        wrong.append((rel, target))
                    elif ttop == "Platform" and top not in ("Platform", "Engine") and not any(
                            rel.startswith(files) and target.startswith(header)
                            for files, header, _ in PLATFORM_DOORS):
                        undoored.append((rel, target))

    if listing:
        counts = collections.Counter()
        for rel, target in wrong:
            a, ak = folder_of(rel)
            b, bk = folder_of(target)
            counts[(a + ("/" + ak if ak else ""), b + ("/" + bk if bk else ""))] += 1
        for (a, b), n in sorted(counts.items()):
            print(f"{a} -> {b}: {n}")
        for rel, target in sorted(wrong):
            print(f"  {rel} -> {target}")
        print(f"total: {len(wrong)}")
        for rel, target in sorted(undoored):
            print(f"  {rel} -> {target} (the platform through no door)")
        return 0

    known_path = os.path.join(root, "tools", "layers-known.txt")
    known = set()
    if os.path.exists(known_path):
        with open(known_path, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    a, _, b = line.partition("->")
                    known.add((a.strip(), b.strip()))

    failed = False
    for top in sorted(unknown):
        print(f"check-layers: source/{top} is in no layer: add it to LAYERS in tools/check-layers.py",
              file=sys.stderr)
        failed = True
    for rel, target in sorted(undoored):
        print(f"source/{rel}: includes \"{target}\": above the engine the platform is reached only "
              f"through the doors of PLATFORM_DOORS in tools/check-layers.py (go through the engine)",
              file=sys.stderr)
        failed = True
    found = set(wrong)
    for rel, target in sorted(found - known):
        print(f"source/{rel}: includes \"{target}\" from a higher layer "
              f"(layers, lowest first: {order})", file=sys.stderr)
        failed = True
    for rel, target in sorted(known - found):
        print(f"tools/layers-known.txt: \"{rel} -> {target}\" no longer occurs: remove the line",
              file=sys.stderr)
        failed = True
    if failed:
        return 1
    if stamp:
        with open(stamp, "w", encoding="utf-8") as f:
            f.write(f"{len(wrong)} known\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
