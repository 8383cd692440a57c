#!/usr/bin/env bash
# Checks that no area compiled once reaches a test seam. The platform layer is compiled
# twice (shipped, and with the seams for tests), and so is the library's own layer (into the
# shipped DLL and into the test DLL); the other areas and the tools are compiled once,
# without the seams, so a seam they named would be the shipped build's empty one in every
# program, tests included, and no test would see it.
#   check-core-reaches-no-seam.sh <source root>
set -euo pipefail
root=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

headers='platform/(seam_points|test_seams)\.h'
names='PEMU_TEST_SEAMS|PEMU_PLATFORM_LAYER|AllocationPermitted|alloc_hook::|socket_fault::|socket_route::|bstr_count::|reader_count::|Live(Socket|Bstr|XmlReader)Count|LiveSocketLayerStarts|CoInitialize(Depth|Starts)'
pattern="#include \"($headers)\"|$names"

# The check must be able to fail: the platform layer itself reaches the seams this way.
grep -rEq "$pattern" "$root/src/platform" || fail "no seam found in src/platform: the pattern is stale"

core=()
for dir in "$root"/src/*/ "$root/tools"; do
  case "$(basename "$dir")" in platform | library) ;; *) core+=("$dir") ;; esac
done
found=$(grep -rnE --include='*.h' --include='*.cpp' --include='*.in' --include='*.txt' \
  --include='*.cmake' "$pattern" "${core[@]}" || true)
[ -z "$found" ] || fail "a core area reaches a test seam:"$'\n'"$found"
echo "ok: no area compiled once reaches a test seam"
