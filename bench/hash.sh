#!/usr/bin/env bash
# MD5 of a ~1 GB folder: the launcher's digest routine against openssl and md5sum, one core each.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
data=${BENCH_DATA:-/tmp/vh-bench-hash}
if [ ! -f "$data.complete" ]; then
  echo "generating $data (~1 GB)"
  rm -rf "$data"; mkdir -p "$data/big" "$data/small"
  for i in 1 2 3 4; do head -c 200000000 /dev/urandom > "$data/big/part$i.bin"; done
  for i in $(seq 1 800); do head -c 250000 /dev/urandom > "$data/small/f$i.dat"; done
  touch "$data.complete"
fi
mapfile -t files < <(find "$data" -type f | sort)
bytes=$(cat "${files[@]}" | wc -c)  # also warms the page cache
echo "files: ${#files[@]}, bytes: $bytes"

"$BUILD/bench/hash_folder" "$data" | sed 's#  .*/vh-bench-hash/#  #' | sort > /tmp/vh-hash-ours.txt
md5sum "${files[@]}" | sed 's#  .*/vh-bench-hash/#  #' | sort > /tmp/vh-hash-ref.txt
cmp -s /tmp/vh-hash-ours.txt /tmp/vh-hash-ref.txt || { echo "digests differ from md5sum"; exit 1; }

reps=${REPS:-5}
ours=$(best_of "$reps" "$BUILD/bench/hash_folder" "$data")
openssl_t=$(best_of "$reps" openssl dgst -md5 "${files[@]}")
md5sum_t=$(best_of "$reps" md5sum "${files[@]}")
mbps() { printf '%.0f' "$(echo "$bytes / $1 / 1000000" | bc -l)"; }
echo "ours:    ${ours}s  $(mbps "$ours") MB/s"
echo "openssl: ${openssl_t}s  $(mbps "$openssl_t") MB/s"
echo "md5sum:  ${md5sum_t}s  $(mbps "$md5sum_t") MB/s"
echo "RESULT ours_mbps=$(mbps "$ours") vs_openssl=$(ratio "$openssl_t" "$ours") vs_md5sum=$(ratio "$md5sum_t" "$ours") goal_vs_openssl=0.95"
