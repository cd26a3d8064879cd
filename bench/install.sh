#!/usr/bin/env bash
# The launcher's own headless install against what a user would pick instead, in one run on
# loopback (the client pinned to one core, nginx to the other):
#   one large file:  launcher vs `curl --parallel` (five 32 MiB ranges) + join + `md5sum`
#   a many-file game: launcher vs `aria2c -j5 -x5 -k32M` + `md5sum -c`
# each over HTTP/1.1 and HTTPS + HTTP/2; then the same at a capped server rate (nginx limit_rate,
# CAP_MB MB/s per transfer, five transfers), where the figure that matters is the time from the
# last byte served to the installed, verified files; then launcher --limit rows (achieved total
# rate against the limit, and the share of a core it took).
#   REPS=3 repetitions (the best wall time counts); BIG_MB, GAME_FILES, GAME_MB size the data,
#   kept in $BENCH_DATA; SECTIONS="open capped limit" picks the tables to run (for example
#   SECTIONS=capped to look at the last byte -> installed figures alone).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
data=${BENCH_DATA:-/tmp/vh-bench-install}
reps=${REPS:-3}
big_mb=${BIG_MB:-400}
game_files=${GAME_FILES:-400}
game_mb=${GAME_MB:-600}
sections=" ${SECTIONS:-open capped limit} "
wants() { [[ "$sections" == *" $1 "* ]]; }
cap_mb=${CAP_MB:-20}        # per transfer: five transfers make 100 MB/s in total
limit_kib=${LIMIT_KIB:-10240}
publish="$BUILD/tools/publish/launcher-publish"
launcher="$BUILD/shell/launcher"
range=33554432
client_cpu=0; server_cpu=1
[ "$(nproc)" -ge 2 ] || { client_cpu=0; server_cpu=0; }
pin_client() { taskset -c "$client_cpu" "$@"; }

stamp="$big_mb-$game_files-$game_mb"
if [ ! -f "$data/generated-$stamp" ]; then
  echo "generating $data (one $big_mb MiB file; $game_files files, about $game_mb MB)"
  rm -rf "$data"; mkdir -p "$data/big/data" "$data/game" "$data/small"
  head -c $((big_mb * 1048576)) /dev/urandom > "$data/big/data/big file #1.pak"
  # A game: mostly small files, some of a few MB, a handful above a range; names with blanks,
  # "#", "%" and non-ASCII letters as real games have.
  python3 - "$data/game" "$game_files" "$game_mb" <<'PY'
import os, random, sys
root, count, total_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20)
sizes = []
for i in range(count):
    r = rng.random()
    sizes.append(rng.randint(1, 64) * 1024 if r < 0.6 else
                 rng.randint(64, 4096) * 1024 if r < 0.97 else rng.randint(32, 80) << 20)
scale = total_mb * 1e6 / sum(sizes)
folders = ["Data", "Data/Löwen Sprache", "Maps #2", "Audio 100%", "Shaders"]
for i, size in enumerate(sizes):
    folder = os.path.join(root, folders[i % len(folders)])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file %03d.bin" % i), "wb") as f:
        f.write(os.urandom(max(1, int(size * scale))))
PY
  # The limit rows use a game of their own, small enough for a low limit.
  python3 - "$data/small" <<'PY'
import os, random, sys
rng = random.Random(21)
for i in range(150):
    folder = os.path.join(sys.argv[1], "Data %d" % (i % 3))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "part %d.bin" % i), "wb") as f:
        f.write(os.urandom(rng.randint(4, 1400) * 1024))
PY
  for game in big game small; do
    "$publish" release --game "$data/$game" --version 1_0_0 --out "$data/root/$game" --quiet
  done
  touch "$data/generated-$stamp"
fi
bytes_of() { find "$data/$1" -type f -printf '%s\n' | awk '{s += $1} END {print s}'; }
big_bytes=$(bytes_of big); game_bytes=$(bytes_of game)
find "$data/root" -type f -exec cat {} + > /dev/null  # page cache

work=$(mktemp -d /tmp/vh-bench-install-work.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Set by start_server (NAME_http and NAME_https are read through ${!var}).
open_http="" capped_log="" ca=""
ours="" ref="" ref_flushed=""  # set by timed
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# start_server NAME [LIMIT_RATE]: nginx on the server core; sets NAME_http, NAME_https, NAME_log.
start_server() {
  local name=$1 rate=${2:-} prefix="$work/nginx-$1" http https
  http=$(port); https=$(port)
  echo '{}' > "$work/gate.json"
  bash "$here/scripts/nginx/render.sh" "$prefix" "$data/root" "$work/gate.json" "$http" "$https" 1
  # When each request ended, for the last byte.
  # shellcheck disable=SC2016  # nginx variables, not the shell's
  sed -i -e 's#^\(    log_format ranges .*\)'"'"';$#\1 end=$msec'"'"';#' \
    "$prefix/nginx.conf"
  [ -z "$rate" ] || sed -i "s#^    sendfile on;#    sendfile on;\n    limit_rate $rate;#" \
    "$prefix/nginx.conf"
  taskset -c "$server_cpu" /usr/sbin/nginx -p "$prefix" -c "$prefix/nginx.conf" \
    -e "$prefix/logs/error.log" -g 'daemon off; master_process on;' &
  pids+=($!)
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$http/root-check" && break
    sleep 0.1
  done
  printf -v "${name}_http" '%s' "http://127.0.0.1:$http/"
  printf -v "${name}_https" '%s' "https://127.0.0.1:$https/"
  printf -v "${name}_log" '%s' "$prefix/logs/access.log"
  ca="$prefix/tls/ca.pem"
}

# The launcher: a fresh launcher folder and an empty game folder each run.
install() {  # BASE GAME [--limit KIB]
  local base=$1 game=$2; shift 2
  rm -rf "$work/run"; mkdir -p "$work/run/launcher"
  cp "$launcher" "$work/run/launcher/launcher"
  "$publish" gate --dlc "$base$game/" --patch-option 0 --out "$work/gate.json"
  # The launcher's own CPU time goes to $work/launcher.time ("wall user system").
  taskset -c "$client_cpu" /usr/bin/time -f "%e %U %S %M" -o "$work/launcher.time" \
    "$work/run/launcher/launcher" headless --no-launcher-update --gate "$base" \
    --ca-file "$ca" --game-path "$work/run/game" "$@" > "$work/run/out.log" 2>&1 ||
    { echo "launcher failed:"; cat "$work/run/out.log"; exit 1; }
}
check_installed() {  # GAME
  (cd "$work/run/game" && md5sum -c --quiet "$data/$1.md5") ||
    { echo "install of $1 is wrong"; cat "$work/run/out.log"; exit 1; }
}

curl_big() {  # BASE
  rm -rf "$work/ref"; mkdir -p "$work/ref"
  local args=() n=$(((big_bytes + range - 1) / range)) url
  url="$1big/data/big%20file%20%231.pak"
  # A range is an option of its own operation: --next starts the next one.
  for i in $(seq 0 $((n - 1))); do
    [ "$i" = 0 ] || args+=(--next)
    args+=(-s --cacert "$ca" -r "$((i * range))-$((i * range + range - 1))" -o "$work/ref/part$i")
    args+=("$url")
  done
  pin_client curl --parallel --parallel-max 5 "${args[@]}" 2>/dev/null
  for i in $(seq 0 $((n - 1))); do cat "$work/ref/part$i"; done > "$work/ref/big.pak"
  rm -f "$work/ref"/part*
  echo "$big_md5  $work/ref/big.pak" | pin_client md5sum -c --quiet
}
aria_game() {  # BASE GAME
  rm -rf "$work/ref"; mkdir -p "$work/ref"
  python3 - "$data/$2" "$1$2/" > "$work/aria.txt" <<'PY'
import os, sys, urllib.parse
root, base = sys.argv[1], sys.argv[2]
for folder, _, names in os.walk(root):
    for name in names:
        rel = os.path.relpath(os.path.join(folder, name), root)
        print(base + urllib.parse.quote(rel))
        print("  out=" + rel)
PY
  pin_client aria2c -q -j5 -x5 -s5 -k32M --ca-certificate="$ca" --file-allocation=none \
    --allow-overwrite=true --auto-file-renaming=false -d "$work/ref" -i "$work/aria.txt"
  (cd "$work/ref" && pin_client md5sum -c --quiet "$data/$2.md5")
}
for game in big game small; do
  (cd "$data/$game" && find . -type f -print0 | xargs -0 md5sum) > "$data/$game.md5"
done
big_md5=$(cut -c1-32 "$data/big.md5")

# timed NAME CMD...: the best wall time of REPS runs in $NAME.
timed() {
  local name=$1; shift
  local best="" start end t
  for _ in $(seq "$reps"); do
    # The run before is deleted, and what it wrote (the reference tools never flush) reaches
    # the disk, before this one starts: neither is this run's work.
    rm -rf "$work/run" "$work/ref"; sync
    start=$(date +%s.%N); "$@"; end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf -v "$name" '%s' "$best"
}
wall() { echo "$1"; }

wants open && echo "== installs, started $(date -u +%H:%M:%S) UTC; client on cpu $client_cpu, nginx on cpu $server_cpu"
start_server open
wants open && printf '%-34s %9s %9s %7s %10s %7s %12s %10s\n' job launcher reference ratio \
  "ref+flush" ratio "cpu s/GB" "maxrss MB"
results=()
# The launcher flushes what it installs before it says so; the reference tools leave it in the
# cache. "ref+flush" is the reference followed by one flush of its disk (`sync -f`), the same
# promise the launcher keeps.
flushed() { "$@"; sync -f "$work/ref"; }
row() {  # LABEL LAUNCHER REFERENCE FLUSHED-REFERENCE KEY BYTES; the launcher's last run's CPU, memory
  local r rf t; r=$(ratio "$(wall "$2")" "$(wall "$3")"); rf=$(ratio "$(wall "$2")" "$(wall "$4")")
  read -ra t < "$work/launcher.time"
  printf '%-34s %8.2fs %8.2fs %7s %9.2fs %7s %12.3f %10.0f\n' "$1" "$(wall "$2")" "$(wall "$3")" \
    "$r" "$(wall "$4")" "$rf" "$(echo "(${t[1]} + ${t[2]}) / ($6 / 1000000000)" | bc -l)" \
    "$(echo "${t[3]} / 1024" | bc -l)"
  results+=("$5=$r" "$5_vs_flushed=$rf")
}
wants open && for proto in http https; do
  base_var="open_$proto"; base=${!base_var}
  timed ours install "$base" big; check_installed big
  timed ref curl_big "$base"
  timed ref_flushed flushed curl_big "$base"
  row "one ${big_mb} MiB file, $proto" "$ours" "$ref" "$ref_flushed" "big_$proto" "$big_bytes"
  timed ours install "$base" game; check_installed game
  timed ref aria_game "$base" game
  timed ref_flushed flushed aria_game "$base" game
  row "game ($game_files files), $proto" "$ours" "$ref" "$ref_flushed" "game_$proto" "$game_bytes"
done

# The time from the last byte nginx sent to the end of the run that installed it.
last_byte() {  # LOG -> seconds since the epoch of the last request's end
  awk '{for (i = 1; i <= NF; i++) if ($i ~ /^end=/) {sub("end=", "", $i); if ($i > m) m = $i}} END {printf "%.3f", m}' "$1"
}
after_last_byte() {  # LOG CMD... -> seconds from the last byte served to the command's end
  local log=$1; shift
  : > "$log"
  sync
  "$@"
  local end; end=$(date +%s.%N)
  printf '%.3f' "$(echo "$end - $(last_byte "$log")" | bc -l)"
}

wants capped && echo "== capped at $cap_mb MB/s per transfer (nginx limit_rate; five transfers)"
wants capped && start_server capped "${cap_mb}m"
wants capped && printf '%-34s %9s %9s %14s\n' job launcher reference "launcher s/GB"
wants capped && for proto in http https; do
  base_var="capped_$proto"; base=${!base_var}
  ours=$(after_last_byte "$capped_log" install "$base" big); check_installed big
  ref=$(after_last_byte "$capped_log" curl_big "$base")
  per_gb=$(printf '%.3f' "$(echo "$ours / ($big_bytes / 1000000000)" | bc -l)")
  printf '%-34s %8.3fs %8.3fs %14s\n' "last byte -> installed, big, $proto" "$ours" "$ref" "$per_gb"
  results+=("tail_big_${proto}_s_per_gb=$per_gb")
  ours=$(after_last_byte "$capped_log" install "$base" game); check_installed game
  ref=$(after_last_byte "$capped_log" aria_game "$base" game)
  per_gb=$(printf '%.3f' "$(echo "$ours / ($game_bytes / 1000000000)" | bc -l)")
  printf '%-34s %8.3fs %8.3fs %14s\n' "last byte -> installed, game, $proto" "$ours" "$ref" "$per_gb"
  results+=("tail_game_${proto}_s_per_gb=$per_gb")
done

wants limit && echo "== launcher --limit (the total rate the launcher received, against the limit)"
wants limit && printf '%-34s %12s %8s %10s\n' job "bytes/s" "of limit" "cpu/core"
# The rate from the launcher's own progress messages (the bytes it took in, once a second and
# at the end), stamped as they come and counted from the second one on, past the first burst;
# the server's log would not do: what it sent sits in socket buffers for a while.
limit_row() {  # LABEL GAME KIB KEY
  local kib=$3
  rm -rf "$work/run"; mkdir -p "$work/run/launcher"
  cp "$launcher" "$work/run/launcher/launcher"
  "$publish" gate --dlc "$open_http$2/" --patch-option 0 --out "$work/gate.json"
  taskset -c "$client_cpu" /usr/bin/time -f "%e %U %S %M" -o "$work/launcher.time" \
    "$work/run/launcher/launcher" headless --no-launcher-update --gate "$open_http" \
    --game-path "$work/run/game" --limit "$kib" --json 2> "$work/run/out.log" |
    python3 -c '
import sys, time
for line in iter(sys.stdin.readline, ""):
    if "\"msg\": 2129," in line:
        print("%.4f %s" % (time.monotonic(), line.rsplit(" ", 1)[1].rstrip("}\n")), flush=True)
' > "$work/run/progress.txt"
  check_installed "$2"
  local t rate share cpu
  read -ra t < "$work/launcher.time"
  rate=$(awk 'NR == 2 {t0 = $1; d0 = $2} {t1 = $1; d1 = $2} END {printf "%.0f", (d1 - d0) / (t1 - t0)}' \
    "$work/run/progress.txt")
  share=$(printf '%.3f' "$(echo "$rate / ($kib * 1024)" | bc -l)")
  cpu=$(printf '%.1f%%' "$(echo "100 * (${t[1]} + ${t[2]}) / ${t[0]}" | bc -l)")
  printf '%-34s %12s %8s %10s\n' "$1" "$rate" "$share" "$cpu"
  results+=("limit_$4=$share")
}
if wants limit; then
  limit_row "--limit $limit_kib, game of 150 files" small "$limit_kib" small
  # The larger data at a higher limit, so the rows stay short.
  limit_row "--limit $((limit_kib * 4)), one ${big_mb} MiB file" big "$((limit_kib * 4))" big
  limit_row "--limit $((limit_kib * 4)), game ($game_files files)" game "$((limit_kib * 4))" game
fi

echo "RESULT ${results[*]} goals=big_http<=0.7,big_https<=0.8,game<=0.6,tail<=0.05s/GB,limit=0.95-1.05"
