#!/usr/bin/env bash
# The main job, end to end on this machine: builds the library, starts the local reference
# update service, points the user's proxy server setting at it, and asks by both routes,
# in normal and in test mode. Everything it writes lives in a temporary folder it removes.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh dev
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target pemu-query pemu-service >/dev/null

work=$(mktemp -d)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The reference service on a free loopback port; its first line names the address.
build/linux/tools/pemu-service/pemu-service --listen 127.0.0.1:0 \
  --catalog tools/pemu-service/sample-catalog.txt >"$work/service.out" &
service_pid=$!
for _ in $(seq 100); do [ -s "$work/service.out" ] && break; sleep 0.05; done
address=$(head -n1 "$work/service.out" | grep -oE '127\.0\.0\.1:[0-9]+')
echo "reference service listening on $address"

# The registry as the library reads it on Linux: one file per root.
cat >"$work/hkcu.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]
"ProxyServer"="$address"
REG
cat >"$work/hklm.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Tarnwell Tech\Software Installed\Sample Editor\1033]
"SoftwareID"="ABC-123"
"Version"="1.4.0"
REG
export PEMUUTIL_HKCU_FILE="$work/hkcu.reg" PEMUUTIL_HKLM_FILE="$work/hklm.reg"

# A copy of the host beside which the test-mode switch can be placed.
mkdir "$work/bin"
cp build/linux/tools/pemu-query/pemu-query "$work/bin/"
query() {
  printf '  %-52s -> ' "pemu-query $*"
  "$work/bin/pemu-query" "$@" 2>&1 || true
}

echo "normal mode:"
query --application "Sample Editor"
query --product ABC-123 --version 2.0.0
query --product ABC-123 --version 1.9
query --product NO-SUCH-PRODUCT --version 1.0.0
printf '[Mode]\nTest=1\n' >"$work/bin/PEMUUtil.ini"
echo "test mode (PEMUUtil.ini beside the host: [Mode] Test=1):"
query --application "Sample Editor"
query --product ABC-123 --version 2.0.0
