#!/usr/bin/env bash
# The reliability checks CI runs after the main suite: the suite under ThreadSanitizer
# (the linux-tsan preset, with the many-threads test), pemu-query under valgrind, a short
# fuzzing run of every target (17 seconds each), and the installed library as
# pkg-config and find_package consumers see it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh dev bench fuzz

echo "=== linux-tsan: configure, build and test"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$(nproc)"
ctest --preset linux-tsan -j "$(nproc)"

echo "=== valgrind over pemu-query"
scripts/valgrind-check.sh

echo "=== installed library: pkg-config and CMake package, multiarch and plain lib"
PEMU_JOBS="$(nproc)" scripts/install-check.sh

# About 270 CPU-seconds in all, as many as the 2-core runner spends in about 2 minutes.
echo "=== fuzzing, 17 seconds per target"
scripts/fuzz.sh 17
