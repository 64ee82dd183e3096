#!/usr/bin/env bash
# Starts the desktop program when it is built; otherwise says what there is to run.
set -euo pipefail
build=${1:-build}
# String tables straight from the source tree, so edits show without a rebuild
# (the program also finds the copy the build puts beside it).
export PELISK_STRINGS_DIR="${PELISK_STRINGS_DIR:-$(cd "$(dirname "$0")/.." && pwd)/resources/strings}"
if [ -x "$build/PeliskApp/Pelisk" ]; then
  exec "$build/PeliskApp/Pelisk"
fi
echo "Không thấy $build/PeliskApp/Pelisk: bản build này không có chương trình máy tính để bàn (thiếu Qt 6?)."
echo "Có thể chạy:"
[ -x "$build/PeliskCLI/pelix" ] && echo "  $build/PeliskCLI/pelix help     công cụ dòng lệnh pelix"
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] && echo "  $b"
done
echo "  make test                       chạy mọi kiểm thử"
exit 0
