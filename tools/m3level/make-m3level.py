#!/usr/bin/python3
"""Writes a level file (".m3bin") of the table match-3 game from a small
JSON description:

    {"grow_step": 10,
     "tables": [{"drop_side": 2,
                 "grid": ["SSSSSS", "......", "..LL..", "  ..  "],
                 "spawn_sides": [2],
                 "weights": [100, 100, 100, 100, 100],
                 "sequence": [], "sequence_repeat": false,
                 "kinds": [[0, "FF0000FF"], [1, "00FF00FF"]]}]}

The grid gives the rows from the top; its widest row is the column count.
Cell letters: "." a field, " " no field, "S" a field with a spawner, "L"
locked, "C" closed, "N" never matches, "0".."9" a field whose figure of that
prototype slot is placed at set-up. A spawner draws from "weights" (prototype
slots 0..29) or plays "sequence" (slots) first; it spawns under the drop
sides listed in "spawn_sides" (default: the table's drop side). Kinds not
given are (slot, white).

    /usr/bin/python3 tools/m3level/make-m3level.py level.json out.m3bin
"""

import json
import struct
import sys

MAGIC = 0x4D334900
TABLE_SIZE = 105856
CELL_SIZE = 264
SLOTS = 30


def cell_bytes(letter, spawn_sides, weights, sequence, repeat):
    flags = 0 if letter == " " else 1
    if letter == "L":
        flags |= 4
    if letter == "C":
        flags |= 8
    if letter == "N":
        flags |= 64
    slot = int(letter) if letter.isdigit() else -1
    spawner = letter == "S"
    data = bytearray(CELL_SIZE)
    struct.pack_into("<Bxxxi", data, 0, flags, slot)
    seq = [-1] * SLOTS
    if spawner:
        data[8] = 1
        for side in spawn_sides:
            data[12 + side] = 1
        data[16] = 1 if sequence else 0
        data[17] = 1 if repeat else 0
        for i, value in enumerate(sequence[:SLOTS]):
            seq[i] = value
        padded = (list(weights) + [0.0] * SLOTS)[:SLOTS]
        struct.pack_into("<30f", data, 144, *padded)
    struct.pack_into("<30i", data, 24, *seq)
    return bytes(data)


def table_bytes(table):
    grid = table.get("grid", ["S" * 9] + ["." * 9] * 8)
    rows = len(grid)
    columns = max((len(line) for line in grid), default=0)
    side = table.get("drop_side", 2)
    spawn_sides = table.get("spawn_sides", [side])
    weights = table.get("weights", [100.0] * 5)
    sequence = table.get("sequence", [])
    repeat = table.get("sequence_repeat", False)
    data = bytearray(TABLE_SIZE)
    struct.pack_into("<iifi", data, 0, table.get("columns", columns), table.get("rows", rows), 3.0, side)
    for index in range(400):
        row, column = divmod(index, 20)
        letter = " "
        if row < rows and column < len(grid[row]):
            letter = grid[row][column]
        data[16 + index * CELL_SIZE:16 + (index + 1) * CELL_SIZE] = \
            cell_bytes(letter, spawn_sides, weights, sequence, repeat)
    kinds = table.get("kinds", [])
    for slot in range(SLOTS):
        kind, colour = slot, 0xFFFFFFFF
        if slot < len(kinds):
            kind, colour = kinds[slot][0], int(kinds[slot][1], 16)
        struct.pack_into("<iI", data, 105616 + slot * 8, kind, colour)
    return bytes(data)


def level_bytes(level):
    tables = [table_bytes(table) for table in level.get("tables", [])]
    size = 48 + TABLE_SIZE * len(tables)
    header = bytearray(48)
    struct.pack_into("<III", header, 0, MAGIC, 1, size)
    struct.pack_into("<ii", header, 32, len(tables), level.get("grow_step", 10))
    return bytes(header) + b"".join(tables)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: make-m3level.py level.json out.m3bin\n")
        return 2
    with open(sys.argv[1], encoding="utf-8") as source:
        level = json.load(source)
    with open(sys.argv[2], "wb") as out:
        out.write(level_bytes(level))
    return 0


if __name__ == "__main__":
    sys.exit(main())
