#!/usr/bin/env python3
"""Fails when a file of the build does not compile with clang: runs each
compile command of a clang build's compile_commands.json with -fsyntax-only
(the whole front end: parsing, templates, constant expressions, clang's
warnings with the build's -Werror; no code made), in parallel.

    tools/check-clang-syntax.py [--jobs N] [--skip-target T[,T...]] BUILD_DIR

BUILD_DIR is configured with clang (CC=clang CXX=clang++ cmake ...); it
needs no build, only its configuration. --skip-target leaves out the files of
a target that BUILD_DIR has just built (its files compiled in full, which
checks more than this). Prints the first errors of each file that fails and
exits 1; exits 2 when the check cannot be made (no compile commands, a
compiler that is not clang).

The standard library's headers, about half of each file's parsing, are
parsed once for each set of flags that changes them (optimisation, the
sanitizers, the language): a precompiled header of STANDARD_HEADERS, with
the macros every file of the set defines, goes before each file. A file
that fails so is checked again alone, and only what fails alone fails the
check: a diagnostic that depends on the order of the includes (clang's
unused private fields do) is the file's own compile's. A file that forgets
one of those includes still passes here; the gcc build, on the same
standard library, fails on it.
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

ERROR_LINES = 12

# The standard headers most files of the tree include.
STANDARD_HEADERS = (
    "algorithm", "array", "atomic", "chrono", "cmath", "condition_variable", "cstddef", "cstdint",
    "cstdio", "cstdlib", "cstring", "deque", "filesystem", "fstream", "functional", "map", "memory",
    "mutex", "optional", "random", "set", "sstream", "string", "string_view", "thread",
    "unordered_map", "utility", "vector",
)


def syntax_command(entry):
    """The entry's command, checking only: no object file, no launcher."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if words and os.path.basename(words[0]) == "ccache":
        words = words[1:]
    out = []
    skip = False
    for w in words:
        if skip:
            skip = False
        elif w == "-o":
            skip = True
        elif w == "-c":
            out.append("-fsyntax-only")
        elif not w.startswith(("-MD", "-MF", "-MT", "-MQ")):
            out.append(w)
    return out


def target_of(entry):
    """The target an entry belongs to (its object under CMakeFiles/<target>.dir/)."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if "-o" in words:
        output = words[words.index("-o") + 1]
        parts = output.split("/")
        if "CMakeFiles" in parts:
            folder = parts[parts.index("CMakeFiles") + 1]
            if folder.endswith(".dir"):
                return folder[:-len(".dir")]
    return None


def flag_set(words):
    """What a precompiled header must share with a file: its flags but the
    macros, the include folders and the file itself."""
    key = []
    skip = False
    for w in words[:-1]:
        if skip:
            skip = False
        elif w in ("-D", "-I", "-isystem", "-iquote"):
            skip = True
        elif not w.startswith(("-D", "-I", "-isystem", "-iquote")):
            key.append(w)
    return tuple(key)


def macros(words):
    return {w for w in words if w.startswith("-D") and w != "-D"}


def precompile(folder, number, key, defined, directory):
    """The precompiled standard headers for one set of flags and macros."""
    header = os.path.join(folder, f"standard-{number}.h")
    with open(header, "w", encoding="utf-8") as f:
        f.writelines(f"#include <{name}>\n" for name in STANDARD_HEADERS)
    command = [key[0], *sorted(defined), *[w for w in key[1:] if w != "-fsyntax-only"],
               "-x", "c++-header", header, "-o", header + ".pch"]
    result = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    return header + ".pch" if result.returncode == 0 else None


def check(entry, pch):
    command = syntax_command(entry)
    if pch:
        command = command[:1] + ["-include-pch", pch] + command[1:]
    result = subprocess.run(command, cwd=entry["directory"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    return entry["file"], result.returncode, result.stdout


def main(argv):
    jobs = os.cpu_count() or 1
    skipped = set()
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--jobs" and i + 1 < len(argv):
            jobs = int(argv[i + 1])
            i += 2
        elif argv[i] == "--skip-target" and i + 1 < len(argv):
            skipped.update(t for t in argv[i + 1].split(",") if t)
            i += 2
        else:
            args.append(argv[i])
            i += 1
    if len(args) != 1:
        print(__doc__.strip().splitlines()[4].strip(), file=sys.stderr)
        return 2
    database = os.path.join(args[0], "compile_commands.json")
    if not os.path.isfile(database):
        print(f"check-clang-syntax: no {database}", file=sys.stderr)
        return 2
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    # A file compiled into several programs with the same sources (the
    # sanitizer defaults) is checked once.
    chosen = {}
    for entry in entries:
        if target_of(entry) in skipped:
            continue
        chosen.setdefault(os.path.normpath(os.path.join(entry["directory"], entry["file"])), entry)
    for entry in chosen.values():
        compiler = os.path.basename(syntax_command(entry)[0])
        if "clang" not in compiler:
            print(f"check-clang-syntax: {database} compiles with {compiler}, not clang "
                  f"(configure it with CC=clang CXX=clang++)", file=sys.stderr)
            return 2

    # The flag sets, each with the macros all of its files define.
    sets = {}
    for entry in chosen.values():
        words = syntax_command(entry)
        key = flag_set(words)
        sets[key] = sets[key] & macros(words) if key in sets else macros(words)
    folder = os.path.join(os.path.abspath(args[0]), "clang-syntax")
    os.makedirs(folder, exist_ok=True)
    directory = next(iter(chosen.values()))["directory"] if chosen else "."
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        made = pool.map(lambda item: precompile(folder, item[0], item[1][0], item[1][1], directory),
                        enumerate(sets.items()))
        pchs = dict(zip(sets, made))
        work = [(entry, pchs[flag_set(syntax_command(entry))]) for entry in chosen.values()]
        results = list(pool.map(lambda item: check(*item), work))
        again = [entry for (entry, pch), (_, code, _) in zip(work, results) if code != 0 and pch]
        alone = {result[0]: result for result in pool.map(lambda entry: check(entry, None), again)}
        for source, code, output in (alone.get(result[0], result) for result in results):
            if code != 0:
                failed += 1
                print(f"check-clang-syntax: {source} does not compile with clang:", file=sys.stderr)
                for line in output.splitlines()[:ERROR_LINES]:
                    print(f"    {line}", file=sys.stderr)
    print(f"check-clang-syntax: {len(chosen)} files checked, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
