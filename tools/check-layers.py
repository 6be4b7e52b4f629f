#!/usr/bin/env python3
"""Lists the includes of source/ that go from a folder to a folder in a
higher layer, and fails when one is not in the list of known ones.

    tools/check-layers.py [--list] [--stamp FILE] [ROOT]

The layers, lowest first, are LAYERS below. A folder may include its own
layer and those beneath it. The kinds under MiniGames/ share one layer but
never include each other. --list prints the count per pair of folders and
every include without failing. Known includes waiting to be removed stand in
tools/layers-known.txt ("file -> header" a line, both below source/); an
entry that no longer occurs fails too, so the list only shrinks.

The platform layer is reached from the engine; above it only through the
doors of PLATFORM_DOORS: a file of another folder that includes a Platform/
header fails unless a door names its folder (or file) and that header.

An include is read as the preprocessor reads it: a directive after spliced
lines and comments ("#", "%:", "include", "include_next", "import"), never
one inside a comment or a string, and its header found as the compiler
finds it: a quoted name next to the including file first, then below
source/ (the build's include folder); a name in angle brackets below
source/ only. So "../Platform/X.h", "Engine/../Platform/X.h" and
<Platform/X.h> all name Platform/X.h. A name that reaches no file is judged
by each of those readings, and by one from the checkout's root, that lies
below source/: "source/Platform/X.h" names Platform/X.h too. An include
the check cannot read (a macro's name) fails: spell the header out.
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

# The file's text as the preprocessor reads it, a piece at a time: an include
# directive (its first token on a line; blanks and comments around its words),
# a raw string, a comment, a string or character literal, or a run of other
# code (words and numbers whole, so a digit separator opens no literal and a
# literal's prefix stays with it).
BLANK = r"(?:[ \t\f\v]|/\*[^\n]*?\*/)*"
PIECES = re.compile(
    rf"""(?P<directive>^{BLANK}(?:\#|%:){BLANK}(?:include_next|include|import)\b{BLANK}
           (?P<operand>"[^"\n]*"|<[^>\n]*>|[^\n]*))
       |(?:u8|u|U|L)?R"(?P<delimiter>[^()\\\s]{{0,16}})\(.*?\)(?P=delimiter)"
       |/\*.*?(?:\*/|\Z)
       |//[^\n]*
       |(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"?
       |(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*'?
       |(?:[^\w"'/\n\#%]+|[A-Za-z_]\w*(?![\w"'])|\.?\d(?:[eEpP][+-]|'\w|[\w.])*)+""",
    re.MULTILINE | re.DOTALL | re.VERBOSE)


def directive_includes(text):
    """The operands of the include directives of a file's text, as written:
    '"name"', '<name>', or the words of an include that names no header."""
    text = re.sub(r"\\\r?\n", "", text)  # spliced lines
    return [m.group("operand").strip() for m in PIECES.finditer(text) if m.group("directive")]


def readings(root, source, including, spelled):
    """The headers an include names, as paths below source/: the one the
    compiler finds, else every reading that lies below source/ (none: a
    system header or a file outside source/)."""
    name = spelled[1:-1]
    bases = [source] if spelled.startswith("<") else [os.path.dirname(including), source]
    candidates = [os.path.normpath(os.path.join(base, name)) for base in bases]
    found = [c for c in candidates if os.path.isfile(c)][:1]
    if not found:
        candidates.append(os.path.normpath(os.path.join(root, name)))
    return [os.path.relpath(c, source).replace(os.sep, "/")
            for c in (found or candidates) if c.startswith(source + os.sep)]


def folder_of(path):
    """The layer name and, below MiniGames/, the kind."""
    parts = path.split("/")
    top = parts[0]
    kind = parts[1] if top == "MiniGames" and len(parts) > 2 else None
    return top, kind


def scan(root):
    """The includes of ROOT/source/ that break the layers: (the upward ones,
    the platform's reached through no door, the unreadable ones, the folders
    in no layer, the spelling of each include found), the first two as
    (file, header) pairs below source/."""
    root = os.path.abspath(root)
    source = os.path.join(root, "source")
    rank = {name: n for n, folders in enumerate(LAYERS) for name in folders}
    wrong = []
    undoored = []
    unread = []
    spelling = {}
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
                text = f.read()
            for spelled in directive_includes(text):
                if not spelled.startswith(('"', "<")):
                    unread.append((rel, spelled))
                    continue
                for target in readings(root, source, full, spelled):
                    ttop, tkind = folder_of(target)
                    if ttop not in rank:
                        continue  # not a layer's header
                    spelling[(rel, target)] = spelled
                    if rank[ttop] > rank[top] or (top == ttop == "MiniGames" and kind != tkind):
                        wrong.append((rel, target))
                    elif ttop == "Platform" and top not in ("Platform", "Engine") and not any(
                            rel.startswith(files) and target.startswith(header)
                            for files, header, _ in PLATFORM_DOORS):
                        undoored.append((rel, target))
    return wrong, undoored, unread, unknown, spelling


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
    order = " < ".join("+".join(folders) for folders in LAYERS)
    wrong, undoored, unread, unknown, spelling = scan(root)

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
        for rel, spelled in sorted(unread):
            print(f"  {rel} -> {spelled} (no header name the check can read)")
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

    def includes(rel, target):
        spelled = spelling[(rel, target)]
        return f"includes {spelled}" + ("" if spelled[1:-1] == target else f" (source/{target})")

    for rel, spelled in sorted(unread):
        print(f"source/{rel}: includes {spelled}: the layer check reads no header name there "
              f"(spell the header out in quotes)", file=sys.stderr)
        failed = True
    for rel, target in sorted(undoored):
        print(f"source/{rel}: {includes(rel, target)}: above the engine the platform is reached only "
              f"through the doors of PLATFORM_DOORS in tools/check-layers.py (go through the engine)",
              file=sys.stderr)
        failed = True
    found = set(wrong)
    for rel, target in sorted(found - known):
        print(f"source/{rel}: {includes(rel, target)} from a higher layer "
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
