#!/usr/bin/env bash
# scripts/package-windows.sh before it builds: --help prints its usage and exits 0, and a
# bad argument exits 2 with nothing installed or deleted. The script runs from a copy, beside
# a build folder of its own and without the package installer, so reaching either would show.
#   check-package-script.sh <source dir>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/scripts" "$work/build/package-windows"
cp "$source_dir/scripts/package-windows.sh" "$work/scripts/"
touch "$work/build/package-windows/earlier-build"
script=$work/scripts/package-windows.sh

for help in --help -h; do
  out=$(bash "$script" --sign-key nowhere.pem "$help" 2>"$work/err") || fail "$help exits $?"
  [[ "$out" == Usage:\ scripts/package-windows.sh* ]] || fail "$help prints: $out"
  grep -q -- '--sign-key KEY.pem' <<<"$out" || fail "$help names no options: $out"
  [ ! -s "$work/err" ] || fail "$help writes on standard error: $(cat "$work/err")"
done

touch "$work/key.pem"
bad_arguments=(
  "--bogus"
  "plain-word"
  "--sign-key"
  "--sign-key $work/missing.pem --sign-cert $work/key.pem"
  "--sign-key $work/key.pem"
  "--timestamp-url http://ts.example"
)
for arguments in "${bad_arguments[@]}"; do
  # shellcheck disable=SC2086  # the cases are word lists
  if bash "$script" $arguments >/dev/null 2>"$work/err"; then rc=0; else rc=$?; fi
  [ "$rc" = 2 ] || fail "'$arguments' exits $rc: $(cat "$work/err")"
  grep -q "^Try 'scripts/package-windows.sh --help'.$" "$work/err" || fail "'$arguments' says: $(cat "$work/err")"
  [ -e "$work/build/package-windows/earlier-build" ] || fail "'$arguments' deleted the earlier build"
done
echo "ok: --help and -h print the usage; ${#bad_arguments[@]} bad argument lists exit 2 and delete nothing"
