#!/usr/bin/env bash
# Builds and runs the whole test suite: natively, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and as the 32-bit and the 64-bit Windows build under Wine.
#   scripts/test.sh [preset...]      (default: linux linux-asan mingw-i686 mingw-x86_64)
# The 32-bit build runs in the Wine prefix WINEPREFIX names, the 64-bit one in WINEPREFIX64
# (by default WINEPREFIX with -win64 appended); unset, cmake/wine-run.sh's own prefixes.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(linux linux-asan mingw-i686 mingw-x86_64)

groups=(dev)
for p in "${presets[@]}"; do
  # The plain linux build's CTest also checks the header with every compiler (windows) and
  # pemu-query under valgrind (bench).
  case "$p" in linux) groups+=(windows bench) ;; mingw-*) groups+=(windows) ;; linux-fuzz) groups+=(fuzz) ;; linux-release) groups+=(bench) ;; esac
done
scripts/install-deps.sh "${groups[@]}"

jobs=$(nproc)
summary=()
status=0
# The prefixes cmake/wine-run.sh uses: the caller's, else its defaults (one of each kind).
wine_prefix=${WINEPREFIX:-${TMPDIR:-/tmp}/pemuutil-wine-$(id -u)}
wine_prefix64=${WINEPREFIX64:-${WINEPREFIX:+$WINEPREFIX-win64}}
wine_prefix64=${wine_prefix64:-${TMPDIR:-/tmp}/pemuutil-wine64-$(id -u)}
cleanup() {
  command -v wineserver >/dev/null || return 0
  for prefix in "$wine_prefix" "$wine_prefix64"; do WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; done
}
trap cleanup EXIT

for p in "${presets[@]}"; do
  echo "=== $p: configure and build"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
  echo "=== $p: test"
  # The Wine prefix is made before the suite, outside every test's time limit.
  case "$p" in
    mingw-x86_64) export WINEPREFIX=$wine_prefix64 && cmake/wine-run.sh --win64 --prepare ;;
    mingw-*) export WINEPREFIX=$wine_prefix && cmake/wine-run.sh --win32 --prepare ;;
  esac
  log=$(mktemp)
  if ctest --preset "$p" -j "$jobs" 2>&1 | tee "$log"; then :; else status=1; fi
  grep -q "tests passed" "$log" || status=1
  summary+=("$p: $(grep -E 'tests passed|tests failed' "$log" | tail -1)")
  rm -f "$log"
done

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
