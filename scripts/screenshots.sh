#!/usr/bin/env bash
# Shows every gallery scene on a private X server and saves the images:
#   screenshots.sh [BUILD] [OUT]   (OUT defaults to BUILD/screenshots)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
out=${2:-$build/screenshots}
gallery="$build/PeliskApp/gallery/pelisk_gallery"
[ -x "$gallery" ] || { echo "screenshots: $gallery is missing; build first" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.png
export PELISK_STRINGS_DIR="$here/resources/strings"
"$here/tests/support/desktop-rig.sh" --wm --session-bus -- "$gallery" --out "$out"
