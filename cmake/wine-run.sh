#!/usr/bin/env bash
# Runs a Windows test program under Wine, headless, in a 32-bit prefix.
#   wine-run.sh program.exe [args...]   run it (creating the prefix first if needed)
#   wine-run.sh --prepare               only create the prefix and start the wine server
# WINEPREFIX may be set by the caller; otherwise a prefix under the temporary folder is used.
# The first caller creates the prefix under a lock and waits until its boot has finished,
# so no test ever runs against a half-made prefix (on a small machine that boot takes far
# longer than a test's time limit). A persistent wine server is then kept: without it every
# captured test waits seconds for the server pipe to close.
set -u
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/pemuutil-wine-$(id -u)}
unset DISPLAY

quiet() { "$@" </dev/null >/dev/null 2>&1 9>&-; }

if [ ! -f "$WINEPREFIX/.pemu-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.pemu-ready" ]; then
      # Detached from our output: ctest waits for every holder of a test's pipe.
      quiet wineboot -i
      # A crashing test must exit, not wait on the debugger dialog.
      quiet wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
      # Waits for every process of the boot to end and the registry to be written.
      quiet wineserver -w
      touch "$WINEPREFIX/.pemu-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# Starts the persistent server, or returns at once when one already serves this prefix. The
# first program of a server's life also starts the prefix's system processes, which inherit
# its output and outlive it; they are started here, detached, so that no captured test (or
# ctest's listing of the tests) waits on them for its pipe to close.
if quiet wineserver -p; then quiet wine cmd /c exit; fi
[ "${1:-}" = "--prepare" ] && exit 0
exec wine "$@"
