#!/usr/bin/env bash
# The Windows build as a clerk starts it: zornik.exe from the folder that
# scripts/build-windows.sh put together, on Qt's windows platform under Wine
# on a virtual X screen, in a working folder zornik-setup.exe laid out. The
# main window must come up and be drawn: its picture is kept in
# build-win/gui/main-window.png. Then the tests of the main window, the entry
# page and the print run on the same platform (not the offscreen one).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZORNIK_WIN_BUILD_DIR:-$root/build-win}"
dist="$build/dist/zornik"
[ -x "$dist/zornik.exe" ] || "$root/scripts/build-windows.sh"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 || true
out="$build/gui"
rm -rf "$out"
mkdir -p "$out/work"

wine "$dist/zornik-setup.exe" "Z:$out/work" >"$out/setup.log" 2>&1
(cd "$out/work" && exec wine "$dist/zornik.exe") >"$out/zornik.log" 2>&1 &
program=$!
trap 'kill $program 2>/dev/null || true' EXIT

# Its main window, by title, as the window manager's list shows it.
geometry=""
for _ in $(seq 1 240); do
    id="$(xwininfo -root -tree | grep -m1 '"Зорник' | awk '{print $1}' || true)"
    if [ -n "$id" ]; then
        geometry="$(xwininfo -id "$id")"
        break
    fi
    sleep 0.5
done
if [ -z "$geometry" ]; then
    echo "gui: the main window did not come up; windows on the screen:" >&2
    xwininfo -root -tree | grep '"' >&2 || true
    cat "$out/zornik.log" >&2
    exit 1
fi
sleep 3  # lets it paint its lists and tool bar
x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$geometry")
y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$geometry")
w=$(sed -n 's/.*Width: *//p' <<<"$geometry")
h=$(sed -n 's/.*Height: *//p' <<<"$geometry")
xwd -root -silent >"$out/screen.xwd"
if ! "$root/scripts/xwd2png.py" "$out/screen.xwd" "$out/main-window.png" "$x" "$y" "$w" "$h" 16; then
    echo "gui: the main window (${w}x${h}) is not drawn; see $out/main-window.png" >&2
    exit 1
fi
echo "gui: main window ${w}x${h} drawn: $out/main-window.png"
kill $program 2>/dev/null || true
wait $program 2>/dev/null || true
trap - EXIT

# The same tests as under ctest, on the windows platform.
export WINEPATH="Z:${ZORNIK_WIN_PREFIX:-/opt/zornik-win/prefix}/bin"
export WINEQT_PLUGIN_PATH="Z:${ZORNIK_WIN_PREFIX:-/opt/zornik-win/prefix}/plugins"
export WINEQT_QPA_PLATFORM=windows WINEQT_FORCE_STDERR_LOGGING=1 LC_ALL=C.UTF-8
status=0
for t in ${ZORNIK_GUI_TESTS:-tst_print tst_entrypage tst_mainform}; do
    if (cd "$build/tests" 2>/dev/null || cd "$build"; wine "$build/$t.exe" >"$out/$t.log" 2>&1); then
        echo "gui: $t passed on the windows platform"
    else
        echo "gui: $t failed on the windows platform: $(grep -c '^FAIL!' "$out/$t.log") failures, see $out/$t.log"
        status=1
    fi
done
exit $status
