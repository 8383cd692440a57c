#!/usr/bin/env bash
# The Windows DLLs from the outside: plain Windows host programs under Wine load PEMUUtil.dll
# and ask the reference service, which runs on the Linux side, through the user's
# ProxyServer setting in the real (Wine) registry.
#   wine-host-check.sh [Windows build folder]   (default build/mingw-i686)
# With the 32-bit build (in a 32-bit prefix): its host asks by both routes.
# With the 64-bit build (in a 64-bit prefix, which runs 32-bit programs as 64-bit Windows
# does): the 64-bit host reads the installed-software record from the 64-bit view first and
# from the 32-bit view when its own has none; the 32-bit build's host and record tests read
# only the 32-bit view; then the developer package (both DLLs) is built, checked, and its
# hosts of both kinds ask. Needs the linux build, and for the 64-bit build the mingw-i686 one
# too (scripts/test.sh makes them all); exits 77, skipped, without them.
set -euo pipefail
cd "$(dirname "$0")/.."

windows_build=${1:-build/mingw-i686}
service=build/linux/tools/pemu-service/pemu-service
host=$windows_build/tests/library/host_program.exe
dll=$windows_build/src/PEMUUtil.dll
need=("$service" "$host" "$dll")
kind=x86
if [ -f "$dll" ] && x86_64-w64-mingw32-objdump -f "$dll" | grep -q 'file format pei-x86-64$'; then
  kind=x64
  host32=build/mingw-i686/tests/library/host_program.exe
  dll32=build/mingw-i686/src/PEMUUtil.dll
  views32=build/mingw-i686/tests/query/query_tests.exe
  need+=("$host32" "$dll32" "$views32")
fi
for f in "${need[@]}"; do
  [ -f "$f" ] || { echo "missing $f (build linux, mingw-i686 and mingw-x86_64 first)" >&2; exit 77; }
done

root=$(pwd)
if [ $kind = x64 ]; then run() { "$root/cmake/wine-run.sh" --win64 "$@"; }; else run() { "$root/cmake/wine-run.sh" --win32 "$@"; }; fi
settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
product='HKLM\SOFTWARE\Tarnwell Tech\Software Installed\Wine Sample'
record="$product\\1033"

. scripts/lib/reference-service.sh
work=$(mktemp -d)
cleanup() {
  run reg delete "$settings" /v ProxyServer /f >/dev/null 2>&1 || true
  for view in 32 64; do run reg delete "$product" /f /reg:$view >/dev/null 2>&1 || true; done
  reference_service_stop
  rm -rf "$work"
}
trap cleanup EXIT

reference_service_start "$work" "$service"
run reg add "$settings" /v ProxyServer /t REG_SZ /d "$address" /f >/dev/null
# $1: the registry view (32 or 64), $2: the version the record holds.
write_record() {
  run reg add "$record" /v SoftwareID /t REG_SZ /d ABC-123 /f /reg:$1 >/dev/null
  run reg add "$record" /v Version /t REG_SZ /d "$2" /f /reg:$1 >/dev/null
}

mkdir -p "$work/$kind"
cp "$dll" "$host" "$work/$kind/"
if [ $kind = x86 ]; then
  # Direct route: 1.4.0 is older than the catalog's 2.0.0; the record holds 2.0.0, the latest.
  write_record 32 2.0.0
  (cd "$work/x86" && run host_program.exe PEMUUtil.dll ABC-123 1.4.0 "Wine Sample" available not-available)
  exit 0
fi

# 64-bit Windows: a 32-bit installer's record (2.0.0, the latest) in the 32-bit view and a
# 64-bit installer's (1.0.0, older) in the 64-bit view, so each answer shows which was read.
write_record 32 2.0.0
write_record 64 1.0.0
echo "64-bit host, a record in each view:"
(cd "$work/x64" && run host_program.exe PEMUUtil.dll ABC-123 1.4.0 "Wine Sample" available available)
mkdir -p "$work/x86"
cp "$dll32" "$host32" "$work/x86/"
echo "32-bit host on 64-bit Windows, a record in each view:"
(cd "$work/x86" && run host_program.exe PEMUUtil.dll ABC-123 1.4.0 "Wine Sample" available not-available)
run reg delete "$product" /f /reg:64 >/dev/null
echo "64-bit host, the record in the 32-bit view only:"
(cd "$work/x64" && run host_program.exe PEMUUtil.dll ABC-123 1.4.0 "Wine Sample" available not-available)
echo "the 32-bit build's record tests on 64-bit Windows:"
(cd "$(dirname "$views32")" && run "$(basename "$views32")" --gtest_filter='InstallerViews.*' --gtest_brief=1)

# The developer package as release engineers make it: signed with a throwaway certificate,
# and built a second time from a copy of the sources in another folder, which must give the
# same bytes. Then as application makers use it: hosts of both kinds linked through either
# import library and through find_package (mingw-w64, and clang-cl with lld-link), each
# asking the same questions. The build number shows up in the zip's name and the DLLs' file
# version.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=PEMUUtil throwaway signing" \
  -addext extendedKeyUsage=codeSigning -keyout "$work/sign-key.pem" -out "$work/sign-cert.pem" 2>/dev/null
signing=(--sign-key "$work/sign-key.pem" --sign-cert "$work/sign-cert.pem")
zip=$(scripts/package-windows.sh "${signing[@]}" -DPEMU_BUILD_NUMBER=4321 | tail -n1)
mkdir -p "$work/elsewhere/sources"
git ls-files -z --cached --others --exclude-standard | tar -cf - --null -T - | tar -xf - -C "$work/elsewhere/sources"
# The copy is no checkout: it is given the commit and its time, marked as the first build was.
source_commit=$(git rev-parse HEAD)
[[ "$zip" != *-modified.zip ]] || source_commit+=-modified
again=$(cd "$work/elsewhere/sources" && SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct) \
  PEMU_SOURCE_COMMIT=$source_commit scripts/package-windows.sh "${signing[@]}" -DPEMU_BUILD_NUMBER=4321 | tail -n1)
[ "$(basename "$again")" = "$(basename "$zip")" ] || { echo "FAIL: the second build is named $again" >&2; exit 1; }
cmp "$zip" "$again" || { echo "FAIL: two builds of one commit differ" >&2; exit 1; }
echo "ok: two builds in two folders gave the same $(basename "$zip") ($(stat -c %s "$zip") bytes)"
rm -rf "$work/elsewhere"

PEMU_EXPECTED_COMMIT=$(git rev-parse HEAD) tests/sdk/check-package.sh "$zip" 4321 "$work/sdk" "$work/sign-cert.pem"
for package_kind in x86 x64; do
  for host in c_host consumer_host msvc_consumer_host msvc_host; do
    echo "$package_kind $host:"
    (cd "$work/sdk/$package_kind" && run "$host.exe" ABC-123 1.4.0 "Wine Sample" available not-available)
  done
done

# The C++ runtime inside each packaged (signed) DLL, in a host with its runtime linked in and
# in one with the shared GCC runtime and libstdc++ DLLs loaded first: the DLL's heap
# requests refused at every request of a query, and a host thread that outlives 300 loads.
for package_kind in x86 x64; do
  tests=$windows_build/tests/library
  [ $package_kind = x64 ] || tests=$(dirname "$host32")
  mkdir -p "$work/runtime-$package_kind/shipped"
  cp "$work"/sdk/unpacked/*/bin/$package_kind/PEMUUtil.dll "$work/runtime-$package_kind/shipped/"
  cp "$tests"/runtime_memory_tests.exe "$tests"/runtime_memory_shared_host_tests.exe \
     "$tests"/libgcc_s_*-1.dll "$tests"/libstdc++-6.dll "$work/runtime-$package_kind/"
  for program in runtime_memory_tests runtime_memory_shared_host_tests; do
    echo "$package_kind $program (packaged DLL):"
    (cd "$work/runtime-$package_kind" && run "$program.exe" --gtest_brief=1)
  done
done
