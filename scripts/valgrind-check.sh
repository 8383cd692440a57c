#!/usr/bin/env bash
# pemu-query end to end under valgrind's memcheck, against the local reference service
# reached through the user's proxy server setting: by the installed-software route, by the
# direct route, and on a fault answer (an unknown product). Any memory error or leak fails.
#   valgrind-check.sh [build folder]   (default: builds the linux preset, then uses it)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ge 1 ]; then
  build=$1
else
  scripts/install-deps.sh dev bench
  cmake --preset linux >/dev/null
  cmake --build --preset linux --target pemu-query pemu-service >/dev/null
  build=build/linux
fi

. scripts/lib/reference-service.sh
work=$(mktemp -d)
cleanup() {
  reference_service_stop
  rm -rf "$work"
}
trap cleanup EXIT

reference_service_start "$work" "$build/tools/pemu-service/pemu-service"
# The registry as the library reads it on Linux: one file per root.
reference_registry_files "$work"

# Valgrind's own failure code is one pemu-query never uses, so the two cannot be mixed up.
status=0
check() {
  local label=$1 want=$2
  shift 2
  local got=0
  valgrind --quiet --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
    --error-exitcode=99 --log-file="$work/valgrind.log" \
    "$build/tools/pemu-query/pemu-query" "$@" >"$work/out" 2>&1 || got=$?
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
