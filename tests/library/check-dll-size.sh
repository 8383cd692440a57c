#!/usr/bin/env bash
# The stripped DLL stays within 256 KiB (the 32-bit and the 64-bit one alike), and what it is
# made of (its debug file's symbols) holds neither the C++ name demangler nor the printf
# formatter, which the runtime's verbose terminate handler and any printf-family call would
# bring back.
#   check-dll-size.sh <dll> <nm of the DLL's kind>
set -euo pipefail
dll=$1
nm=$2
limit=$((256 * 1024))
size=$(stat -c %s "$dll")
[ "$size" -le "$limit" ] || { echo "FAIL: $dll is $size bytes, over $limit" >&2; exit 1; }
# 32-bit symbols carry a leading underscore, x64 ones do not.
found=$("$nm" "$dll.debug" | grep -E ' _?(__cxa_demangle|__mingw_pformat|__mingw_v?s?n?printf)$' || true)
[ -z "$found" ] || { echo "FAIL: $dll holds:"$'\n'"$found" >&2; exit 1; }
echo "ok: $dll is $size bytes (limit $limit), without demangler or printf formatter"
