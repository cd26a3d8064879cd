#!/usr/bin/env bash
# What the flushes behind the apply journal and the resume records cost: an update that places
# many small files, and the install of one big file, each timed a few times with `launcher
# headless` over loopback HTTPS, beside the same runs of BASELINE_LAUNCHER (a build without the
# flushes) when it is given.
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/.." && pwd)
data=${BENCH_DATA:-/tmp/vh-bench-durability}
small_files=${BENCH_SMALL_FILES:-3000}   # files of 4 KiB placed by the update
big_mb=${BENCH_BIG_MB:-256}               # the one big file of the install
runs=${BENCH_RUNS:-3}
publish="$BUILD/tools/publish/launcher-publish"

if [ ! -f "$data/generated-$small_files-$big_mb" ]; then
  echo "generating $data ($small_files small files, one of $big_mb MB)"
  rm -rf "$data"; mkdir -p "$data/v1" "$data/v2" "$data/big"
  echo "one" > "$data/v1/readme.txt"
  echo "two" > "$data/v2/readme.txt"
  for i in $(seq 1 "$small_files"); do
    mkdir -p "$data/v2/data/$((i % 30))"
    head -c 4096 /dev/urandom > "$data/v2/data/$((i % 30))/f$i.bin"
  done
  head -c $((big_mb * 1000000)) /dev/urandom > "$data/big/asset.bin"
  "$publish" release --game "$data/v1" --version 1_0_1 --out "$data/root/g101" --quiet
  "$publish" release --game "$data/v2" --version 1_0_2 --out "$data/root/g102" --quiet
  "$publish" release --game "$data/big" --version 1_0_1 --out "$data/root/big" --quiet
  touch "$data/generated-$small_files-$big_mb"
fi

state=$(mktemp -d /tmp/vh-bench-durability-server.XXXXXX)
work=$(mktemp -d /tmp/vh-bench-durability-work.XXXXXX)
cleanup() {
  bash "$root_dir/scripts/content-server.sh" stop --state "$state" >/dev/null 2>&1 || true
  rm -rf "$state" "$work"
}
trap cleanup EXIT
echo '{}' > "$work/gate.json"
eval "$(bash "$root_dir/scripts/content-server.sh" start --root "$data/root" --gate "$work/gate.json" --state "$state" --workers 2)"

gate() { "$publish" gate --dlc "${HTTPS_URL}$1/" --patch-option 0 --out "$work/gate.json"; }
headless() {  # headless LAUNCHER
  "$1" headless --no-launcher-update --gate "$HTTPS_URL" --ca-file "$CA_FILE" \
    --game-path "$work/game" > /dev/null
}
elapsed() {  # elapsed CMD...: wall seconds
  local start end
  start=$(date +%s.%N); "$@"; end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
# measure NAME LAUNCHER: prints the timings of both cases, each run from the same start.
measure() {
  local name=$1 binary="$work/$1/launcher" small=() big=() i
  mkdir -p "$work/$name"; cp "$2" "$binary"
  for i in $(seq "$runs"); do
    rm -rf "$work/game" "$work/$name/update" "$work/$name/save"
    gate g101; headless "$binary"
    gate g102; small+=("$(elapsed headless "$binary")")
    rm -rf "$work/game" "$work/$name/update" "$work/$name/save"
    gate big; big+=("$(elapsed headless "$binary")")
  done
  printf '%s: update placing %d small files: %s s; install of one %d MB file: %s s\n' "$name" \
    "$small_files" "$(printf '%.2f ' "${small[@]}")" "$big_mb" "$(printf '%.2f ' "${big[@]}")"
}
measure flushed "$BUILD/shell/launcher"
if [ -n "${BASELINE_LAUNCHER:-}" ]; then measure baseline "$BASELINE_LAUNCHER"; fi
