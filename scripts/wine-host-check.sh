#!/usr/bin/env bash
# The Windows DLL from the outside: a plain Windows host program under Wine loads
# PEMUUtil.dll and asks the reference service, which runs on the Linux side, through the
# user's ProxyServer setting in the real (Wine) registry. Needs the linux and mingw-i686
# builds (scripts/test.sh makes both); exits 77, skipped, without them.
#   wine-host-check.sh [Windows build folder]   (default build/mingw-i686)
set -euo pipefail
cd "$(dirname "$0")/.."

windows_build=${1:-build/mingw-i686}
service=build/linux/tools/pemu-service/pemu-service
host=$windows_build/tests/library/host_program.exe
dll=$windows_build/src/PEMUUtil.dll
for f in "$service" "$host" "$dll"; do [ -f "$f" ] || { echo "missing $f (build linux and mingw-i686 first)" >&2; exit 77; }; done

root=$(pwd)
run() { "$root/cmake/wine-run.sh" "$@"; }
settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
record='HKLM\SOFTWARE\Tarnwell Tech\Software Installed\Wine Sample\1033'

. scripts/lib/reference-service.sh
work=$(mktemp -d)
cleanup() {
  run reg delete "$settings" /v ProxyServer /f >/dev/null 2>&1 || true
  run reg delete 'HKLM\SOFTWARE\Tarnwell Tech\Software Installed\Wine Sample' /f >/dev/null 2>&1 || true
  reference_service_stop
  rm -rf "$work"
}
trap cleanup EXIT

reference_service_start "$work" "$service"

run reg add "$settings" /v ProxyServer /t REG_SZ /d "$address" /f >/dev/null
run reg add "$record" /v SoftwareID /t REG_SZ /d ABC-123 /f >/dev/null
run reg add "$record" /v Version /t REG_SZ /d 2.0.0 /f >/dev/null

cp "$dll" "$host" "$work/"
# Direct route: 1.4.0 is older than the catalog's 2.0.0; the record holds 2.0.0, the latest.
(cd "$work" && run host_program.exe PEMUUtil.dll ABC-123 1.4.0 "Wine Sample" available not-available)

# The developer package as release engineers make it: signed with a throwaway certificate,
# and built a second time from a copy of the sources in another folder, which must give the
# same bytes. Then as application makers use it: hosts linked through either import library
# and through find_package (mingw-w64, and clang-cl with lld-link), each asking the same
# questions. The build number shows up in the zip's name and the DLL's file version.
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
for host in c_host consumer_host msvc_consumer_host msvc_host; do
  echo "$host:"
  (cd "$work/sdk" && run "$host.exe" ABC-123 1.4.0 "Wine Sample" available not-available)
done
