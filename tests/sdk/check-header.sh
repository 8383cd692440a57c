#!/usr/bin/env bash
# Compiles a small user of the public header in every language dialect a host may use, with
# every warning an error (C++ also with -Wold-style-cast, which many hosts turn on), for each
# compiler that builds hosts: native gcc and clang, mingw-w64 for 32- and 64-bit Windows,
# and clang targeting the MSVC ABI of both (which needs no platform headers for this).
#   check-header.sh <include dir>
set -euo pipefail
include=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/header_use.c" "$work/header_use.c"
cp "$here/header_use.c" "$work/header_use.cpp"

c_dialects=(c89 c99 c11 c17)
cxx_dialects=(c++98 c++11 c++14 c++17 c++20)
flags=(-pedantic -Wall -Wextra -Werror -fsyntax-only -I "$include")
compilers=(
  "gcc|g++|"
  "clang|clang++|"
  "i686-w64-mingw32-gcc|i686-w64-mingw32-g++|"
  "x86_64-w64-mingw32-gcc|x86_64-w64-mingw32-g++|"
  "clang|clang++|--target=i686-pc-windows-msvc"
  "clang|clang++|--target=x86_64-pc-windows-msvc"
)
failed=0
checked=0
for entry in "${compilers[@]}"; do
  IFS='|' read -r cc cxx target <<<"$entry"
  for tool in "$cc" "$cxx"; do command -v "$tool" >/dev/null || { echo "FAIL: $tool not found" >&2; exit 1; }; done
  for d in "${c_dialects[@]}"; do
    if ! out=$("$cc" $target -std="$d" "${flags[@]}" -x c "$work/header_use.c" 2>&1) || [ -n "$out" ]; then
      echo "FAIL: $cc $target -std=$d:"; echo "$out"; failed=1
    fi
    checked=$((checked + 1))
  done
  for d in "${cxx_dialects[@]}"; do
    if ! out=$("$cxx" $target -std="$d" "${flags[@]}" -Wold-style-cast -x c++ "$work/header_use.cpp" 2>&1) || [ -n "$out" ]; then
      echo "FAIL: $cxx $target -std=$d:"; echo "$out"; failed=1
    fi
    checked=$((checked + 1))
  done
done
[ "$failed" -eq 0 ] || exit 1
echo "ok: the header compiles without a warning in $checked compiler and dialect pairs"
