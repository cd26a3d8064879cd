#!/usr/bin/env bash
# The download engine against curl and aria2c, one nginx for all (HTTP/1.1, and HTTPS with
# HTTP/2 and a throwaway CA): a 1 GiB file in 32 MiB ranges, 2000 small files, and a speed cap.
#   REPS=3 (default) repetitions, the best wall time counts; data in $BENCH_DATA.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
data=${BENCH_DATA:-/tmp/vh-bench-download}
reps=${REPS:-3}
driver="$BUILD/bench/download_files"
range=33554432
big_size=$((32 * range))     # 1 GiB, 32 ranges
capped_size=$((5 * range))   # five ranges: one per transfer
small_count=2000

if [ ! -f "$data/.complete" ]; then
  echo "generating $data"
  rm -rf "$data"; mkdir -p "$data/root/small"
  head -c "$big_size" /dev/urandom > "$data/root/big.bin"
  head -c "$capped_size" /dev/urandom > "$data/root/capped.bin"
  for i in $(seq 1 "$small_count"); do  # 1 KiB to 96 KiB, spread evenly
    head -c $((1024 + (i * 7919) % 97280)) /dev/urandom > "$data/root/small/f$i.dat"
  done
  echo '{}' > "$data/root/gate.json"
  touch "$data/.complete"
fi

entry() { printf '%s %s %s\n' "$1" "$2" "$(stat -c %s "$data/root/$1")"; }
entry big.bin "$(md5sum < "$data/root/big.bin" | cut -c1-32)" > "$data/big_md5.txt"
entry big.bin - > "$data/big_plain.txt"
entry capped.bin "$(md5sum < "$data/root/capped.bin" | cut -c1-32)" > "$data/capped.txt"
: > "$data/small.txt"
for f in "$data"/root/small/*.dat; do
  name=small/$(basename "$f")
  entry "$name" "$(md5sum < "$f" | cut -c1-32)" >> "$data/small.txt"
done
cat "$data"/root/big.bin "$data"/root/capped.bin "$data"/root/small/* > /dev/null  # page cache

port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
http_port=$(port); https_port=$(port)
prefix="$data/nginx"
rm -rf "$prefix"
bash "$here/scripts/nginx/render.sh" "$prefix" "$data/root" "$data/root/gate.json" "$http_port" "$https_port"
/usr/sbin/nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/logs/error.log" \
  -g 'daemon off; master_process on;' &
nginx_pid=$!
out=$(mktemp -d /tmp/vh-bench-download-out.XXXXXX)
trap 'kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null; rm -rf "$out"' EXIT
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$http_port/gate.json" && break
  sleep 0.1
done
http="http://127.0.0.1:$http_port"
https="https://127.0.0.1:$https_port"
ca="$prefix/tls/ca.pem"

# measure NAME CMD...: REPS runs in an empty output folder; keeps the fastest run's
# "wall user system maxrss_kb" in $NAME and its output in $out/log.NAME.
measure() {
  local name=$1; shift
  local best="" line
  for _ in $(seq "$reps"); do
    rm -rf "$out/d"; mkdir -p "$out/d"
    /usr/bin/time -f "%e %U %S %M" -o "$out/time" "$@" > "$out/log" 2>&1 ||
      { echo "$name failed:"; cat "$out/log"; exit 1; }
    line=$(tail -1 "$out/time")
    if [ -z "$best" ] || [ "$(echo "${line%% *} < ${best%% *}" | bc -l)" = 1 ]; then
      best=$line
      cp "$out/log" "$out/log.$name"
    fi
  done
  rm -rf "$out/d"
  printf -v "$name" '%s' "$best"
}
# The engine's own figures from its run: field NAME of the driver's output line.
field() { sed -n "s/.* $2=\([0-9.]*\).*/\1/p" "$out/log.$1"; }
# Until the last byte arrived: the run without the time the digest check took at the end.
transfer_part() {  # NAME -> "wall user+system 0 maxrss" in the measure format
  local total=$1 seconds transfer
  seconds=$(field "$2" seconds); transfer=$(field "$2" transfer_seconds)
  local a=($total)
  printf '%s %s 0 %s' "$(echo "${a[0]} - ($seconds - $transfer)" | bc -l)" \
    "$(field "$2" transfer_cpu)" "${a[3]}"
}
wall() { echo "${1%% *}"; }
cpu() { local a=($1); echo "${a[1]} + ${a[2]}" | bc -l; }
rss() { local a=($1); echo "${a[3]}"; }
gbps() { printf '%.3f' "$(echo "$1 / $(wall "$2") / 1000000000" | bc -l)"; }
cpu_per_gb() { printf '%.3f' "$(echo "$(cpu "$2") / ($1 / 1000000000)" | bc -l)"; }

# curl fetching the engine's pattern: 32 MiB ranges, five at a time (multiplexed over HTTP/2).
ranges=()
for i in $(seq 0 31); do
  ranges+=(-r "$((i * range))-$((i * range + range - 1))" -o "$out/d/part$i" URL)
done

for proto in http https; do
  base=${!proto}
  echo "== 1 GiB over $proto"
  measure "verified_$proto" "$driver" "$base/" "$data/big_md5.txt" "$out/d" --ca "$ca"
  v="verified_$proto"
  printf -v "engine_$proto" '%s' "$(transfer_part "${!v}" "$v")"
  measure "engineone_$proto" "$driver" "$base/" "$data/big_plain.txt" "$out/d" --ca "$ca"
  measure "curlpar_$proto" curl -s --cacert "$ca" --parallel --parallel-max 5 \
    "${ranges[@]/URL/$base/big.bin}"
  measure "curlone_$proto" curl -s --cacert "$ca" -o "$out/d/big.bin" "$base/big.bin"
  measure "aria_$proto" aria2c -q -x5 -s5 -k32M --ca-certificate="$ca" --allow-overwrite=true \
    --auto-file-renaming=false -d "$out/d" -o big.bin "$base/big.bin"
  for tool in engine verified curlpar engineone curlone aria; do
    v="${tool}_$proto"
    printf '  %-9s %6.2fs  %.3f GB/s  cpu %.2fs (%.3f s/GB)  maxrss %s KB\n' "$tool" \
      "$(wall "${!v}")" "$(gbps "$big_size" "${!v}")" "$(cpu "${!v}")" \
      "$(cpu_per_gb "$big_size" "${!v}")" "$(rss "${!v}")"
  done
done
echo "  engine: 32 MiB ranges, five at a time, until the last byte (as curlpar)"
echo "  verified: the same run including the MD5 check of the whole file afterwards"
echo "  engineone: a file without digest, which the engine fetches in one stream (as curlone)"

echo "== $small_count small files over http"
small_bytes=$(awk '{s += $3} END {print s}' "$data/small.txt")
measure engine_small "$driver" "$http/" "$data/small.txt" "$out/d"
while read -r name _ _; do printf '%s/%s\n  out=%s\n' "$http" "$name" "$name"; done \
  < "$data/small.txt" > "$out/aria.txt"
measure aria_small aria2c -q -j5 --allow-overwrite=true --auto-file-renaming=false -d "$out/d" \
  -i "$out/aria.txt"
files_per_s() { printf '%.0f' "$(echo "$small_count / $(wall "$1")" | bc -l)"; }
echo "  engine  $(files_per_s "$engine_small") files/s (cpu $(cpu "$engine_small")s, digests checked)"
echo "  aria2c  $(files_per_s "$aria_small") files/s (cpu $(cpu "$aria_small")s)"

echo "== speed limit: 10240 KiB/s in total, five transfers over http"
limit=10240
expected=$((limit * 1024))
per_transfer=$((expected / 5))  # curl has no shared limit: a fifth to each of five
reps_saved=$reps; reps=1
measure engine_capped "$driver" "$http/" "$data/capped.txt" "$out/d" --limit "$limit"
capped=()
for i in 0 1 2 3 4; do
  capped+=(-r "$((i * range))-$((i * range + range - 1))" -o "$out/d/c$i" "$http/capped.bin")
done
measure curl_capped curl -s --parallel --parallel-max 5 --limit-rate "$per_transfer" "${capped[@]}"
reps=$reps_saved
# The rate until the last byte arrived (the digest check after it is no transfer).
transfer_s=$(field engine_capped transfer_seconds)
rate=$(echo "$capped_size / $transfer_s" | bc -l)
cap_ratio=$(printf '%.3f' "$(echo "$rate / $expected" | bc -l)")
cap_cpu=$(printf '%.1f' "$(echo "100 * $(cpu "$engine_capped") / $(wall "$engine_capped")" | bc -l)")
curl_cap_cpu=$(printf '%.1f' "$(echo "100 * $(cpu "$curl_capped") / $(wall "$curl_capped")" | bc -l)")
curl_rate=$(echo "$capped_size / $(wall "$curl_capped")" | bc -l)
printf '  engine  %.0f B/s of %s expected (%s), %s%% of a core, maxrss %s KB\n' "$rate" \
  "$expected" "$cap_ratio" "$cap_cpu" "$(rss "$engine_capped")"
printf '  curl    %.0f B/s, %s%% of a core\n' "$curl_rate" "$curl_cap_cpu"

echo "RESULT http_vs_curlpar=$(ratio "$(wall "$curlpar_http")" "$(wall "$engine_http")")" \
  "https_vs_curlpar=$(ratio "$(wall "$curlpar_https")" "$(wall "$engine_https")")" \
  "http_vs_aria2=$(ratio "$(wall "$aria_http")" "$(wall "$engine_http")")" \
  "one_http_vs_curlone=$(ratio "$(wall "$curlone_http")" "$(wall "$engineone_http")")" \
  "one_https_vs_curlone=$(ratio "$(wall "$curlone_https")" "$(wall "$engineone_https")")" \
  "https_vs_aria2=$(ratio "$(wall "$aria_https")" "$(wall "$engine_https")")" \
  "cpu_http_vs_curlpar=$(ratio "$(cpu "$engine_http")" "$(cpu "$curlpar_http")")" \
  "cpu_https_vs_curlpar=$(ratio "$(cpu "$engine_https")" "$(cpu "$curlpar_https")")" \
  "small_vs_aria2=$(ratio "$(wall "$aria_small")" "$(wall "$engine_small")")" \
  "cap_rate=$cap_ratio cap_cpu_pct=$cap_cpu" \
  "rss_kb_1g=$(rss "$engine_http") rss_kb_160m=$(rss "$engine_capped")" \
  "goals=throughput>=0.95,cpu<=1,small>=1,cap=0.95-1.05,cap_cpu<=10"
