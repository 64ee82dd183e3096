#!/usr/bin/env bash
# screenshots_test.sh SOURCE BUILD OUT SCENE
# Shows one gallery scene on a private X server twice: no warning from Qt, no
# view text without a string-table entry, no Vietnamese on an English screen,
# every image written, and the second drawing the same as the first.
set -euo pipefail
src=$1 build=$2 out=$3 scene=$4
gallery="$build/PeliskApp/gallery/pelisk_gallery"
[ -x "$gallery" ] || { echo "$gallery is missing; build first" >&2; exit 1; }
export PELISK_STRINGS_DIR="$src/resources/strings"

rm -rf "$out"
for run in first second; do
  mkdir -p "$out/$run"
  "$src/tests/support/desktop-rig.sh" --wm --session-bus -- "$gallery" --out "$out/$run" --scene "$scene"
done

found=0
for lang in vi en; do
  for size in 960x640 1440x900; do
    image="$scene-$lang-$size.png"
    for run in first second; do
      f="$out/$run/$image"
      [ -s "$f" ] || { echo "missing $f" >&2; exit 1; }
      [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = "89504e47" ] || { echo "not a PNG: $f" >&2; exit 1; }
    done
    cmp -s "$out/first/$image" "$out/second/$image" || { echo "$image differs between two drawings" >&2; exit 1; }
    found=$((found + 1))
  done
done
echo "gallery $scene: $found images, the same twice"
