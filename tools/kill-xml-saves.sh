#!/bin/bash
# Kills a program that saves an XML game folder through the save writer
# (SIGKILL, at a random moment) again and again, opens the folder after each
# kill as the game does, and counts what it found: the save the program saw
# written last, the one after it, or a mix of two saves (which must never
# happen). The program is the test SaveFolderCommitTest.KilledWhileSaving...
# of the test binary, run with HO_CRASH_ROUNDS rounds.
#
#     tools/kill-xml-saves.sh BUILD_DIR [ROUNDS]     (500 rounds unless given)
set -euo pipefail
build=${1:?usage: tools/kill-xml-saves.sh BUILD_DIR [ROUNDS]}
rounds=${2:-500}
here=$(cd "$(dirname "$0")/.." && pwd)
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp}
HO_CRASH_ROUNDS=$rounds "$build/hotests" \
    --gtest_filter=SaveFolderCommitTest.KilledWhileSavingTheFolderHoldsOneSaveWhole |
    grep -E "^killed while saving|Failure|round [0-9]+:|PASSED|FAILED"
