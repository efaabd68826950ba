#!/usr/bin/env bash
# Cross-builds the whole suite for Windows (scripts/build-windows.sh) and runs
# it under Wine, ctest starting every test program through wine64.
# Arguments go to ctest: `scripts/test-windows.sh -R tst_dbftable`; with
# --ci first, only the tests CI runs (all but ci_excluded below).
set -euo pipefail
# CI runs every test under Wine but those named here (they run with the whole
# suite); none is left out now.
ci_excluded=()
filter=()
if [ "${1:-}" = --ci ]; then
    shift
    if [ ${#ci_excluded[@]} -gt 0 ]; then
        filter=(-E "^($(IFS='|'; echo "${ci_excluded[*]}"))\$")
    fi
    # A program started under Wine on a loaded machine now and then misses a
    # wait of its test (a child's start, QTRY's five seconds): CI gives a
    # failed test one more run; one that fails twice fails the run.
    filter+=(--repeat until-pass:2)
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZORNIK_WIN_BUILD_DIR:-$root/build-win}"
jobs="${ZORNIK_JOBS:-$(nproc)}"
"$root/scripts/build-windows.sh"
cmake --build "$build" --parallel "$jobs"

# One Wine prefix for the folder, made before the tests start in parallel.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
fi
wineserver -w 2>/dev/null || true
# Keeps wineserver up between the test programs instead of starting it anew.
wineserver -p 60
# Wine's own services (services.exe, winedevice.exe ...) and its desktop
# (explorer.exe /desktop) start with the first program that needs them and keep
# its standard error: started by a test, they hold ctest's pipe open and that
# test never ends. A keeper started here, its output to nowhere, keeps the
# prefix alive, and a call that asks for the desktop starts them all first.
setsid bash -c 'sleep infinity | /usr/lib/wine/wine64 cmd' </dev/null >/dev/null 2>&1 &
keeper=$!
trap 'kill -- "-$keeper" 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
/usr/lib/wine/wine64 rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --no-tests=error "${filter[@]}" "$@"
