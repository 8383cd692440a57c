#!/usr/bin/env bash
# Builds the Windows developer package: release builds of the 32-bit and the 64-bit DLL,
# installed into one staging folder (bin/x86, bin/x64, lib/x86, lib/x64 beside the one header)
# and zipped as build/PEMUUtil-<file version>-windows.zip. Prints the zip's path.
usage() {
  cat <<'EOF_USAGE'
Usage: scripts/package-windows.sh [--sign-key KEY.pem --sign-cert CERT.pem
                                   [--sign-pass-file FILE] [--timestamp-url URL]]
                                  [-DPEMU_UPDATE_HOST=HOST] [-DPEMU_BUILD_NUMBER=N]
                                  [other cmake -D options]

Builds the Windows developer package (release builds of the 32-bit and the
64-bit PEMUUtil.dll, header, import libraries, CMake package, symbols,
README.txt, LICENSE, NEWS) and zips it as
build/PEMUUtil-<file version>-windows.zip; prints the zip's path last.

  --sign-key KEY.pem       sign both DLLs (Authenticode, SHA-256) with this key
  --sign-cert CERT.pem     and this certificate (both or neither)
  --sign-pass-file FILE    the key's pass phrase, read from FILE
  --timestamp-url URL      time-stamp the signature at this server
  -h, --help               show this text and exit

A release for users sets PEMU_UPDATE_HOST to the maker's service; the default
host never resolves, so such a package answers only through a proxy setting.
The package is reproducible: two builds of one commit give the same bytes.
Times inside it are SOURCE_DATE_EPOCH, by default the commit's time.
README.txt names the commit (PEMU_SOURCE_COMMIT, by default git's HEAD). A
tree with uncommitted changes gives a package whose name ends in "-modified"
and whose README.txt says so: it is not a release.
EOF_USAGE
}
set -euo pipefail
cd "$(dirname "$0")/.."

usage_error() { echo "package-windows.sh: $*" >&2; echo "Try 'scripts/package-windows.sh --help'." >&2; exit 2; }
# Every argument is checked before anything is installed or deleted.
existing_file() { [ -f "$2" ] || usage_error "$1: no file $2"; realpath "$2"; }
for argument in "$@"; do
  case "$argument" in -h|--help) usage; exit 0 ;; esac
done
key="" cert="" pass_file="" timestamp_url=""
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sign-key|--sign-cert|--sign-pass-file|--timestamp-url)
      [ $# -ge 2 ] && [ -n "$2" ] || usage_error "$1 needs a value" ;;&
    --sign-key) key=$(existing_file "$1" "$2"); shift 2 ;;
    --sign-cert) cert=$(existing_file "$1" "$2"); shift 2 ;;
    --sign-pass-file) pass_file=$(existing_file "$1" "$2"); shift 2 ;;
    --timestamp-url) timestamp_url=$2; shift 2 ;;
    -D?*) cmake_args+=("$1"); shift ;;
    *) usage_error "unknown argument '$1'" ;;
  esac
done
if [ -n "$key$cert" ] && { [ -z "$key" ] || [ -z "$cert" ]; }; then
  usage_error "signing needs both --sign-key and --sign-cert"
fi
if [ -z "$key" ] && [ -n "$pass_file$timestamp_url" ]; then
  usage_error "--sign-pass-file and --timestamp-url go with --sign-key and --sign-cert"
fi

# What the package is built from: the commit, marked when the tree differs from it (changed,
# staged or new files, which the build's folder globs would take in).
if [ -z "${PEMU_SOURCE_COMMIT:-}" ]; then
  PEMU_SOURCE_COMMIT=$(git rev-parse --verify HEAD 2>/dev/null) ||
    { echo "not a git checkout: set PEMU_SOURCE_COMMIT to the commit built" >&2; exit 1; }
  [ -z "$(git status --porcelain)" ] || PEMU_SOURCE_COMMIT+=-modified
fi
[[ "$PEMU_SOURCE_COMMIT" =~ ^[0-9a-f]{40}(-modified)?$ ]] ||
  { echo "PEMU_SOURCE_COMMIT must be a commit's 40 hex digits, perhaps with -modified" >&2; exit 1; }
suffix=""
[[ "$PEMU_SOURCE_COMMIT" != *-modified ]] || suffix=-modified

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
    -DPEMU_BUILD_TESTS=OFF -DPEMU_WERROR=ON -DPEMU_REPRODUCIBLE=ON "-DPEMU_SOURCE_COMMIT=$PEMU_SOURCE_COMMIT" \
    "${cmake_args[@]}" >&2
  cmake --build "$build/$kind" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2
  cmake --install "$build/$kind" --prefix "$stage/sdk" >&2
done

version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$stage/sdk/lib/cmake/PEMUUtil/PEMUUtilConfigVersion.cmake")
build_number=$(sed -n 's/^PEMU_BUILD_NUMBER:STRING=//p' "$build/i686/CMakeCache.txt")
[ -n "$version" ] && [ -n "$build_number" ] || { echo "no version in the installed package" >&2; exit 1; }
name=PEMUUtil-$version.$build_number-windows$suffix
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
