#!/usr/bin/env bash
# Crash rounds: kills the headless launcher with SIGKILL at random moments of an install and of
# patch updates (gate, manifests, downloads, patching, the apply, the version-map promotion), again
# and again, and after each series lets the run finish. Every series must end exactly where an
# uninterrupted run ends: the same files with the same digests, every release file byte-identical,
# every state file readable, the launcher starting and exiting 0, and the bytes fetched again
# within what range resume allows.
#   scripts/chaos.sh [--rounds N] [--seed S] [--limit KIB] [--keep]
#                    [--launcher FILE --publish FILE]
# --rounds: kills in total (default 100). --seed: replays a run (the seed is printed first).
# --limit: the launcher's speed limit in KiB/s, which stretches a run so kills land everywhere.
# --launcher/--publish: use these binaries instead of building (the CTest test passes them).
# Exit status: 0 every series ended well, 1 a check failed (the scratch folder is kept), 2 usage.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

rounds=100
seed=$(( $(date +%s%N) % 1000000 ))
limit=8192
keep=0
launcher_bin=""
publish=""
usage() { sed -n '8,9p' "$0" | sed 's/^# \{0,1\}/usage: /' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?}; shift ;;
    --seed) seed=${2:?}; shift ;;
    --limit) limit=${2:?}; shift ;;
    --keep) keep=1 ;;
    --launcher) launcher_bin=${2:?}; shift ;;
    --publish) publish=${2:?}; shift ;;
    *) usage ;;
  esac
  shift
done
[[ "$rounds" =~ ^[0-9]+$ && "$seed" =~ ^[0-9]+$ && "$limit" =~ ^[0-9]+$ ]] || usage
echo "chaos: seed $seed, $rounds kills (replay with: scripts/chaos.sh --rounds $rounds --seed $seed)"
RANDOM=$seed  # bash's generator: the same seed gives the same series and kill moments

if [ -z "$launcher_bin" ]; then
  bash scripts/setup.sh >/dev/null
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j "$(nproc)" --target launcher launcher-publish >/dev/null
  launcher_bin="$root/build/shell/launcher"
  publish="$root/build/tools/publish/launcher-publish"
fi
if [ ! -x "$launcher_bin" ] || [ ! -x "$publish" ]; then echo "chaos: no launcher or publisher" >&2; exit 2; fi

scratch=$(mktemp -d /tmp/varnholt-chaos-XXXXXX)
served="$scratch/served"
state="$scratch/server"
failed=0
cleanup() {
  bash "$root/scripts/content-server.sh" stop --state "$state" >/dev/null 2>&1 || true
  if [ "$keep" = 1 ] || [ "$failed" = 1 ]; then echo "chaos: scratch folder kept: $scratch"
  else rm -rf "$scratch"; fi
}
trap cleanup EXIT
fail() { failed=1; echo "chaos: FAILED: $*" >&2; exit 1; }

bash scripts/demo-game.sh "$scratch/versions" >/dev/null
"$publish" release --game "$scratch/versions/1_0_1" --version 1_0_1 --out "$served/game/1_0_1" \
  >/dev/null 2>&1
"$publish" release --game "$scratch/versions/1_0_2" --version 1_0_2 \
  --previous "$scratch/versions/1_0_1:1_0_1" --out "$served/game/1_0_2" >/dev/null 2>&1
"$publish" release --game "$scratch/versions/1_0_3" --version 1_0_3 \
  --previous "$scratch/versions/1_0_2:1_0_2" --out "$served/game/1_0_3" >/dev/null 2>&1
echo '{}' > "$scratch/gate.json"
endpoints=$(bash scripts/content-server.sh start --root "$served" --gate "$scratch/gate.json" \
  --state "$state")
eval "$endpoints"
access_log="$state/logs/access.log"

# A launcher folder of its own for each player: the calibration player is never interrupted.
make_player() {  # make_player DIR
  mkdir -p "$1/save"
  cp "$launcher_bin" "$1/launcher"
  printf '{\n\t"GateURLs" : [ "%s" ],\n\t"CaFile" : "%s"\n}\n' "$HTTPS_URL" "$CA_FILE" \
    > "$1/save/setting.json"
}
make_player "$scratch/calm"
make_player "$scratch/player"

# The series, in a cycle: a new install of 1_0_1, the patch update to 1_0_2, the one to 1_0_3.
versions=(1_0_1 1_0_2 1_0_3)
set_gate() {  # set_gate VERSION
  "$publish" gate --dlc "${HTTPS_URL}game/$1/" --launcher-dlc "${HTTPS_URL}launcher/" \
    --patch-option 2 --out "$scratch/gate.json" >/dev/null
}
run_launcher() {  # run_launcher PLAYER-DIR GAME-DIR LOG: in the background; sets $pid
  "$1/launcher" headless --game-path "$2" --no-launcher-update --limit "$limit" > "$3" 2>&1 &
  pid=$!
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
log_lines() { wc -l < "$access_log"; }
# Bytes of content (files and patches, not the gate or the manifests) the server sent after
# line N of its access log.
content_bytes_since() {  # content_bytes_since N
  sleep 0.3  # nginx logs a request when its connection is done with it
  tail -n +"$(($1 + 1))" "$access_log" |
    awk '/(version_map\.txt|patch_list\.txt|\/get\/urls) [0-9]+ range=/ { next }
         match($0, / bytes=[0-9]+ proto=/) { total += substr($0, RSTART + 7, RLENGTH - 14) }
         END { print total + 0 }'
}
# What a game folder holds: every file with its digest, in a stable order.
listing() {  # listing GAME-DIR
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r md5sum)
}
# Every state file the launcher keeps (settings, resume records, the apply journal, the version
# maps) must be readable JSON, whatever moment it was killed at. Game content is not state.
check_state_files() {  # check_state_files PLAYER-DIR GAME-DIR
  local f
  while IFS= read -r -d '' f; do
    jq empty "$f" >/dev/null 2>&1 || fail "torn state file $f: $(head -c 200 "$f" | od -c | head -3)"
  done < <(
    find "$1/save" -maxdepth 1 -type f -name '*.json' -print0 2>/dev/null
    find "$1/update" -type f \( -name '*.cfg' -o -name 'apply_list.txt' \
      -o -name 'tmp_version_map.txt' \) -print0 2>/dev/null
    find "$2" -maxdepth 1 -type f -name 'version_map.txt' -print0 2>/dev/null)
}

# Calibration: each series once, uninterrupted: how long it takes, what it fetches, where it ends.
declare -A calm_ms calm_bytes
for v in "${versions[@]}"; do
  set_gate "$v"
  before=$(log_lines); start=$(now_ms)
  run_launcher "$scratch/calm" "$scratch/calm-game" "$scratch/calm.log"
  wait "$pid" || fail "the uninterrupted run to $v exited $?: $(tail -n 5 "$scratch/calm.log")"
  calm_ms[$v]=$(( $(now_ms) - start ))
  calm_bytes[$v]=$(content_bytes_since "$before")
  listing "$scratch/calm-game" > "$scratch/expected-$v.txt"
  (cd "$scratch/versions/$v" && find . -type f -print0 | sort -z | xargs -0 md5sum) |
    while read -r sum name; do
      grep -qxF "$sum  $name" "$scratch/expected-$v.txt" || fail "calibration: $name of $v differs"
    done
  printf 'calibration: to %s in %d ms, %d content bytes\n' "$v" "${calm_ms[$v]}" "${calm_bytes[$v]}"
done
# The largest file any series fetches bounds what one kill can make the launcher fetch again:
# at most the ranges in flight, one per transfer.
largest=$(find "$served/game" -type f -printf '%s\n' | sort -n | tail -n 1)
range_size=$((32 * 1024 * 1024))
per_kill_bound=$(( 5 * (largest < range_size ? largest : range_size) ))

kills=0; early=0; series=0; worst_excess=0; worst_per_kill=0; step=0
while [ "$kills" -lt "$rounds" ]; do
  v=${versions[$((step % 3))]}
  if [ "$v" = 1_0_1 ]; then rm -rf "$scratch/player-game"; fi
  set_gate "$v"
  before=$(log_lines)
  series_kills=0
  planned=$(( 1 + RANDOM % 3 ))
  for ((k = 0; k < planned && kills < rounds; k++)); do
    # A moment anywhere in a calm run, and a little after: a run that ends first must exit 0.
    delay_ms=$(( RANDOM * 32768 + RANDOM ))
    delay_ms=$(( delay_ms % (calm_ms[$v] * 6 / 5 + 1) ))
    run_launcher "$scratch/player" "$scratch/player-game" "$scratch/round.log"
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    if kill -KILL "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      kills=$((kills + 1)); series_kills=$((series_kills + 1))
    else
      rc=0; wait "$pid" || rc=$?
      [ "$rc" = 0 ] || fail "series to $v: a run exited $rc before its kill: $(tail -n 5 "$scratch/round.log")"
      early=$((early + 1))
    fi
    check_state_files "$scratch/player" "$scratch/player-game"
  done
  rc=0
  run_launcher "$scratch/player" "$scratch/player-game" "$scratch/finish.log"
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || fail "series to $v (seed $seed): the finishing run exited $rc: $(tail -n 5 "$scratch/finish.log")"
  check_state_files "$scratch/player" "$scratch/player-game"
  listing "$scratch/player-game" > "$scratch/got.txt"
  diff -u "$scratch/expected-$v.txt" "$scratch/got.txt" > "$scratch/diff.txt" ||
    fail "series to $v (seed $seed) ended elsewhere than an uninterrupted run:
$(head -n 20 "$scratch/diff.txt")"
  fetched=$(content_bytes_since "$before")
  excess=$(( fetched - calm_bytes[$v] ))
  [ "$excess" -le $(( series_kills * per_kill_bound )) ] ||
    fail "series to $v (seed $seed): $excess bytes fetched again after $series_kills kills"
  [ "$excess" -le "$worst_excess" ] || worst_excess=$excess
  if [ "$series_kills" -gt 0 ] && [ $((excess / series_kills)) -gt "$worst_per_kill" ]; then
    worst_per_kill=$((excess / series_kills))
  fi
  series=$((series + 1)); step=$((step + 1))
done

echo "chaos: seed $seed: $kills kills in $series series (and $early runs that ended before" \
  "their kill), 0 corrupt installs, 0 torn state files"
echo "chaos: fetched again: worst series $worst_excess bytes, worst per kill $worst_per_kill bytes" \
  "(bound per kill $per_kill_bound)"
