#!/usr/bin/env bash
# Builds the Windows developer package: release builds of the 32-bit and the 64-bit DLL,
# installed into one staging folder (bin/x86, bin/x64, lib/x86, lib/x64 beside the one header)
# and zipped as build/PEMUUtil-<file version>-windows.zip. Prints the zip's path.
#   scripts/package-windows.sh [--sign-key KEY.pem --sign-cert CERT.pem [--sign-pass-file FILE]
#                               [--timestamp-url URL]] [-DPEMU_UPDATE_HOST=...]
#                              [-DPEMU_BUILD_NUMBER=...] [other cmake -D options]
# A release for users sets PEMU_UPDATE_HOST to the maker's service; the default host never
# resolves, so such a package answers only through a proxy setting (as the checks use it).
#
# The package is reproducible: two builds of one commit, in any folders, give the same bytes.
# Times inside it are SOURCE_DATE_EPOCH, by default the commit's time.
# With a key and certificate both DLLs are signed with Authenticode (SHA-256), time-stamped
# when a time-stamp server is given; without them they stay unsigned.
set -euo pipefail
cd "$(dirname "$0")/.."

key="" cert="" pass_file="" timestamp_url=""
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sign-key) key=$(realpath "$2"); shift 2 ;;
    --sign-cert) cert=$(realpath "$2"); shift 2 ;;
    --sign-pass-file) pass_file=$(realpath "$2"); shift 2 ;;
    --timestamp-url) timestamp_url=$2; shift 2 ;;
    *) cmake_args+=("$1"); shift ;;
  esac
done
if [ -n "$key$cert" ] && { [ -z "$key" ] || [ -z "$cert" ]; }; then
  echo "signing needs both --sign-key and --sign-cert" >&2; exit 2
fi

scripts/install-deps.sh windows >&2

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "not a git checkout: set SOURCE_DATE_EPOCH to the commit's time" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

build=build/package-windows
stage=$build/stage
# A fresh build each time, so no option of an earlier package (a build number) lingers in the
# cache; optimised, with the debug information that goes into the DLL's separate symbol file,
# and with the source and build folders mapped to fixed names. Each kind installs its own
# folders; what both install (header, README.txt, CMake config) is the same from either.
rm -rf "$build"
for kind in i686 x86_64; do
  cmake -S . -B "$build/$kind" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$kind.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPEMU_BUILD_TESTS=OFF -DPEMU_WERROR=ON -DPEMU_REPRODUCIBLE=ON "${cmake_args[@]}" >&2
  cmake --build "$build/$kind" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2
  cmake --install "$build/$kind" --prefix "$stage/sdk" >&2
done

version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$stage/sdk/lib/cmake/PEMUUtil/PEMUUtilConfigVersion.cmake")
build_number=$(sed -n 's/^PEMU_BUILD_NUMBER:STRING=//p' "$build/i686/CMakeCache.txt")
[ -n "$version" ] && [ -n "$build_number" ] || { echo "no version in the installed package" >&2; exit 1; }
name=PEMUUtil-$version.$build_number-windows
mv "$stage/sdk" "$stage/$name"

if [ -n "$key" ]; then
  sign=(osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n PEMUUtil)
  [ -z "$pass_file" ] || sign+=(-readpass "$pass_file")
  # A time-stamp gives the signature the authority's time; without one the signing time is
  # SOURCE_DATE_EPOCH, so a signed package is reproducible with the same key.
  if [ -n "$timestamp_url" ]; then sign+=(-ts "$timestamp_url"); else sign+=(-time "$SOURCE_DATE_EPOCH"); fi
  for dll in "$stage/$name"/bin/{x86,x64}/PEMUUtil.dll; do
    "${sign[@]}" -in "$dll" -out "$dll.signed" >&2
    mv "$dll.signed" "$dll"
  done
fi

zip=$(pwd)/build/$name.zip
rm -f "$zip"
python3 - "$stage" "$name" "$zip" "$SOURCE_DATE_EPOCH" <<'PY'
# Entries in byte order of their paths, each with the same time and a mode of 755 (folders,
# the DLL) or 644, and nothing of the machine (owner, other times) in extra fields.
import os, sys, time, zipfile
stage, name, out, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip times start in 1980
paths = []
for folder, dirs, files in os.walk(os.path.join(stage, name)):
    rel = os.path.relpath(folder, stage)
    paths.append(rel + "/")
    paths.extend(os.path.join(rel, f) for f in files)
with zipfile.ZipFile(out, "w") as z:
    for path in sorted(paths, key=lambda p: p.encode()):
        info = zipfile.ZipInfo(path, stamp)
        info.create_system = 3  # unix, so the modes below are read
        executable = path.endswith("/") or path.endswith(".dll")
        info.external_attr = ((0o40755 if path.endswith("/") else 0o100755 if executable else 0o100644) << 16)
        if path.endswith("/"):
            info.external_attr |= 0x10  # the MS-DOS folder flag
        if path.endswith("/"):
            z.writestr(info, b"")
        else:
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(stage, path), "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
PY
echo "$zip"
