#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Zornik
# needs. Does nothing when all of them are there already.
# With --windows: the packages of the Windows cross build and of its tests
# under Wine instead (scripts/build-windows.sh, scripts/test-windows.sh).
set -euo pipefail

windows_packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    cmake ninja-build pkg-config zstd
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n  # the host's moc, rcc, uic; Russian texts
    wine wine64  # runs the tests and the program
    xvfb xauth x11-utils x11-apps  # the program on the windows platform, drawn on a virtual screen and photographed
    nsis  # the installer
    fonts-dejavu-core  # fonts for the offscreen platform under Wine
)

packages=(
    # build
    cmake g++ ninja-build pkg-config
    qt6-base-dev qt6-translations-l10n
    libcurl4-openssl-dev
    libzip-dev  # the central bank's zipped ED807 directory
    # test peers: code we did not write that reads and writes what we do
    python3 python3-dbf python3-dbfread python3-pyftpdlib python3-openssl unrtf
    e2fsprogs  # chattr: a table made read-only even for root
    poppler-utils  # pdfinfo, pdftotext, pdftoppm: the PDF print read back and rendered
    qpdf  # qpdf --check: the structure of the PDF the program writes itself
    dpkg-dev desktop-file-utils  # the Debian package: its dependencies, its menu entry checked
    libxml2-utils unzip  # unzip -p | xmllint --stream: the floor of the ED807 import bench
)

[ "${1:-}" = --windows ] && packages=("${windows_packages[@]}")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
