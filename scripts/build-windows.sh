#!/usr/bin/env bash
# Cross-builds Зорник for Windows x86-64 with MinGW-w64 into build-win/ and
# puts together build-win/dist/zornik/: a folder that runs on a Windows PC with
# nothing else installed. With --installer it also makes the NSIS installer
# build-win/zornik-<version>-setup.exe.
#
# The Windows libraries (Qt, curl, libzip, zlib) come as a ready prefix from the
# Windows kit: $ZORNIK_WIN_KIT, by default ../shared/windows beside the
# repository. The prefix is unpacked once into $ZORNIK_WIN_PREFIX
# (/opt/zornik-win/prefix); when the kit has no archive, its build-prefix.sh
# builds the prefix from Debian's sources.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZORNIK_WIN_BUILD_DIR:-$root/build-win}"
jobs="${ZORNIK_JOBS:-$(nproc)}"
installer=0
for a in "$@"; do
    case "$a" in
        --installer) installer=1 ;;
        *) echo "usage: $0 [--installer]" >&2; exit 2 ;;
    esac
done

"$root/scripts/install-deps.sh" --windows

# The kit lies beside the repository; a worktree's repository is the main one.
find_kit() {
    if [ -n "${ZORNIK_WIN_KIT:-}" ]; then echo "$ZORNIK_WIN_KIT"; return; fi
    local common
    common="$(cd "$root" && git rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)"
    for d in "$root/../shared/windows" ${common:+"$(dirname "$common")/../shared/windows"}; do
        if [ -d "$d" ]; then (cd "$d" && pwd); return; fi
    done
}
kit="$(find_kit)"
prefix="${ZORNIK_WIN_PREFIX:-/opt/zornik-win/prefix}"
stamp="$prefix/.zornik-unpacked"
if [ ! -f "$stamp" ]; then
    [ -n "$kit" ] || { echo "No Windows kit: set ZORNIK_WIN_KIT to the folder with qt6-mingw-prefix.tar.zst" >&2; exit 1; }
    work="$(dirname "$prefix")"
    mkdir -p "$work"
    if [ -f "$kit/qt6-mingw-prefix.tar.zst" ]; then
        echo "Unpacking $kit/qt6-mingw-prefix.tar.zst into $work"
        tar --zstd -xf "$kit/qt6-mingw-prefix.tar.zst" -C "$work"
    else
        echo "Building the Windows prefix in $work (takes a while)"
        ZRN_WIN_WORK="$work" JOBS="$jobs" "$kit/build-prefix.sh" deps sources zlib libzip curl qt runtime
    fi
    # The prefix's text files name where it was made.
    if [ "$prefix" != /opt/zornik-win/prefix ]; then
        grep -rlI /opt/zornik-win/prefix "$prefix" | xargs -r sed -i "s|/opt/zornik-win/prefix|$prefix|g"
    fi
    touch "$stamp"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw.cmake" -DZRN_WIN_PREFIX="$prefix"
fi
cmake --build "$build" --parallel "$jobs" --target zornik zornik-setup zornik-dbf

# The folder a clerk copies: programs, the DLLs they load, Qt's plugins and
# Russian texts, the standard template.
version="$(sed -n 's/^project(zornik VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
dist="$build/dist/zornik"
rm -rf "$dist"
mkdir -p "$dist/platforms" "$dist/styles" "$dist/imageformats" "$dist/translations" "$dist/template"
for exe in zornik zornik-setup zornik-dbf; do
    cp "$build/$exe.exe" "$dist/"
done
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6PrintSupport libcurl libzip libzlib1 \
           libgcc_s_seh-1 libstdc++-6 libwinpthread-1; do
    cp "$prefix/bin/$dll.dll" "$dist/"
done
cp "$prefix/plugins/platforms/qwindows.dll" "$dist/platforms/"
cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"
cp "$prefix/plugins/imageformats/"*.dll "$dist/imageformats/"
# The prefix has none of its own; the tests, run from the build folder, find
# them there as the programs find theirs beside them.
mkdir -p "$prefix/translations"
for qm in qtbase_ru qt_ru; do
    if [ -f "/usr/share/qt6/translations/$qm.qm" ]; then
        cp "/usr/share/qt6/translations/$qm.qm" "$dist/translations/"
        cp -u "/usr/share/qt6/translations/$qm.qm" "$prefix/translations/"
    fi
done
cp "$root/templates/zrn_zr1.rtf" "$dist/template/"
# Qt looks for its plugins and translations beside the programs, not in the
# prefix it was built for.
printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' > "$dist/qt.conf"
x86_64-w64-mingw32-strip "$dist"/*.exe
echo "Windows folder: $dist ($version)"

if [ "$installer" = 1 ]; then
    # The uninstaller removes exactly these files and then the folders, if empty.
    (cd "$dist" && {
        find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|'
        find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|'
    }) > "$build/dist/uninstall-files.nsh"
    makensis -V2 -DVERSION="$version" -DDIST="$dist" -DOUTFILE="$build/zornik-$version-setup.exe" \
        "$root/packaging/windows/zornik.nsi"
    echo "Installer: $build/zornik-$version-setup.exe"
fi
