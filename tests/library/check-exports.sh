#!/usr/bin/env bash
# Checks the shipped library from the outside: its one export, and on Windows that it is a
# DLL of the objdump's kind (32-bit for i686-w64-mingw32-objdump, x64 for
# x86_64-w64-mingw32-objdump) that needs nothing but system DLLs.
#   check-exports.sh <library file> <objdump for Windows builds, or "-">
set -euo pipefail
lib=$1
objdump=${2:--}
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$objdump" = "-" ]; then
  # ELF: exactly one defined dynamic function symbol, the export.
  exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWi]$/ {print $3}' | sort -u)
  [ "$exports" = "IsApplicationUpdateAvailable" ] || fail "exports are: $exports"
  readelf -d "$lib" | grep -q 'SONAME.*libpemuutil\.so\.[0-9]' || fail "no SONAME"
  echo "ok: $lib exports only IsApplicationUpdateAvailable and has a SONAME"
  exit 0
fi

dump=$("$objdump" -p "$lib")
case "$(basename "$objdump")" in x86_64-*) format=pei-x86-64 ;; *) format=pei-i386 ;; esac
"$objdump" -f "$lib" | grep -q "file format $format\$" || fail "not a $format file"
# The export table: one entry, ordinal 1, undecorated name.
table=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed 1d | sed '/^$/d')
[ "$(wc -l <<<"$table")" -eq 1 ] || fail "export table is: $table"
grep -Eq '^\s*\[\s*0\] IsApplicationUpdateAvailable$' <<<"$table" || fail "export table is: $table"
grep -Eq 'Ordinal Base\s+1' <<<"$dump" || fail "ordinal base is not 1"
# Imports: system DLLs only.
imports=$(grep -E '^\s*DLL Name:' <<<"$dump" | awk '{print tolower($3)}' | sort -u)
allowed='^(kernel32|advapi32|shlwapi|ole32|oleaut32|ws2_32|msvcrt|api-ms-win-crt-[a-z0-9-]+|ucrtbase)\.dll$'
while read -r dll; do
  [[ "$dll" =~ $allowed ]] || fail "imports $dll"
done <<<"$imports"
# ... and only functions Windows Vista exports: each import by name must be on the list of
# those checked to be there.
vista_list=$(dirname "$0")/win32/vista-imports.txt
named=$(awk '/DLL Name:/ { dll = tolower($3) } /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll, $3 }' <<<"$dump" | sort -u)
[ -n "$named" ] || fail "no imports by name found: the pattern is stale"
unlisted=$(comm -23 <(echo "$named") <(grep -v '^#' "$vista_list" | sort -u))
[ -z "$unlisted" ] || fail "imports not on the list of Vista's exports ($vista_list):"$'\n'"$unlisted"
# The PE header names Vista (6.0) as the oldest Windows, for the loader and for tools.
for field in MajorOSystemVersion MajorSubsystemVersion; do
  grep -Eq "^$field\s+6$" <<<"$dump" || fail "$field is $(grep -E "^$field" <<<"$dump"), not 6"
done
echo "ok: $lib is $format for Windows 6.0, exports IsApplicationUpdateAvailable @1 only, imports" \
  "$(wc -l <<<"$named") functions of Vista's from:" $imports
