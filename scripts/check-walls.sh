#!/bin/sh
# The base library links no widgets: a widget include in one of its files
# must fail its build. Adds one to a copy of a base file, builds zornik_base
# in the given (configured) build folder, and puts the file back.
# Usage: scripts/check-walls.sh [build-folder]
set -u
build=${1:-build}
file=src/platform/dbf/table.cpp
cd "$(dirname "$0")/.." || exit 2
cp "$file" "$file.walls" || exit 2
trap 'mv "$file.walls" "$file"' EXIT
{ echo '#include <QWidget>'; cat "$file.walls"; } > "$file"
if cmake --build "$build" --target zornik_base >/dev/null 2>&1; then
    echo "FAIL: the base library built with a widget include"
    exit 1
fi
echo "ok: a widget include in the base library fails its build"
