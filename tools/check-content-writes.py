#!/usr/bin/env python3
"""Fails when code outside source/Content/ writes a field of the content
(HoContent): other layers read its public fields but change them only
through its methods (docs/CONVENTIONS.md, Layers).

    tools/check-content-writes.py [--clang-query PROGRAM] BUILD_DIR [PATH...]

A write is what tools/field-writes.query names: an assignment (to the
field, a member of it or an entry of it), ++ and --, a non-const address
taken, a changing method or operator called on a value field, a non-const
reference bound to it (a variable, a parameter, a range-for variable, a
returned reference). The check parses, with clang-query and the build's
compile_commands.json, each .cpp file below the PATHs (default: source)
that could write one, in parallel: only a file whose includes reach
Content/HoContent.h sees the class, and of those only one that spells the
name of a field the compiler lets it reach (not private; every field when
the class has a friend) in its own text, in a header it includes from
outside source/Content/, or in a macro of a header it includes from there.
The names come from the class as clang sees it in HoContent.cpp.

Prints each write as file:line:column and exits 1 when there is one, and
exits 2 when the check cannot be made (no clang-query, a file without a
compile command, a file that does not parse): a check that could not look
never passes.
"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HEADER = "Content/HoContent.h"
OWN_FOLDER = "source/Content/"
# The translation unit whose view of the class names its fields.
UNIT = "source/Content/HoContent.cpp"
CLASS_PATTERN = "::HoContent$"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# A macro definition with its continued lines.
DEFINE = re.compile(r"^\s*#\s*define\b(?:[^\n]*\\\n)*[^\n]*", re.MULTILINE)
BINDS = re.compile(r'^(.*?):(\d+):(\d+): note: "root" binds here', re.MULTILINE)
ERROR = re.compile(r"^.*\berror: .*$", re.MULTILINE)
# The name is the first word before a quoted type.
FIELD = re.compile(r"^FieldDecl 0x[0-9a-f]+ .*? (\w+) '", re.MULTILINE)
FRIEND = re.compile(r"^FriendDecl ", re.MULTILINE)

# The fields that code outside the class could reach, and its friends.
REACHABLE_QUERY = """set output dump
set bind-root false
match fieldDecl(unless(isPrivate()), hasParent(cxxRecordDecl(hasName("::HoContent"), isDefinition()))).bind("f")
match friendDecl(hasParent(cxxRecordDecl(hasName("::HoContent"), isDefinition()))).bind("f")
match cxxRecordDecl(hasName("::HoContent"), isDefinition()).bind("c")
"""
# The class itself, found by the query above (it must be).
CLASS = re.compile(r"^CXXRecordDecl 0x[0-9a-f]+ .*\bclass HoContent definition$", re.MULTILINE)


def read(path, cache):
    if path not in cache:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                cache[path] = f.read()
        except OSError:
            cache[path] = ""
    return cache[path]


def includes_of(path, roots, texts):
    """The quoted includes of a file that resolve to files: next to it,
    else below one of the roots."""
    found = []
    for name in INCLUDE.findall(read(path, texts)):
        for base in (os.path.dirname(path), *roots):
            candidate = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(candidate):
                found.append(candidate)
                break
    return found


def closure(path, roots, texts):
    """The file and every file its quoted includes reach."""
    seen = set()
    stack = [path]
    while stack:
        current = stack.pop()
        if current in seen:
            continue
        seen.add(current)
        stack.extend(includes_of(current, roots, texts))
    return seen


def run_query(clang_query, build, query, source, extra):
    # Warnings are off: the build's own flags (-Werror and gcc's options)
    # would make clang's warnings errors. Any error left is a real one.
    result = subprocess.run(
        [clang_query, "-p", build, "-f", query, "--extra-arg=-w", *extra, source],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return source, result.returncode, result.stdout


def fail_to_parse(root, source, code, output):
    print(f"check-content-writes: {os.path.relpath(source, root)} did not parse (exit {code})", file=sys.stderr)
    for error in ERROR.findall(output)[:5]:
        print(f"    {error}", file=sys.stderr)


def main(argv):
    clang_query = shutil.which("clang-query") or shutil.which("clang-query-14")
    args = list(argv)
    if len(args) >= 2 and args[0] == "--clang-query":
        if not args[1].endswith("NOTFOUND"):
            clang_query = args[1]
        args = args[2:]
    if not args:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    build = os.path.abspath(args[0])
    paths = [os.path.join(root, p) if not os.path.isabs(p) else p for p in (args[1:] or ["source"])]
    if clang_query is None:
        print("check-content-writes: clang-query is missing (Debian package clang-tools)", file=sys.stderr)
        return 2
    database = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(database):
        print(f"check-content-writes: no {database}", file=sys.stderr)
        return 2
    with open(database, encoding="utf-8") as f:
        compiled = {os.path.normpath(os.path.join(e["directory"], e["file"])) for e in json.load(f)}

    source_root = os.path.join(root, "source")
    target = os.path.normpath(os.path.join(source_root, HEADER))
    own = os.path.join(root, OWN_FOLDER)
    tests_root = os.path.join(root, "tests")
    roots = (source_root, tests_root)
    texts = {}
    seeing = {}  # a .cpp that sees the class -> the files it reaches
    for path in paths:
        walk = [(os.path.dirname(path), [], [os.path.basename(path)])] if os.path.isfile(path) else os.walk(path)
        for folder, _, files in walk:
            for name in files:
                full = os.path.normpath(os.path.join(folder, name))
                if name.endswith(".cpp") and not full.startswith(own):
                    reached = closure(full, roots, texts)
                    if target in reached:
                        seeing[full] = reached
    # Files below source/ must be the build's own: a guessed command could
    # parse them wrongly. Other folders (tests, compiled in batches) are
    # parsed with the command clang-query infers from a neighbour.
    missing = [s for s in seeing if s.startswith(source_root + os.sep) and s not in compiled]
    unit = os.path.join(root, UNIT)
    if unit not in compiled:
        missing.append(unit)
    if missing:
        for s in sorted(missing):
            print(f"check-content-writes: {os.path.relpath(s, root)} has no compile command in {database}",
                  file=sys.stderr)
        return 2

    with tempfile.TemporaryDirectory() as work:
        reachable_query = os.path.join(work, "reachable.query")
        with open(reachable_query, "w", encoding="utf-8") as f:
            f.write(REACHABLE_QUERY)
        _, code, output = run_query(clang_query, build, reachable_query, unit, [])
        if code != 0 or ERROR.search(output) or not CLASS.search(output):
            fail_to_parse(root, unit, code, output)
            return 2
        names = set(FIELD.findall(output))
        if FRIEND.search(output):
            names = None  # a friend reaches every field: no file is left out
        sources = []
        for source, reached in sorted(seeing.items()):
            if names is None:
                sources.append(source)
                continue
            spelled = ""
            for file in reached:
                text = read(file, texts)
                spelled += "\n".join(DEFINE.findall(text)) if file.startswith(own) else text
                spelled += "\n"
            if names and re.search(r"\b(?:" + "|".join(sorted(names)) + r")\b", spelled):
                sources.append(source)

        with open(os.path.join(root, "tools", "field-writes.query"), encoding="utf-8") as f:
            query_text = f.read().replace("@CLASS@", CLASS_PATTERN)
        query = os.path.join(work, "content.query")
        with open(query, "w", encoding="utf-8") as f:
            f.write(query_text)
        writes = set()
        failures = []
        jobs = int(os.environ.get("JOBS", "0")) or os.cpu_count() or 1

        def query_one(source):
            # The tests' own headers stand below tests/.
            extra = [] if source.startswith(source_root + os.sep) else [f"--extra-arg=-I{tests_root}"]
            return run_query(clang_query, build, query, source, extra)

        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for source, code, output in pool.map(query_one, sources):
                if code != 0 or ERROR.search(output):
                    failures.append((source, code, output))
                for file, line, column in BINDS.findall(output):
                    file = os.path.normpath(file)
                    if not file.startswith(own):
                        writes.add((os.path.relpath(file, root), int(line), int(column)))
    for source, code, output in failures:
        fail_to_parse(root, source, code, output)
    for file, line, column in sorted(writes):
        print(f"{file}:{line}:{column}: writes a field of HoContent")
    reach = "every field (a friend)" if names is None else f"{len(names)} fields it does not keep private"
    print(f"{len(writes)} writes of HoContent's fields from outside {OWN_FOLDER}: {len(seeing)} files see the "
          f"class, {len(sources)} of them spell one of the {reach} and were parsed", file=sys.stderr)
    if failures:
        return 2
    return 1 if writes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
