#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer and runs the ones that cross threads:
# contents built on the loader thread and taken over by the main thread, the
# resource loader, the thread primitives and the save writer.
#
#   bash tools/run-tsan.sh                 # the threaded tests
#   bash tools/run-tsan.sh 'Suite.*'       # another googletest filter
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${1:-HoEngineTest.*:ScriptCommandsApplicationTest.*:KThreadTest.*:EArchiveResourceLoaderTest.*:DemoPlayTest.TheLanternSign*:SaveWriter*:HoProfileFilesTest.*}"
flags="-fsanitize=thread -O1 -g1"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DHO_BUILD_FUZZ_REPLAY=OFF > /dev/null
cmake --build build-tsan --target hotests -j "$(nproc)"
cd build-tsan
# Any report fails the run.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}" \
  ./hotests --gtest_brief=1 --gtest_filter="$filter"
