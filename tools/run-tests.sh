#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (compiler warnings are errors) and runs every
# test, the replay of every fuzz corpus included (hofuzzreplay). Then checks
# that everything compiles with clang too, and runs the comparison of the
# vector pixel loops with the plain ones with the vector loops instrumented.
#
#   bash tools/run-tests.sh            # the tests (what CI runs)
#   bash tools/run-tests.sh --fuzz     # also builds the libFuzzer targets with
#                                      # clang (warnings are errors there too)
#                                      # and replays each corpus through them
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs="$(nproc)"

if [ "${1:-}" = "--fuzz" ]; then
  # Fuzz targets (clang, libFuzzer): each replays its corpus once. A crash,
  # a leak or undefined behaviour fails the replay: the targets are built not
  # to recover from undefined behaviour, and a report that still got through
  # fails it too.
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHO_BUILD_FUZZ=ON -DHO_BUILD_TESTS=OFF -DHO_WERROR=ON > /dev/null
  cmake --build build-fuzz -j "$jobs"
  for src in fuzz/*.cpp; do
    [ -e "$src" ] || continue
    name="$(basename "$src" .cpp)"
    mkdir -p "fuzz/corpus/$name"
    echo "Replaying fuzz corpus of $name"
    dict=()
    [ -e "fuzz/$name.dict" ] && dict=("-dict=fuzz/$name.dict")
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
      "build-fuzz/$name" -runs=0 "${dict[@]}" "fuzz/corpus/$name" > "build-fuzz/$name.log" 2>&1 || { cat "build-fuzz/$name.log"; exit 1; }
    if grep -q "runtime error:" "build-fuzz/$name.log"; then
      cat "build-fuzz/$name.log"
      exit 1
    fi
  done
fi

# Tests and benchmarks (the benchmarks are built, not run). The suite runs in
# shards, one ctest entry each, beside one entry per fuzz corpus.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHO_SANITIZE=ON -DHO_BUILD_BENCH=ON -DHO_WERROR=ON > /dev/null
cmake --build build-test -j "$jobs"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(pwd)/tests/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
(cd build-test && ctest --output-on-failure -j "$jobs")

# Clang. The build above is gcc's; this one only compiles the software
# device with clang, the AVX2 and AVX-512 pixel loops under the sanitizers
# (the test build leaves them out for speed), and runs their bit-for-bit
# comparison with the plain loops (hospantests). Every other file the
# README's clang build compiles (the runtime, its programs, the fuzz targets)
# goes through clang's front end alone (-fsyntax-only), warnings as errors;
# the tests and the benchmarks are compiled by gcc above.
echo "Checking the build with clang"
CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHO_SANITIZE=ON \
  -DHO_SANITIZE_VECTOR_LOOPS=ON -DHO_WERROR=ON > /dev/null
cmake --build build-clang -j "$jobs" --target hospantests
(cd build-clang && ./hospantests --gtest_brief=1)
python3 tools/check-clang-syntax.py --jobs "$jobs" \
  --skip-target ho_d3d9,ho_shader_compiler,hoshaderc,hospantests,hotests build-clang
