#!/usr/bin/env bash
# Builds the Debian package of Zornik into build/package/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
build="${ZORNIK_BUILD_DIR:-$root/build}"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package"
ls "$build"/package/zornik_*.deb
