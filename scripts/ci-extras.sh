#!/usr/bin/env bash
# The reliability checks CI runs after the main suite: the suite under ThreadSanitizer
# (the linux-tsan preset, with the many-threads test), a short fuzzing run of every target
# (17 seconds each) and the README's demo output. The valgrind and install checks are
# part of the linux preset's CTest run, which scripts/test.sh has made.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh dev bench fuzz

echo "=== linux-tsan: configure, build and test"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$(nproc)"
ctest --preset linux-tsan -j "$(nproc)"

echo "=== the README's demo output, as printed there"
# Ports differ from run to run; everything else must be as the README shows it.
awk '/^reference service listening/ { inside = 1 } inside && /^```$/ { exit } inside' README.md |
  sed -E 's/127\.0\.0\.1:[0-9]+/ADDRESS/' >"${TMPDIR:-/tmp}/readme-demo.txt"
scripts/demo.sh | sed -E 's/127\.0\.0\.1:[0-9]+/ADDRESS/' | diff "${TMPDIR:-/tmp}/readme-demo.txt" -
rm -f "${TMPDIR:-/tmp}/readme-demo.txt"

echo "=== the demo's --keep, as the README's \"Use it from C\" uses it"
kept=$(scripts/demo.sh --keep | tail -n 4)
eval "$(sed -n 's/^  export /export /p' <<<"$kept")"
answer=$(build/linux/tools/pemu-query/pemu-query --application "Sample Editor")
eval "$(tail -n 1 <<<"$kept")"
[ "$answer" = available ] || { echo "FAIL: through the kept files pemu-query says: $answer" >&2; exit 1; }
echo "ok: pemu-query through the kept service and files: $answer"

# About 270 CPU-seconds in all, as many as the 2-core runner spends in about 2 minutes.
echo "=== fuzzing, 17 seconds per target"
scripts/fuzz.sh 17
