#!/usr/bin/env bash
# pemu-query end to end under valgrind's memcheck, against the local reference service
# reached through the user's proxy server setting: by the installed-software route, by the
# direct route, and on a fault answer (an unknown product). Any memory error or leak fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh dev bench
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target pemu-query pemu-service >/dev/null

work=$(mktemp -d)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

build/linux/tools/pemu-service/pemu-service --listen 127.0.0.1:0 \
  --catalog tools/pemu-service/sample-catalog.txt >"$work/service.out" &
service_pid=$!
for _ in $(seq 100); do [ -s "$work/service.out" ] && break; sleep 0.05; done
address=$(head -n1 "$work/service.out" | grep -oE '127\.0\.0\.1:[0-9]+')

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

# Valgrind's own failure code is one pemu-query never uses, so the two cannot be mixed up.
status=0
check() {
  local label=$1 want=$2
  shift 2
  local got=0
  valgrind --quiet --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
    --error-exitcode=99 --log-file="$work/valgrind.log" \
    build/linux/tools/pemu-query/pemu-query "$@" >"$work/out" 2>&1 || got=$?
  if [ "$got" -eq 99 ] || [ -s "$work/valgrind.log" ]; then
    echo "FAIL $label: valgrind reported"; cat "$work/valgrind.log"; status=1
  elif [ "$got" -ne "$want" ]; then
    echo "FAIL $label: exit $got, wanted $want: $(cat "$work/out")"; status=1
  else
    echo "ok   $label: $(cat "$work/out")"
  fi
}
check "installed-software route" 0 --application "Sample Editor"
check "direct route" 0 --product ABC-123 --version 2.0.0
check "fault answer" 1 --product NO-SUCH-PRODUCT --version 1.0.0
exit $status
