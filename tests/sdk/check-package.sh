#!/usr/bin/env bash
# Checks the zipped developer package as an application maker receives it, and builds from it
# the hosts that link it the usual ways, for each of its DLLs (x86: 32-bit, x64: 64-bit):
#   c_host.exe              C, mingw-w64, linked against lib/<kind>/libPEMUUtil.dll.a
#   consumer_host.exe       C++, an own CMake project with its own mingw-w64 toolchain file,
#                           find_package(PEMUUtil)
#   msvc_consumer_host.exe  C, an own CMake project with a clang-cl and lld-link toolchain file
#                           and CMake's default flags, find_package(PEMUUtil)
#   msvc_host.exe           C, clang in MSVC mode, lld-link against lib/<kind>/PEMUUtil.lib, no
#                           C runtime
# Each lands in <out dir>/<kind> with that kind's PEMUUtil.dll beside it; they take
# linked_host.c's arguments. Given the signing certificate, each DLL's Authenticode signature
# must verify against it.
#   check-package.sh <zip> <build number it was made with> <out dir> [<certificate.pem>]
set -euo pipefail
zip=$(realpath "$1")
build_number=$2
out=$(realpath -m "$3")
cert=${4:+$(realpath "$4")}
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/unpacked"
(cd "$out/unpacked" && cmake -E tar xf "$zip")
name=$(basename "$zip" .zip)
pkg=$out/unpacked/$name
[ -d "$pkg" ] || fail "the zip holds no folder $name"

expected="LICENSE.txt
NEWS.txt
README.txt
bin/x64/PEMUUtil.dll
bin/x64/PEMUUtil.dll.debug
bin/x86/PEMUUtil.dll
bin/x86/PEMUUtil.dll.debug
include/pemuutil.h
lib/cmake/PEMUUtil/PEMUUtilConfig.cmake
lib/cmake/PEMUUtil/PEMUUtilConfigVersion.cmake
lib/cmake/PEMUUtil/PEMUUtilTargets-x64-relwithdebinfo.cmake
lib/cmake/PEMUUtil/PEMUUtilTargets-x64.cmake
lib/cmake/PEMUUtil/PEMUUtilTargets-x86-relwithdebinfo.cmake
lib/cmake/PEMUUtil/PEMUUtilTargets-x86.cmake
lib/x64/PEMUUtil.lib
lib/x64/libPEMUUtil.dll.a
lib/x86/PEMUUtil.lib
lib/x86/libPEMUUtil.dll.a"
files=$(cd "$pkg" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "the package holds:"$'\n'"$files"

# The zip is named by the DLLs' full file version, the build number as its fourth field.
version=${name#PEMUUtil-}
version=${version%-modified}
version=${version%-windows}
[ "${version##*.}" = "$build_number" ] || fail "the zip's name $name does not end in build $build_number"

# README.txt names what this build was made with, and every result code the header names.
readme=$pkg/README.txt
# Windows' own line ends, on every line of the text files (Notepad before Windows 10 shows
# one long line).
for text in README.txt LICENSE.txt NEWS.txt; do
  ! grep -qv $'\r$' "$pkg/$text" || fail "$text has lines without CRLF: $(grep -nv $'\r$' "$pkg/$text" | head -3)"
done
grep -q "^MIT License"$'\r'"$" "$pkg/LICENSE.txt" || fail "LICENSE.txt is no MIT licence"
# The header says which version it belongs to.
header_version=$(sed -n 's/^#define PEMUUTIL_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$pkg/include/pemuutil.h" | paste -sd.)
[ "$header_version.$build_number" = "$version" ] || fail "the header's version $header_version is not the package's $version"
grep -q "^#define PEMUUTIL_VERSION_STRING \"$header_version\"$" "$pkg/include/pemuutil.h" || fail "the header's version string is not $header_version"
grep -q "^Version $version " "$readme" || fail "README.txt does not give the version $version"
grep -q "http://[A-Za-z0-9.-]*/Software_Update_Svc/pemu.asmx" "$readme" || fail "README.txt names no service"
# ... and the commit, saying so when the tree had changes the commit does not hold (the
# name says it too).
commit=$(sed -n 's/^Built from commit \([0-9a-f]\{40\}\)[ .].*$/\1/p' "$readme")
[ -n "$commit" ] || fail "README.txt names no commit"
modified=no
grep -q "^Built from commit $commit with uncommitted"$'\r'"\?$" "$readme" && modified=yes
[ "$modified" = "$([[ "$name" == *-modified ]] && echo yes || echo no)" ] ||
  fail "the name $name and README.txt disagree on uncommitted changes"
[ -z "${PEMU_EXPECTED_COMMIT:-}" ] || [ "$commit" = "$PEMU_EXPECTED_COMMIT" ] ||
  fail "README.txt names commit $commit, built from $PEMU_EXPECTED_COMMIT"
codes=$(sed -n 's/^#define \(PEMU_[SE]_[A-Z_]*\) PEMU_RESULT_CODE(\(0x[0-9A-F]*\)L)$/\1 \2/p' "$pkg/include/pemuutil.h")
[ "$(wc -l <<<"$codes")" -ge 7 ] || fail "the header names too few result codes: $codes"
while read -r code value; do
  grep -q "$code" "$readme" && grep -q "$value" "$readme" || fail "README.txt does not explain $code ($value)"
done <<<"$codes"

warnings=(-Wall -Wextra -Werror -O2)
for kind in x86 x64; do
  case $kind in
    x86) tools=i686-w64-mingw32- msvc_target=i686-pc-windows-msvc machine=i386
         mingw_toolchain=i686-mingw.cmake msvc_toolchain=clang-cl.cmake ;;
    x64) tools=x86_64-w64-mingw32- msvc_target=x86_64-pc-windows-msvc machine=i386:x86-64
         mingw_toolchain=x86_64-mingw.cmake msvc_toolchain=clang-cl-x64.cmake ;;
  esac
  dll=$pkg/bin/$kind/PEMUUtil.dll
  hosts=$out/$kind
  mkdir -p "$hosts"
  bash "$here/../library/check-exports.sh" "$dll" "${tools}objdump"
  bash "$here/../library/check-debug-link.sh" "$dll" "$tools"
  bash "$here/../library/check-dll-size.sh" "$dll" "${tools}nm"
  if [ -n "$cert" ]; then
    osslsigncode verify -CAfile "$cert" -in "$dll" >"$hosts/signature.txt" 2>&1 ||
      { cat "$hosts/signature.txt" >&2; fail "the $kind DLL's signature does not verify"; }
    echo "ok: the $kind DLL's Authenticode signature verifies against $(basename "$cert")"
  fi
  python3 - "$dll" "$version" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit("FAIL: no version resource")
ms, ls = struct.unpack_from("<II", data, at + 8)
got = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
if got != sys.argv[2]:
    sys.exit(f"FAIL: file version {got}, expected {sys.argv[2]}")
print(f"ok: file version {got}")
PY

  # (a) C and mingw-w64 through the GNU import library.
  "${tools}gcc" -std=c99 -pedantic "${warnings[@]}" -I "$pkg/include" "$here/linked_host.c" \
    "$pkg/lib/$kind/libPEMUUtil.dll.a" -lshell32 -o "$hosts/c_host.exe"

  # (b) an application's own CMake project; the package picks the DLL of its pointer size.
  cmake -S "$here/consumer" -B "$hosts/consumer" -DCMAKE_TOOLCHAIN_FILE="$here/consumer/$mingw_toolchain" \
    -DPEMUUtil_DIR="$pkg/lib/cmake/PEMUUtil" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$hosts/consumer" >/dev/null
  cp "$hosts/consumer/consumer_host.exe" "$hosts/"
  cmp -s "$hosts/consumer/PEMUUtil.dll" "$dll" || fail "the $kind consumer's build copied no $kind PEMUUtil.dll from the package"

  # (c) clang in MSVC mode and lld-link: no C runtime and no platform SDK, so the system DLLs'
  # import libraries are made from the few functions the host calls (x64 names carry no
  # stdcall decoration).
  for lib in kernel32 shell32; do
    if [ $kind = x64 ]; then sed 's/@[0-9]*$//' "$here/$lib.def" >"$hosts/$lib.def"; else cp "$here/$lib.def" "$hosts/"; fi
    llvm-dlltool -m $machine -k -d "$hosts/$lib.def" -l "$hosts/$lib.lib"
  done
  # ... through find_package with clang-cl, which must be handed PEMUUtil.lib: lld-link's
  # default /safeseh refuses the GNU import library.
  LIB=$hosts cmake -S "$here/msvc-consumer" -B "$hosts/msvc-consumer" \
    -DCMAKE_TOOLCHAIN_FILE="$here/msvc-consumer/$msvc_toolchain" \
    -DPEMUUtil_DIR="$pkg/lib/cmake/PEMUUtil" -DCMAKE_BUILD_TYPE=Release >/dev/null
  LIB=$hosts cmake --build "$hosts/msvc-consumer" >/dev/null
  cp "$hosts/msvc-consumer/msvc_consumer_host.exe" "$hosts/"
  cmp -s "$hosts/msvc-consumer/PEMUUtil.dll" "$dll" || fail "the $kind MSVC-style build copied no $kind PEMUUtil.dll from the package"
  clang --target=$msvc_target -std=c11 -pedantic "${warnings[@]}" -I "$pkg/include" \
    -c "$here/linked_host.c" -o "$hosts/msvc_host.obj"
  lld-link /nologo /nodefaultlib /subsystem:console /entry:HostEntry /out:"$hosts/msvc_host.exe" \
    "$hosts/msvc_host.obj" "$pkg/lib/$kind/PEMUUtil.lib" "$hosts/kernel32.lib" "$hosts/shell32.lib"

  cp "$dll" "$hosts/"
  for host in c_host consumer_host msvc_consumer_host msvc_host; do
    imports=$("${tools}objdump" -p "$hosts/$host.exe")
    grep -Eq '^\s*[0-9a-f]+\s+[0-9]+\s+IsApplicationUpdateAvailable$' <<<"$imports" ||
      fail "$kind $host.exe does not import IsApplicationUpdateAvailable by name"
  done
done
echo "ok: $name is complete; for each DLL c_host, consumer_host, msvc_consumer_host and msvc_host linked against it"
