#!/usr/bin/env bash
# Installs what building and testing need on Debian 12. Does nothing for packages that are
# already there; needs root (or sudo) only when something is missing.
#   scripts/install-deps.sh [dev] [windows] [bench] [fuzz]
set -euo pipefail

packages=(cmake g++ make libexpat1-dev googletest libgtest-dev)
want_windows=0
for group in "$@"; do
  case "$group" in
    dev) packages+=(pkg-config libmicrohttpd-dev help2man groff-base) ;;  # the tools (pemu-service's HTTP server, their manual pages), the install check's consumers and its reading of the pages
    windows) want_windows=1; packages+=(g++-mingw-w64-i686-win32 mingw-w64-i686-dev g++-mingw-w64-x86-64-win32
                                        mingw-w64-x86-64-dev wine wine32:i386 wine64 llvm lld clang python3
                                        clang-tools-14 osslsigncode openssl) ;;
    bench) packages+=(libcurl4-openssl-dev valgrind time strace) ;;
    fuzz) packages+=(clang libclang-rt-14-dev llvm python3 pkg-config libmicrohttpd-dev) ;;  # the targets, the coverage report, the seeds; the reference service's parsers
    *) echo "unknown group: $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ "$want_windows" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
