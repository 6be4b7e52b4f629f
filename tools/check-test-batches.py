#!/usr/bin/env python3
"""Finds the test files that clash when compiled in one batch, before a new
file shifts them into one.

    tools/check-test-batches.py [--size N] [--offset O ...] [--jobs J] BUILD

BUILD is a configured build folder with HO_UNITY_TESTS on (its
compile_commands.json and CMake's batch files are read). The test files, in
the build's batch order, are grouped again in batches of N (default 32, twice the build's batch)
starting after O files (default 0, 8 and 24), and each group is compiled
with -fsyntax-only and the test executable's flags. A group that fails or
warns is printed with its compiler errors; the exit status is 1 then.
"""
import argparse
import glob
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor


def batch_files(build):
    folder = os.path.join(build, "CMakeFiles", "hotests.dir", "Unity")
    batches = glob.glob(os.path.join(folder, "unity_*_cxx.cxx"))
    batches.sort(key=lambda p: int(re.search(r"unity_(\d+)_", p).group(1)))
    files = []
    for b in batches:
        with open(b) as f:
            files += re.findall(r'#include "([^"]+)"', f.read())
    return files


def compile_command(build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    command = next(c for c in commands if "/Unity/unity_" in c["file"])
    args = shlex.split(command["command"])
    if "ccache" in os.path.basename(args[0]):
        args = args[1:]
    for flag in ("-o", "-c"):
        i = args.index(flag)
        del args[i : i + 2]
    return args + ["-fsyntax-only"], command["directory"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--size", type=int, default=32)
    parser.add_argument("--offset", type=int, nargs="+", default=[0, 8, 24])
    parser.add_argument("--jobs", type=int, default=4)
    options = parser.parse_args()

    files = batch_files(options.build)
    if not files:
        sys.exit("no batches in %s: configure it with HO_UNITY_TESTS=ON" % options.build)
    args, directory = compile_command(options.build)
    groups = []
    for offset in options.offset:
        if offset:
            groups.append(files[:offset])
        groups += [files[k : k + options.size] for k in range(offset, len(files), options.size)]

    with tempfile.TemporaryDirectory() as scratch:

        def check(index):
            path = os.path.join(scratch, "group%d.cxx" % index)
            with open(path, "w") as f:
                f.writelines('#include "%s"\n' % name for name in groups[index])
            run = subprocess.run(args + [path], cwd=directory, capture_output=True, text=True)
            return index, run.returncode, run.stderr

        failed = 0
        with ThreadPoolExecutor(options.jobs) as pool:
            for index, status, errors in pool.map(check, range(len(groups))):
                if status == 0 and "warning:" not in errors:
                    continue
                failed += 1
                print("== group of %s" % ", ".join(os.path.basename(n) for n in groups[index]))
                print("\n".join(l for l in errors.splitlines() if "error" in l or "warning:" in l))
    print("%d files, %d groups, %d failing" % (len(files), len(groups), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
