#!/usr/bin/env bash
# The reliability checks CI runs after the main suite: the suite under ThreadSanitizer
# (the linux-tsan preset, with the many-threads test) and a short fuzzing run of every
# target (about 30 seconds each). The valgrind and install checks are part of the linux
# preset's CTest run, which scripts/test.sh has made.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh dev bench fuzz

echo "=== linux-tsan: configure, build and test"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$(nproc)"
ctest --preset linux-tsan -j "$(nproc)"

echo "=== fuzzing, 30 seconds per target"
targets=$(ls fuzz/*_fuzz.cpp | wc -l)
scripts/fuzz.sh "$(awk -v n="$targets" 'BEGIN { print n * 0.5 }')"
