#!/usr/bin/env bash
# Builds the Windows developer package: a release build of the 32-bit DLL, installed into a
# staging folder and zipped as build/PEMUUtil-<version>-win32.zip. Prints the zip's path.
#   scripts/package-windows.sh [-DPEMU_UPDATE_HOST=...] [-DPEMU_BUILD_NUMBER=...] [other cmake -D options]
# A release for users sets PEMU_UPDATE_HOST to the maker's service; the default host never
# resolves, so such a package answers only through a proxy setting (as the checks use it).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows >&2

build=build/package-win32
stage=$build/stage
# A fresh build each time, so no option of an earlier package (a build number) lingers in the
# cache; optimised, with the debug information that goes into the DLL's separate symbol file.
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPEMU_BUILD_TESTS=OFF -DPEMU_WERROR=ON "$@" >&2
cmake --build "$build" -j "$(nproc)" >&2
cmake --install "$build" --prefix "$stage/sdk" >&2

version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$stage/sdk/lib/cmake/PEMUUtil/PEMUUtilConfigVersion.cmake")
[ -n "$version" ] || { echo "no version in the installed package" >&2; exit 1; }
name=PEMUUtil-$version-win32
mv "$stage/sdk" "$stage/$name"
zip=$(pwd)/build/$name.zip
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "$name")
echo "$zip"
