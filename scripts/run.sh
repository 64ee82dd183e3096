#!/usr/bin/env bash
# Starts the desktop program when it is built; otherwise says what there is to run.
set -euo pipefail
build=${1:-build}
# String tables straight from the source tree when running from the build folder.
export PELISK_STRINGS_DIR="${PELISK_STRINGS_DIR:-$(cd "$(dirname "$0")/.." && pwd)/resources/strings}"
if [ -x "$build/PeliskApp/Pelisk" ]; then
  exec "$build/PeliskApp/Pelisk"
fi
echo "Đã build xong. Chương trình máy tính để bàn chưa có trong bản này."
echo "Có thể chạy:"
[ -x "$build/PeliskCLI/pelix" ] && echo "  $build/PeliskCLI/pelix help     công cụ dòng lệnh pelix"
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] && echo "  $b"
done
echo "  make test                       chạy mọi kiểm thử"
exit 0
