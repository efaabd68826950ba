#!/usr/bin/env bash
# Cross-builds the whole suite for Windows (scripts/build-windows.sh) and runs
# it under Wine, ctest starting every test program through wine64.
# Arguments go to ctest: `scripts/test-windows.sh -R tst_dbftable`; with
# --ci first, only the tests CI runs (ci_tests below).
set -euo pipefail
# The tests CI runs under Wine: those that pass there today. The others run
# with the whole suite; what holds them back is in the README.
ci_tests=(CI_TESTS_PLACEHOLDER)
filter=()
if [ "${1:-}" = --ci ]; then
    shift
    filter=(-R "^($(IFS='|'; echo "${ci_tests[*]}"))\$")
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
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --no-tests=error "${filter[@]}" "$@"
