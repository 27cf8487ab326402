#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite twice: a normal
# build (every benchmark run once, briefly, to see that it works beside its
# peer; scripts/bench.sh measures) and a build of the tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, made with clang so that both
# compilers see the code. In each build every test program runs once as it is
# and twice more with its tests shuffled, three rounds a time
# (tests/gtest_shuffled.sh prints the seed of each shuffled run;
# PROGNOVIK_SHUFFLE_SEED=<n> replays one). The fuzz targets of tests/fuzz run
# over their corpus in the normal build and are fuzzed for 30 s each in the
# sanitizer build (scripts/fuzz.sh fuzzes them for longer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
jobs=${PROGNOVIK_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

echo "== normal build"
bash "$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest -j "$jobs" --output-on-failure)

echo "== sanitizer build"
# A build folder configured before with another compiler starts afresh:
# CMake would drop the options given along with the new compiler.
if [ -f "$root/build-asan/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-14$' "$root/build-asan/CMakeCache.txt"; then
  rm -rf "$root/build-asan"
fi
bash "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_CXX_COMPILER=clang++-14 \
  -DPROGNOVIK_SANITIZE=ON -DPROGNOVIK_BENCH=OFF
(cd "$root/build-asan" && ctest -j "$jobs" --output-on-failure)
