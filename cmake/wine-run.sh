#!/usr/bin/env bash
# Runs a Windows test program under Wine, headless, in a 32-bit prefix.
# WINEPREFIX may be set by the caller; otherwise a prefix under the temporary folder is used.
# The first caller creates the prefix and starts a persistent wine server (without it every
# captured test waits seconds for the server pipe to close); others wait on the lock.
set -u
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/pemuutil-wine-$(id -u)}
unset DISPLAY
if [ ! -f "$WINEPREFIX/.pemu-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.pemu-ready" ]; then
      # Started detached from our output: ctest waits for every holder of a test's pipe.
      wineserver -p </dev/null >/dev/null 2>&1 9>&-
      wineboot -i </dev/null >/dev/null 2>&1 9>&-
      # A crashing test must exit, not wait on the debugger dialog.
      wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 9>&-
      touch "$WINEPREFIX/.pemu-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
pgrep -u "$(id -u)" -x wineserver >/dev/null 2>&1 || wineserver -p </dev/null >/dev/null 2>&1
exec wine "$@"
