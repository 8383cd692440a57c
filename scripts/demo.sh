#!/usr/bin/env bash
# The main job, end to end on this machine: builds the library, starts the local reference
# update service, points the user's proxy server setting at it, and asks by both routes,
# in normal and in test mode. Everything it writes lives in a temporary folder it removes.
#   scripts/demo.sh [--keep]   --keep leaves the service running and the registry files in
#                              place, and ends with the lines that point a program at them
set -euo pipefail
cd "$(dirname "$0")/.."

keep=0
case "${1:-}" in
  "") ;;
  --keep) keep=1 ;;
  *) echo "usage: scripts/demo.sh [--keep]" >&2; exit 2 ;;
esac

scripts/install-deps.sh dev
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target pemu-query pemu-service >/dev/null

. scripts/lib/reference-service.sh
work=$(mktemp -d)
cleanup() {
  [ "$keep" = 1 ] && return
  reference_service_stop
  rm -rf "$work"
}
trap cleanup EXIT

reference_service_start "$work" build/linux/tools/pemu-service/pemu-service
echo "reference service listening on $address"
# The registry as the library reads it on Linux: one file per root.
reference_registry_files "$work"

# A copy of the host beside which the test-mode switch can be placed.
mkdir "$work/bin"
cp build/linux/tools/pemu-query/pemu-query "$work/bin/"
# Each command is printed as it would be typed, quotes kept, with its answer as a comment;
# the printed text itself is what runs, so the answer shown is that command's.
shell_words() {
  local word out=""
  for word in "$@"; do
    if [[ $word =~ ^[A-Za-z0-9_./:=+-]+$ ]]; then out+=" $word"; else out+=" '${word//\'/\'\\\'\'}'"; fi
  done
  printf '%s' "${out# }"
}
pemu-query() { "$work/bin/pemu-query" "$@"; }
query() {
  local command
  command="pemu-query $(shell_words "$@")"
  printf '  %-54s # -> ' "$command"
  eval "$command" 2>&1 || true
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
if [ "$keep" = 1 ]; then
  rm -rf "$work/bin"  # the test-mode switch went with the demo's copy of the host
  echo "kept the service and the registry files; a program of your own finds them with:"
  echo "  export PEMUUTIL_HKCU_FILE=$work/hkcu.reg PEMUUTIL_HKLM_FILE=$work/hklm.reg"
  echo "and when done:"
  echo "  kill $service_pid; rm -r $work"
fi
