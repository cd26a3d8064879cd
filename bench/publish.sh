#!/usr/bin/env bash
# Publishing a ~500 MB game folder: `launcher-publish manifest` (hashing on every core) against
# md5sum one file after another and md5sum fanned out over the cores with xargs; and
# `launcher-publish release` (copy, hash the copy, flush each file) against cp -r then md5sum.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
data=${BENCH_DATA:-/tmp/vh-bench-publish}
marker="$data.complete"
if [ ! -f "$marker" ]; then
  echo "generating $data (~500 MB)"
  rm -rf "$data"; mkdir -p "$data/TALO_Data" "$data/small"
  for i in 1 2 3; do head -c 120000000 /dev/urandom > "$data/TALO_Data/bundle$i.assets"; done
  for i in $(seq 1 400); do head -c 350000 /dev/urandom > "$data/small/f$i.dat"; done
  touch "$marker"
fi
publish="$BUILD/tools/publish/launcher-publish"
jobs=$(nproc)
mapfile -t files < <(cd "$data" && find . -type f | sed 's#^\./##' | sort)
bytes=$(cd "$data" && cat "${files[@]}" | wc -c)  # also warms the page cache
echo "files: ${#files[@]}, bytes: $bytes, cores: $jobs"

# The manifest must agree with md5sum before anything is timed.
"$publish" manifest "$data" 1_0_0 --quiet |
  awk -F'"' '/" : *$/ { name = $2 } /"md5"/ { print $4 "  " name }' | sort > /tmp/vh-publish-ours.txt
(cd "$data" && md5sum "${files[@]}") | sort > /tmp/vh-publish-ref.txt
if ! cmp -s /tmp/vh-publish-ours.txt /tmp/vh-publish-ref.txt; then
  echo "manifest digests differ from md5sum"; exit 1
fi

out=/tmp/vh-bench-publish-out
ours_manifest() { "$publish" manifest "$data" 1_0_0 --quiet; }
md5sum_serial() { (cd "$data" && md5sum "${files[@]}"); }
md5sum_parallel() { (cd "$data" && printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 64 md5sum); }
ours_release() { rm -rf "$out"; "$publish" release --game "$data" --version 1_0_0 --out "$out" --quiet; }
cp_then_md5sum() { rm -rf "$out"; cp -r "$data" "$out" && (cd "$out" && md5sum "${files[@]}"); }

reps=${REPS:-3}
manifest_t=$(best_of "$reps" ours_manifest)
serial_t=$(best_of "$reps" md5sum_serial)
parallel_t=$(best_of "$reps" md5sum_parallel)
release_t=$(best_of "$reps" ours_release)
cp_t=$(best_of "$reps" cp_then_md5sum)
rm -rf "$out"
mbps() { printf '%.0f' "$(echo "$bytes / $1 / 1000000" | bc -l)"; }
echo "manifest (ours, $jobs threads):   ${manifest_t}s  $(mbps "$manifest_t") MB/s"
echo "md5sum, one file at a time:       ${serial_t}s  $(mbps "$serial_t") MB/s"
echo "md5sum x$jobs via xargs -P:         ${parallel_t}s  $(mbps "$parallel_t") MB/s"
echo "release (ours: copy+hash+flush):  ${release_t}s  $(mbps "$release_t") MB/s"
echo "cp -r, then md5sum (no flush):    ${cp_t}s  $(mbps "$cp_t") MB/s"
echo "RESULT manifest_mbps=$(mbps "$manifest_t") manifest_vs_md5sum=$(ratio "$serial_t" "$manifest_t") manifest_vs_parallel_md5sum=$(ratio "$parallel_t" "$manifest_t") release_mbps=$(mbps "$release_t") release_vs_cp_md5sum=$(ratio "$cp_t" "$release_t")"
