#!/usr/bin/env python3
"""Fails when code writes a field of the content (HoContent) or of the
classes it derives from for the layers below it, the scene player
(HoScenePlayer) and the script host (HoScriptHost), outside the folders
that own them: other layers read their public fields but change them only
through their methods (docs/CONVENTIONS.md, Layers).

    tools/check-content-writes.py [--clang-query PROGRAM] BUILD_DIR [PATH...]

A class's fields may be written in its own folder and in source/Content/
(the content is all three): HoContent's in source/Content/, HoScenePlayer's
also in source/Scenes/, HoScriptHost's also in source/Script/. A write
from source/Scenes/, source/ScriptCommands/, source/MiniGames/ or any other
folder goes through a method.

A write is what tools/field-writes.query names: an assignment (to the
field, a member of it or an entry of it), ++ and --, a non-const address
taken, a changing method or operator called on a value field, a non-const
reference bound to it (a variable, a parameter, a range-for variable, a
returned reference). The check parses, with clang-query and the build's
compile_commands.json, the .cpp files below the PATHs (default: source)
that could write one, in parallel. A file could write a field of a class
when its includes reach the class's header, it stands outside the class's
folders, and it spells the name of a field the compiler lets it reach (not
private; every field when the class has a friend) in its own text or in a
macro of a header it includes. A header outside the class's folders that
spells such a name is read through one file that includes it: the writes
in its inline code are the same in every file. The names come from the
classes as clang sees them in HoContent.cpp.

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

# The classes: name, header (below source/), the folders that may write its
# fields.
CLASSES = (
    ("HoContent", "Content/HoContent.h", ("source/Content/",)),
    ("HoScenePlayer", "Scenes/HoScenePlayer.h", ("source/Scenes/", "source/Content/")),
    ("HoScriptHost", "Script/HoScriptHost.h", ("source/Script/", "source/Content/")),
)
# The translation unit whose view of the classes names their fields.
UNIT = "source/Content/HoContent.cpp"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# A macro definition with its continued lines.
DEFINE = re.compile(r"^\s*#\s*define\b(?:[^\n]*\\\n)*[^\n]*", re.MULTILINE)
BINDS = re.compile(r'^(.*?):(\d+):(\d+): note: "root" binds here', re.MULTILINE)
ERROR = re.compile(r"^.*\berror: .*$", re.MULTILINE)
# One match's binding in clang-query's dump, and the node it names: a field
# (the name is the first word before a quoted type), a friend, the class.
BINDING = re.compile(r'^Binding for "(\w+)":\n([^\n]*)', re.MULTILINE)
FIELD = re.compile(r"^(?:Indirect)?FieldDecl 0x[0-9a-f]+ .*? (\w+) '")
# One match of the writes' query, and the declaration of the field it writes.
MATCH = re.compile(r"^Match #\d+:$", re.MULTILINE)
BOUND_FIELD = re.compile(r'^(.*?):\d+:\d+: note: "field" binds here', re.MULTILINE)

# The fields that code outside a class could reach (the members of its
# anonymous unions and structs included), its friends, and the class itself.
REACHABLE_QUERY = """
match fieldDecl(unless(isPrivate()), unless(isImplicit()), hasParent(cxxRecordDecl(hasName("::@NAME@"), isDefinition()))).bind("@NAME@")
match indirectFieldDecl(unless(isPrivate()), hasParent(cxxRecordDecl(hasName("::@NAME@"), isDefinition()))).bind("@NAME@")
match friendDecl(hasParent(cxxRecordDecl(hasName("::@NAME@"), isDefinition()))).bind("@NAME@")
match cxxRecordDecl(hasName("::@NAME@"), isDefinition()).bind("@NAME@")
"""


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
        print(__doc__.strip().splitlines()[6].strip(), file=sys.stderr)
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
    tests_root = os.path.join(root, "tests")
    roots = (source_root, tests_root)
    classes = [(name, os.path.normpath(os.path.join(source_root, header)),
                tuple(os.path.join(root, folder) for folder in folders))
               for name, header, folders in CLASSES]
    texts = {}
    reached_by = {}  # a .cpp that sees a class it may not write -> the files it reaches
    for path in paths:
        walk = [(os.path.dirname(path), [], [os.path.basename(path)])] if os.path.isfile(path) else os.walk(path)
        for folder, _, files in walk:
            for name in files:
                full = os.path.normpath(os.path.join(folder, name))
                if not name.endswith(".cpp"):
                    continue
                reached = closure(full, roots, texts)
                if any(header in reached and not full.startswith(own) for _, header, own in classes):
                    reached_by[full] = reached
    # Files below source/ must be the build's own: a guessed command could
    # parse them wrongly. Other folders (tests, compiled in batches) are
    # parsed with the command clang-query infers from a neighbour.
    missing = [s for s in reached_by if s.startswith(source_root + os.sep) and s not in compiled]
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
            f.write("set output dump\nset bind-root false\n")
            for name, _, _ in classes:
                f.write(REACHABLE_QUERY.replace("@NAME@", name))
        _, code, output = run_query(clang_query, build, reachable_query, unit, [])
        names = {name: set() for name, _, _ in classes}
        found = set()
        friends = set()
        for name, node in BINDING.findall(output):
            if node.startswith("CXXRecordDecl ") and node.endswith(f" class {name} definition"):
                found.add(name)
            elif node.startswith("FriendDecl "):
                friends.add(name)
            elif FIELD.match(node):
                names[name].add(FIELD.match(node).group(1))
        if code != 0 or ERROR.search(output) or found != set(names):
            fail_to_parse(root, unit, code, output)
            return 2

        # Which files to parse: those that spell a name of a class they see
        # and may not write, in their own text or in a macro of a header
        # they include; and, for each header outside a class's folders that
        # spells one, one file that includes it.
        patterns = {name: re.compile(r"\b(?:" + "|".join(sorted(names[name])) + r")\b")
                    for name in names if names[name]}

        def spells(text, name):
            if name in friends:
                return True  # a friend reaches every field: no file is left out
            return name in patterns and patterns[name].search(text) is not None

        sources = set()
        headers = {}  # (header, class) -> the files that would read it
        for source, reached in sorted(reached_by.items()):
            macros = "\n".join("\n".join(DEFINE.findall(read(file, texts))) for file in reached if file != source)
            for name, header, own in classes:
                if header not in reached or source.startswith(own):
                    continue
                if spells(read(source, texts), name) or spells(macros, name):
                    sources.add(source)
                for file in reached:
                    if file != source and not file.startswith(own) and spells(read(file, texts), name):
                        headers.setdefault((file, name), []).append(source)
        for readers in headers.values():
            if not sources.intersection(readers):
                sources.add(min(readers))
        sources = sorted(sources)

        # One query for the three classes, so each file is parsed and walked
        # once; the field a write binds tells whose field it is.
        with open(os.path.join(root, "tools", "field-writes.query"), encoding="utf-8") as f:
            query_text = f.read().replace("@CLASS@", "::(" + "|".join(name for name, _, _ in classes) + ")$")
        query = os.path.join(work, "writes.query")
        with open(query, "w", encoding="utf-8") as f:
            f.write(query_text)
        by_header = {header: (name, own) for name, header, own in classes}
        writes = set()
        failures = []
        jobs = int(os.environ.get("JOBS", "0")) or os.cpu_count() or 1

        def query_one(source):
            # The tests' own headers stand below tests/.
            extra = [] if source.startswith(source_root + os.sep) else [f"--extra-arg=-I{tests_root}"]
            return run_query(clang_query, build, query, source, extra)

        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for source, code, output in pool.map(query_one, sources):
                found = []
                for match in MATCH.split(output)[1:]:
                    field = BOUND_FIELD.search(match)
                    write = BINDS.search(match)
                    owner = by_header.get(os.path.normpath(field.group(1))) if field else None
                    if write is None or owner is None:
                        found = None  # an answer this check cannot read
                        break
                    found.append((os.path.normpath(write.group(1)), int(write.group(2)), int(write.group(3)), owner))
                if code != 0 or ERROR.search(output) or found is None:
                    failures.append((source, code, output))
                    continue
                for file, line, column, (name, own) in found:
                    if not file.startswith(own):
                        writes.add((os.path.relpath(file, root), line, column, name))
    for source, code, output in failures:
        fail_to_parse(root, source, code, output)
    for file, line, column, name in sorted(writes):
        print(f"{file}:{line}:{column}: writes a field of {name}")
    sys.stdout.flush()
    reach = ", ".join(f"{name} {'every field (a friend)' if name in friends else len(names[name])}"
                      for name, _, _ in classes)
    print(f"{len(writes)} writes of the content's fields from outside their folders: {len(reached_by)} files see "
          f"a class they may not write, {len(sources)} of them were parsed (the fields they could reach: {reach})",
          file=sys.stderr)
    if failures:
        return 2
    return 1 if writes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
