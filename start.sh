#!/usr/bin/env bash
# Installs what is missing, builds, lays out a working folder where there is
# none yet and starts Zornik in it.
#   ./start.sh [FOLDER]     (default: ~/zornik)
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/build.sh"
build="${ZORNIK_BUILD_DIR:-$root/build}"
folder="${1:-$HOME/zornik}"
"$build/zornik-setup" "$folder"
cd "$folder"
exec "$build/zornik"
