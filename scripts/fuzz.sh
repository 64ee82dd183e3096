#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for the given
# seconds from a seed corpus our own code writes. A crash, a sanitizer report,
# an input slower than the time-out or a process over the memory limit is a
# finding: the input is kept under build-fuzz/fuzz-findings/<target>/ and the
# script fails.
#   scripts/fuzz.sh [seconds per target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-build-fuzz}
jobs=${JOBS:-$(nproc)}
timeout_s=10      # per input
rss_mb=1024       # per process, also the largest single allocation

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELISK_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

seeds="$build/fuzz-seeds"
rm -rf "$seeds"
"$build/fuzz/fuzz_seeds" "$seeds"

# Longest input per target: a vault file needs room for its pages.
max_len() {
  case "$1" in
    vault_file) echo 65536 ;;
    import|classifier|json_records) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for bin in "$build"/fuzz/fuzz_*; do
    name=$(basename "$bin")
    name=${name#fuzz_}
    [ "$name" = seeds ] || targets+=("$name")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for name in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$name"
  corpus="$build/fuzz-corpus/$name"
  findings="$build/fuzz-findings/$name"
  log="$build/fuzz-logs/$name.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  start=$(date +%s)
  status=0
  "$bin" -max_total_time="$seconds" -timeout="$timeout_s" -rss_limit_mb="$rss_mb" \
    -max_len="$(max_len "$name")" -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$seeds/$name" >"$log" 2>&1 || status=$?
  took=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ "$status" -eq 0 ]; then
    printf 'fuzz_%-14s ok      %6ss  %8s runs  coverage %s\n' "$name" "$took" "${runs:-?}" "${cov:-?}"
  else
    failed=1
    artifact=$(ls -t "$findings" 2>/dev/null | head -1)
    printf 'fuzz_%-14s FINDING %6ss  %s (log %s)\n' "$name" "$took" "${artifact:+$findings/$artifact}" "$log"
    grep -m1 -E 'ERROR: |runtime error|deadly signal|out-of-memory|timeout' "$log" | sed 's/^/    /' || true
  fi
done
exit "$failed"
