#!/usr/bin/env bash
# screenshots_test.sh SOURCE BUILD OUT
set -euo pipefail
src=$1 build=$2 out=$3
gallery="$build/PeliskApp/gallery/pelisk_gallery"

# The script fails when Qt warned or an image could not be written.
"$src/scripts/screenshots.sh" "$build" "$out"

scenes=$(QT_QPA_PLATFORM=offscreen "$gallery" --list | wc -l)
[ "$scenes" -ge 1 ] || { echo "no scenes registered" >&2; exit 1; }
expected=$((scenes * 4))  # two languages, two sizes
found=0
for f in "$out"/*.png; do
  [ -s "$f" ] || continue
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = "89504e47" ] || { echo "not a PNG: $f" >&2; exit 1; }
  found=$((found + 1))
done
for lang in vi en; do
  for size in 960x640 1440x900; do
    ls "$out"/*-"$lang"-"$size".png >/dev/null || { echo "missing $lang $size" >&2; exit 1; }
  done
done
[ "$found" -eq "$expected" ] || { echo "expected $expected images, found $found" >&2; exit 1; }
echo "gallery: $found images of $scenes scenes"
