#!/usr/bin/env bash
# A ~2 GB game update over loopback HTTPS: `launcher headless` against the lower bound of the same
# work (the changed bytes at aria2c's throughput on the same server, plus one MD5 pass over the
# changed files), then the run with nothing to do on the installed 2 GB game.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root_dir=$(cd "$(dirname "$0")/.." && pwd)
data=${BENCH_DATA:-/tmp/vh-bench-update}
files=${BENCH_FILES:-16}            # changed files
file_mb=${BENCH_FILE_MB:-128}       # size of each
publish="$BUILD/tools/publish/launcher-publish"

if [ ! -f "$data/generated-$files-$file_mb" ]; then
  echo "generating $data ($files x $file_mb MB)"
  rm -rf "$data"; mkdir -p "$data/v1/data" "$data/v2/data"
  echo "one" > "$data/v1/readme.txt"
  echo "two" > "$data/v2/readme.txt"
  for i in $(seq 1 "$files"); do
    head -c $((file_mb * 1000000)) /dev/urandom > "$data/v2/data/part$i.bin"
  done
  "$publish" release --game "$data/v1" --version 1_0_1 --out "$data/root/g101" --quiet
  "$publish" release --game "$data/v2" --version 1_0_2 --out "$data/root/g102" --quiet
  touch "$data/generated-$files-$file_mb"
fi

state=$(mktemp -d /tmp/vh-bench-update-server.XXXXXX)
work=$(mktemp -d /tmp/vh-bench-update-work.XXXXXX)
cleanup() {
  bash "$root_dir/scripts/content-server.sh" stop --state "$state" >/dev/null 2>&1 || true
  rm -rf "$state" "$work"
}
trap cleanup EXIT
echo '{}' > "$work/gate.json"
eval "$(bash "$root_dir/scripts/content-server.sh" start --root "$data/root" --gate "$work/gate.json" --state "$state" --workers 2)"

mkdir -p "$work/launcher"
cp "$BUILD/shell/launcher" "$work/launcher/launcher"
headless() {
  "$work/launcher/launcher" headless --no-launcher-update --gate "$HTTPS_URL" --ca-file "$CA_FILE" \
    --game-path "$work/game" > /dev/null
}
gate() { "$publish" gate --dlc "${HTTPS_URL}$1/" --patch-option 0 --out "$work/gate.json"; }

gate g101
headless
gate g102
start=$(date +%s.%N); headless; end=$(date +%s.%N)
ours=$(echo "$end - $start" | bc -l)
bytes=$(cat "$data"/v2/data/*.bin | wc -c)
cmp -s "$data/v2/data/part1.bin" "$work/game/data/part1.bin" || { echo "the update is wrong"; exit 1; }

# The reference: aria2c fetching the same files from the same server, five connections each
# in 32 MiB pieces, then md5sum over them.
for i in $(seq 1 "$files"); do echo "${HTTPS_URL}g102/data/part$i.bin"; done > "$work/urls.txt"
mkdir -p "$work/aria"
start=$(date +%s.%N)
aria2c -q -x5 -s5 -k32M -j5 --ca-certificate="$CA_FILE" --file-allocation=none \
  -d "$work/aria" -i "$work/urls.txt"
end=$(date +%s.%N)
aria=$(echo "$end - $start" | bc -l)
start=$(date +%s.%N); md5sum "$work"/aria/*.bin > /dev/null; end=$(date +%s.%N)
md5=$(echo "$end - $start" | bc -l)
bound=$(echo "$aria + $md5" | bc -l)

# Nothing to do: the installed game with its version map.
noop=$(best_of 3 headless)

printf 'update bytes: %s\n' "$bytes"
printf 'ours: %.3fs  aria2c: %.3fs (%.0f MB/s)  md5: %.3fs  bound: %.3fs\n' \
  "$ours" "$aria" "$(echo "$bytes / $aria / 1000000" | bc -l)" "$md5" "$bound"
printf 'nothing to do: %ss\n' "$noop"
echo "RESULT update_s=$(printf '%.3f' "$ours") bound_s=$(printf '%.3f' "$bound") vs_bound=$(ratio "$ours" "$bound") goal_vs_bound=1.2 noop_s=$noop goal_noop_s=1"
