#!/usr/bin/env bash
# Binary patches against the stock bsdiff/bspatch, one run each, on binary-like pairs of about
# 100 MB and 1 GB (scattered address edits, inserted and deleted code, one moved block):
#   - apply time and peak RSS: our streaming and in-memory appliers against bspatch on the
#     equivalent BSDIFF40 file (the same blocks, bzip2-compressed);
#   - generator time, peak RSS and patch size against bsdiff. bsdiff needs about 9 x the file
#     size in memory and well over a minute per 100 MB (its suffix sort is O(n log n) with a
#     large constant), so it runs on the 100 MB pair only.
# The pairs and the 1 GB patch are kept in $BENCH_DATA (default /tmp/vh-bench-patch).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
data=${BENCH_DATA:-/tmp/vh-bench-patch}
publish=$BUILD/tools/publish/launcher-publish
mkdir -p "$data"

# measure NAME CMD...: one run; sets NAME_s (wall seconds) and NAME_kb (peak RSS in KiB).
measure() {
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$data/time.txt" "$@" >/dev/null 2>"$data/stderr.txt" || {
    echo "failed: $*"; cat "$data/stderr.txt"; exit 1; }
  read -r "${name}_s" "${name}_kb" < "$data/time.txt"
}
same() { cmp -s "$1" "$2" || { echo "$1 differs from $2"; exit 1; }; }
mib() { printf '%.0f' "$(echo "$1 / 1024" | bc -l)"; }

declare -A result
for pair in 100m 1g; do
  dir=$data/$pair
  bytes=$([ "$pair" = 100m ] && echo 104857600 || echo 1073741824)
  if [ ! -f "$dir/.complete" ]; then
    echo "generating the $pair pair in $dir"
    rm -rf "$dir"; mkdir -p "$dir"
    "$BUILD/bench/make_patch_pair" "$bytes" "$dir/old" "$dir/new"
    touch "$dir/.complete"
  fi
  echo "== $pair: old $(stat -c %s "$dir/old") bytes, new $(stat -c %s "$dir/new") bytes"

  # The 1 GB patch takes our generator several minutes (suffix array of 1 GB); it is made once
  # and kept with the pair, and its time is reported when it was made in this run.
  if [ "$pair" = 1g ] && [ -f "$dir/ours.patch.complete" ]; then
    gen_s=cached
    echo "generator: patch kept from an earlier run"
  else
    measure gen "$publish" diff "$dir/old" "$dir/new" "$dir/ours.patch"
    touch "$dir/ours.patch.complete"
    echo "generator: ${gen_s}s, peak $(mib "$gen_kb") MiB"
  fi
  ours_size=$(stat -c %s "$dir/ours.patch")
  echo "patch: $ours_size bytes"
  if [ "$pair" = 100m ]; then
    measure bsdiff bsdiff "$dir/old" "$dir/new" "$dir/ref.bsdiff"
    ref_size=$(stat -c %s "$dir/ref.bsdiff")
    echo "bsdiff:    ${bsdiff_s}s, peak $(mib "$bsdiff_kb") MiB, patch $ref_size bytes"
    result[size_vs_bsdiff]=$(ratio "$ours_size" "$ref_size")
    result[gen_time_vs_bsdiff]=$(ratio "$gen_s" "$bsdiff_s")
    result[gen_rss_vs_bsdiff]=$(ratio "$gen_kb" "$bsdiff_kb")
  fi

  "$BUILD/bench/patch_convert" "$dir/ours.patch" "$dir/ours.bsdiff"
  cat "$dir/old" "$dir/ours.patch" "$dir/ours.bsdiff" > /dev/null  # warm the page cache
  measure bspatch bspatch "$dir/old" "$dir/out" "$dir/ours.bsdiff"
  same "$dir/out" "$dir/new"
  measure stream "$publish" apply "$dir/old" "$dir/out" "$dir/ours.patch"
  same "$dir/out" "$dir/new"
  measure memory "$publish" apply --in-memory "$dir/old" "$dir/out" "$dir/ours.patch"
  same "$dir/out" "$dir/new"
  rm -f "$dir/out"
  # The streaming applier's bound: two 50 MiB buffers, the decompressed patch (L, the first
  # header field) and 16 MiB.
  patch_l=$(od -An -tu4 -N4 "$dir/ours.patch" | tr -d ' ')
  bound_kb=$(( (2 * 52428800 + patch_l + 16 * 1048576) / 1024 ))
  echo "bspatch:   ${bspatch_s}s, peak $(mib "$bspatch_kb") MiB"
  echo "streaming: ${stream_s}s, peak $(mib "$stream_kb") MiB (bound $(mib "$bound_kb") MiB)"
  echo "in-memory: ${memory_s}s, peak $(mib "$memory_kb") MiB"
  result[stream_vs_bspatch_$pair]=$(ratio "$bspatch_s" "$stream_s")
  result[memory_vs_bspatch_$pair]=$(ratio "$bspatch_s" "$memory_s")
  result[stream_rss_within_bound_$pair]=$([ "$stream_kb" -le "$bound_kb" ] && echo yes || echo no)
  result[gen_s_$pair]=$gen_s
done

echo "goals: memory_vs_bspatch >= 1.8, stream_vs_bspatch >= 1.5, size_vs_bsdiff <= 1.1,"\
     "gen_time_vs_bsdiff <= 0.3, gen_rss_vs_bsdiff <= 1"
line="RESULT"
for key in stream_vs_bspatch_100m memory_vs_bspatch_100m stream_vs_bspatch_1g memory_vs_bspatch_1g \
           stream_rss_within_bound_100m stream_rss_within_bound_1g size_vs_bsdiff \
           gen_time_vs_bsdiff gen_rss_vs_bsdiff gen_s_100m gen_s_1g; do
  line+=" $key=${result[$key]}"
done
echo "$line"
