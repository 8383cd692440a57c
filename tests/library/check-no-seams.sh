#!/usr/bin/env bash
# Checks that the test seams (fault switches, live counts and their per-thread state) are in
# the test build of the platform layer and in none of what the shipped library is made of.
#   check-no-seams.sh <nm> <windows: 1 or 0> <seams archive> <shipped library or archive>...
set -euo pipefail
nm=$1
windows=$2
seams=$3
shift 3
fail() { echo "FAIL: $*" >&2; exit 1; }

pattern='alloc_hook::|socket_fault::(FailAt|Operations|Triggered)|socket_route::|test_clock::Advance|Live(Socket|Bstr|XmlReader)Count|LiveSocketLayerStarts|CoInitializeStarts'
# On Windows the COM start-up count is a seam too, and so is any per-thread variable of
# ours (the runtime emulates them with a TLS index and a lock of its own).
[ "$windows" = 1 ] && pattern="$pattern|CoInitializeDepth|__emutls_v\\._ZN4pemu"

symbols() { "$nm" -C "$1" 2>/dev/null || true; }
# The check must be able to fail: the seams it looks for are in the test build.
symbols "$seams" | grep -Eq "$pattern" || fail "no seam found in $seams: the pattern is stale"
for shipped in "$@"; do
  found=$(symbols "$shipped" | grep -E "$pattern" || true)
  [ -z "$found" ] || fail "$shipped carries test seams:"$'\n'"$found"
done
echo "ok: no test seam in" "$@"
