#!/usr/bin/env bash
# Builds the Windows installer and tries it under Wine in a fresh Wine prefix,
# as a clerk would: a silent install into the clerk's programs folder, the
# Start-menu entries, the first start from that entry's command laying out
# the working folder, then the uninstaller, which must leave that folder and
# what the clerk put in it. Once with the default working folder
# (%USERPROFILE%\zornik), once with one the clerk names (/WORK=).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZORNIK_WIN_BUILD_DIR:-$root/build-win}"
if [ -z "${DISPLAY:-}" ]; then
    "$root/scripts/build-windows.sh" --installer
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
setup="$(ls "$build"/zornik-*-setup.exe | head -1)"
export WINEPREFIX="$build/wine-installer" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml="
fail() { echo "installer: $*" >&2; exit 1; }

check() {
    local work_arg="$1" work_unix="$2"
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    local user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
    [ -d "$user_dir" ] || user_dir="$(ls -d "$WINEPREFIX"/drive_c/users/* | grep -v Public | head -1)"
    local programs="$user_dir/AppData/Local/Programs/Zornik"
    local menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Зорник"
    [ -n "$work_unix" ] || work_unix="$user_dir/zornik"

    wine "$setup" /S ${work_arg:+"/WORK=$work_arg"}
    wineserver -w
    [ -f "$programs/zornik.exe" ] || fail "nothing installed in $programs"
    [ -f "$programs/platforms/qwindows.dll" ] || fail "no platform plugin installed"
    [ -f "$menu/Зорник.lnk" ] && [ -f "$menu/Удалить Зорник.lnk" ] || fail "no Start-menu entries"
    [ ! -e "$work_unix" ] || fail "the working folder was made before the first start"

    # The Start-menu entry's command.
    (cd "$user_dir" && exec wine "$programs/zornik.exe" --home) >/dev/null 2>&1 &
    local program=$!
    for _ in $(seq 1 120); do
        [ -f "$work_unix/dbf/ZRN.DBF" ] && [ -f "$work_unix/template/zrn_zr1.rtf" ] && break
        sleep 0.5
    done
    sleep 2
    kill $program 2>/dev/null || true
    wait $program 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    [ -f "$work_unix/dbf/ZRN.DBF" ] || fail "the first start laid out no working folder in $work_unix"
    echo "clerk's own" >"$work_unix/import/note.txt"

    wine "$programs/uninstall.exe" /S
    wineserver -w
    sleep 2  # the uninstaller runs from a copy of itself
    [ ! -e "$programs" ] || fail "the uninstaller left $programs: $(ls "$programs")"
    [ ! -e "$menu" ] || fail "the uninstaller left the Start-menu entries"
    [ -f "$work_unix/dbf/ZRN.DBF" ] && [ -f "$work_unix/import/note.txt" ] \
        || fail "the uninstaller touched the working folder"
    echo "installer: ${work_arg:-default working folder}: installed, laid out on the first start, uninstalled, working folder kept"
}

check "" ""
check 'C:\buh\zornik' "$WINEPREFIX/drive_c/buh/zornik"
rm -rf "$WINEPREFIX"
