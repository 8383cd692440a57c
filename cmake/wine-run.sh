#!/usr/bin/env bash
# Runs a Windows test program under Wine, headless, in a prefix of the program's kind.
#   wine-run.sh [--win32|--win64] program.exe [args...]   run it (making the prefix first if needed)
#   wine-run.sh [--win32|--win64] --prepare               only make the prefix and start its server
# --win32 (the default) wants a 32-bit prefix, --win64 a 64-bit one (which runs 32-bit
# programs too, as 64-bit Windows does). WINEPREFIX may be set by the caller; otherwise a
# prefix of each kind under the temporary folder is used. A prefix of the other kind is
# refused, never reused: a 64-bit program cannot run in a 32-bit prefix, and a 32-bit suite
# in a 64-bit prefix would read another registry view than the one it was written for.
# The first caller creates the prefix under a lock and waits until its boot has finished,
# so no test ever runs against a half-made prefix (on a small machine that boot takes far
# longer than a test's time limit). A persistent wine server is then kept: without it every
# captured test waits seconds for the server pipe to close.
set -u
arch=win32
case "${1:-}" in --win32 | --win64) arch=${1#--}; shift ;; esac
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ "$arch" = win64 ]; then
  export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/pemuutil-wine64-$(id -u)}
  # Debian keeps the 64-bit loader off the PATH; a 64-bit prefix is booted through it.
  boot=(/usr/lib/wine/wine64 wineboot -i)
  unset WINEARCH
else
  export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/pemuutil-wine-$(id -u)}
  export WINEARCH=win32
  boot=(wineboot -i)
fi
unset DISPLAY

quiet() { "$@" </dev/null >/dev/null 2>&1 9>&-; }

if [ ! -f "$WINEPREFIX/.pemu-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.pemu-ready" ]; then
      # Detached from our output: ctest waits for every holder of a test's pipe.
      quiet "${boot[@]}"
      # A crashing test must exit, not wait on the debugger dialog.
      quiet wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
      # Waits for every process of the boot to end and the registry to be written.
      quiet wineserver -w
      touch "$WINEPREFIX/.pemu-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# The kind the prefix was booted as, from the header of its registry.
made=$(sed -n 's/^#arch=//p' "$WINEPREFIX/system.reg" 2>/dev/null | head -n1)
if [ "$made" != "$arch" ]; then
  echo "wine-run.sh: $WINEPREFIX is a ${made:-unknown} prefix, not $arch; set WINEPREFIX to another folder" >&2
  exit 125
fi
# Starts the persistent server, or returns at once when one already serves this prefix. The
# first program of a server's life also starts the prefix's system processes, which inherit
# its output and outlive it; they are started here, detached, so that no captured test (or
# ctest's listing of the tests) waits on them for its pipe to close.
if quiet wineserver -p; then quiet wine cmd /c exit; fi
[ "${1:-}" = "--prepare" ] && exit 0
exec wine "$@"
