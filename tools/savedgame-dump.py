#!/usr/bin/env python3
"""Prints what a binary saved game holds, for reading a player's state
folder by eye: the header, the main scene, the inventory items' records and
the bar in file order, then each scene's record with its elements, the
values of its script variables and its tasks.

    tools/savedgame-dump.py FILE [--scene NAME ...]

The file is a row of chunks with no lengths of their own (Saves/SaveFile.h,
Saves/SaveScramble.h): each chunk is its bytes keyed by their position in
the file and a check byte. The content's part (up to the first scene) is
read in the order the game writes it. A scene's record holds records of
kinds the game's scene kinds add themselves, so there the reader looks at
every offset for a tag chunk ('S' scene, 'E' element, 'V' variable, 'T'
task) followed by a name that checks: a lucky match is possible but rare
(both chunks must check), and every name printed is one the file holds.
With --scene only those scenes' records are printed.
"""
import struct
import sys

# The key stream's constants (Saves/SaveScramble.h): a property of the format.
MULTIPLIER = 0x9E3779B1
ADDEND = 0x7F4A7C15

# Script value kinds (the saved forms of Saves/HoBinarySaveArchive.cpp).
NONE, NUMBER, TEXT = 0, 1, 2
REFERENCES_TWO = (4, 5, 9, 10, 11)  # element, group, function, task, signal
REFERENCES_ONE = (6, 7, 8)  # scene, inventory item, sound
ARRAY, TIME = 14, 21
KIND_NAMES = {4: "element", 5: "group", 6: "scene", 7: "item", 8: "sound", 9: "function", 10: "task",
              11: "signal"}


class SavedGame:
    def __init__(self, data):
        self.data = data

    def _key(self, s):
        return (s ^ (s >> 8) ^ (s >> 16) ^ (s >> 24)) & 0xFF

    def checks(self, position, n):
        """Whether a chunk of n bytes at the position ends in its check byte."""
        if n < 0 or position + n >= len(self.data):
            return False
        check = (position ^ (position >> 8) ^ (position >> 16) ^ (position >> 24)) & 0xFF
        for byte in self.data[position:position + n]:
            check ^= byte
        return self.data[position + n] == check

    def plain(self, position, n):
        out = bytearray()
        s = (MULTIPLIER * position + ADDEND) & 0xFFFFFFFF
        for byte in self.data[position:position + n]:
            k = self._key(s)
            r = (k ^ (k >> 4)) & 7
            out.append((((byte >> r) | (byte << ((8 - r) & 7))) & 0xFF) ^ k)
            s = (s + MULTIPLIER) & 0xFFFFFFFF
        return bytes(out)

    # Each reader takes a position and answers (value, next position), or
    # raises ValueError where the chunk does not check.
    def chunk(self, position, n):
        if not self.checks(position, n):
            raise ValueError("no chunk of %d bytes at %d" % (n, position))
        return self.plain(position, n), position + n + 1

    def byte(self, position):
        value, position = self.chunk(position, 1)
        return value[0], position

    def int32(self, position):
        value, position = self.chunk(position, 4)
        return struct.unpack("<i", value)[0], position

    def float32(self, position):
        value, position = self.chunk(position, 4)
        return struct.unpack("<f", value)[0], position

    def text(self, position):
        length, position = self.int32(position)
        if length == -1:
            return None, position
        if length < 0 or length > 65535:
            raise ValueError("no text at %d" % position)
        value, position = self.chunk(position, length)
        return value.decode("utf-8", "replace"), position

    def value(self, position, depth=0):
        kind, position = self.int32(position)
        if kind == NUMBER:
            number, position = self.float32(position)
            return "%g" % number, position
        if kind == TEXT:
            value, position = self.text(position)
            return repr(value), position
        if kind in REFERENCES_TWO:
            owner, position = self.text(position)
            name, position = self.text(position)
            return "%s %s:%s" % (KIND_NAMES[kind], owner, name), position
        if kind in REFERENCES_ONE:
            name, position = self.text(position)
            return "%s %s" % (KIND_NAMES[kind], name), position
        if kind == ARRAY:
            if depth > 64:
                raise ValueError("arrays nested too deep at %d" % position)
            count, position = self.int32(position)
            if count < 0 or count > 100000:
                raise ValueError("no array at %d" % position)
            entries = []
            for _ in range(count):
                present, position = self.byte(position)
                if present:
                    entry, position = self.value(position, depth + 1)
                    entries.append(entry)
                else:
                    entries.append("-")
            return "[" + ", ".join(entries) + "]", position
        if kind == TIME:
            value, position = self.chunk(position, 8)
            return "time %d" % struct.unpack("<q", value)[0], position
        if kind == NONE:
            return "none", position
        return "kind %d" % kind, position


ITEM_FIELDS = ("picked", "used", "count", "max_count")
PLUS_ITEM_FIELDS = ("state", "mark_active", "disable_scene", "disable_template") + ITEM_FIELDS


def item_record(game, position, fields):
    """An inventory item's record: its values, its 16 piece flags and whether
    its frame was made."""
    values = []
    for field in fields:
        value, position = game.value(position)
        values.append("%s %s" % (field, value))
    pieces = []
    for _ in range(16):
        flag, position = game.byte(position)
        pieces.append(str(flag))
    frame, position = game.byte(position)
    return "%s; pieces %s; frame %d" % (", ".join(values), "".join(pieces), frame), position


def dump_content(game):
    """The header and the content's records up to the first scene; answers
    the position of the first scene's tag."""
    first, position = game.int32(0)
    second, position = game.int32(position)
    version, position = game.int32(position)
    print("header %d %d, format %d" % (first, second, version))
    if first != second:
        print("  the two header words differ: the game refuses this file")
    if version >= 10:
        main, position = game.text(position)
        print("main scene %s" % main)
    if version >= 12:
        active, position = game.byte(position)
        total, position = game.int32(position)
        timer, position = game.int32(position)
        print("HUD message active %d, %d of %d ticks" % (active, timer, total))
    if version >= 10:
        music, position = game.text(position)
        volume, position = game.float32(position)
        print("music %s at %g" % (music, volume))
    strip = []
    while position < len(game.data):
        try:
            tag, after = game.byte(position)
        except ValueError:
            print("the file ends at %d (no tag chunk checks there)" % position)
            return None
        if tag == ord("I"):
            name, after = game.text(after)
            # A plus item (an item with a close-up) puts four values of its
            # own first; the file does not say which kind the item is.
            for fields in (ITEM_FIELDS, PLUS_ITEM_FIELDS):
                try:
                    line, record_end = item_record(game, after, fields)
                    break
                except ValueError:
                    line = None
            if line is None:
                raise ValueError("the record of item %s does not read" % name)
            print("item %s: %s" % (name, line))
            after = record_end
        elif tag == ord("K"):
            name, after = game.text(after)
            strip.append(name)
        elif tag == ord("M"):
            scene, after = game.text(after)
            portal, after = game.text(after)
            print("zoom zone to reopen %s (portal %s)" % (scene, portal))
        elif tag == ord("S"):
            print("bar: %s" % " ".join(strip))
            return position
        else:
            print("unknown tag %r at %d" % (chr(tag), position))
            return None
        position = after
    return None


def dump_scenes(game, start, wanted):
    scene = None
    position = start
    while position < len(game.data) - 1:
        try:
            tag, after = game.byte(position)
            if tag not in b"SEVT":
                raise ValueError
            name, after = game.text(after)
            if not name:
                raise ValueError
        except ValueError:
            position += 1
            continue
        if tag == ord("S"):
            if not name.isidentifier():
                position += 1
                continue
            scene = name
            if not wanted or scene in wanted:
                print("scene %s (at %d)" % (scene, position))
        elif not wanted or scene in wanted:
            if tag == ord("E"):
                print("  element %s" % name)
            elif tag == ord("T"):
                print("  task %s" % name)
            elif name.startswith("#"):
                try:
                    value, after = game.value(after)
                except ValueError:
                    position += 1
                    continue
                print("  %s = %s" % (name, value))
        position = after


def main():
    arguments = sys.argv[1:]
    if not arguments or arguments[0].startswith("-"):
        print(__doc__.strip())
        return 2
    wanted = set()
    path = arguments[0]
    rest = arguments[1:]
    while rest:
        if rest[0] == "--scene" and len(rest) > 1:
            wanted.add(rest[1])
            rest = rest[2:]
        else:
            print("unknown argument %s" % rest[0])
            return 2
    with open(path, "rb") as handle:
        game = SavedGame(handle.read())
    try:
        first_scene = dump_content(game)
    except ValueError as fault:
        print("the content's part does not read: %s" % fault)
        return 1
    if first_scene is not None:
        dump_scenes(game, first_scene, wanted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
