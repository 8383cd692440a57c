#!/usr/bin/env bash
# The shipped DLL carries no symbols but links to its debug file by name and checksum, and a
# symboliser that follows the link turns the export's address into our source file: what a
# crash dump from a user's machine needs.
#   check-debug-link.sh <dll> <tool prefix, e.g. i686-w64-mingw32->
set -euo pipefail
dll=$1
tools=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

debug="$dll.debug"
[ -f "$debug" ] || fail "no debug file $debug"
sections=$("${tools}objdump" -h "$dll")
! grep -q ' \.debug_' <<<"$sections" || fail "$dll still carries debug sections"
debug_sections=$("${tools}objdump" -h "$debug")
grep -q ' \.debug_info ' <<<"$debug_sections" || fail "$debug holds no debug information"

# .gnu_debuglink: the file's base name, NUL padding to 4 bytes, then the CRC-32 of the file.
python3 - "$dll" "$debug" "${tools}objcopy" <<'PY' || exit 1
import os, subprocess, sys, tempfile, zlib
dll, debug = sys.argv[1], sys.argv[2]
with tempfile.TemporaryDirectory() as work:
    section = os.path.join(work, "link")
    subprocess.run([sys.argv[3], f"--dump-section=.gnu_debuglink={section}", dll,
                    os.path.join(work, "copy")], check=True)
    out = open(section, "rb").read()
name = out.split(b"\0", 1)[0].decode()
crc = int.from_bytes(out[-4:], "little")
want = zlib.crc32(open(debug, "rb").read())
if name != os.path.basename(debug) or crc != want:
    sys.exit(f"FAIL: debug link names {name!r} with CRC {crc:08x}; the file is "
             f"{os.path.basename(debug)!r} with CRC {want:08x}")
PY

headers=$("${tools}objdump" -p "$dll")
base=$(awk '$1 == "ImageBase" {print $2}' <<<"$headers")
rva=$(sed -n 's/.*+base\[ *1\] \([0-9a-fA-F]*\) Export RVA.*/\1/p' <<<"$headers")
[ -n "$base" ] && [ -n "$rva" ] || fail "no image base or export address in $dll"
where=$("${tools}addr2line" -f -e "$dll" "$(printf '0x%x' $((0x$base + 0x$rva)))")
grep -q 'is_application_update_available\.cpp:[0-9]' <<<"$where" || fail "the export symbolises as: $where"
echo "ok: $dll is stripped and its debug link symbolises the export as" $where
