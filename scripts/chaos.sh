#!/usr/bin/env bash
# Crash rounds: kills the headless launcher with SIGKILL at random moments of an install and of
# patch updates (gate, manifests, downloads, patching, the apply, the version-map promotion), of a
# pre-download of the next version, and of the launcher's own update (its download, its apply,
# and the self-updater's copy, which is killed too), again and again, and after each series lets
# the run finish. Every series must end exactly where an uninterrupted run ends: the same files
# with the same digests, every release file byte-identical, every state file readable, the
# launcher starting and exiting 0, and the bytes fetched again within what range resume allows.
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
# The self-updater installs the launcher's fonts for the user: into the scratch folder.
export XDG_DATA_HOME="$scratch/xdg-data" XDG_CONFIG_HOME="$scratch/xdg-config"
# The self-updater waits this long for the launcher that started it to end.
export VARNHOLT_REPLACE_WAIT_MS=300

# The launcher's own next version: the executable with other bytes at its end (it still runs), a
# browser-runtime file and a font, which all wait for the self-updater.
mkdir -p "$scratch/package/cef"
{ cat "$launcher_bin"; printf '\n# chaos 1.0.1\n'; } > "$scratch/package/launcher"
chmod 755 "$scratch/package/launcher"
head -c $((3 * 1024 * 1024)) /dev/urandom > "$scratch/package/cef/runtime.pak"
head -c $((64 * 1024)) /dev/urandom > "$scratch/package/LomaN.ttf"
"$publish" launcher-release --dir "$scratch/package" --version 1.0.1 --out "$served/launcher" \
  >/dev/null 2>&1

# The series, in a cycle: a new install of 1_0_1, the patch update to 1_0_2, the one to 1_0_3.
versions=(1_0_1 1_0_2 1_0_3)
set_gate() {  # set_gate VERSION [PRE-DOWNLOAD-VERSION]
  local pre=()
  [ -z "${2:-}" ] || pre=(--predlc "${HTTPS_URL}game/$2/")
  "$publish" gate --dlc "${HTTPS_URL}game/$1/" --launcher-dlc "${HTTPS_URL}launcher/" \
    "${pre[@]}" --patch-option 2 --out "$scratch/gate.json" >/dev/null
}
# How a series runs the launcher: a game run (install or update), the game run followed by a
# pre-download of the next version, or the launcher's own update before the game run.
mode=game
run_launcher() {  # run_launcher PLAYER-DIR GAME-DIR LOG: in the background; sets $pid
  local how=(--no-launcher-update --limit "$limit")
  case "$mode" in
    predownload) how=(--no-launcher-update --predownload --predownload-limit "$limit") ;;
    self) how=(--limit "$limit") ;;
  esac
  "$1/launcher" headless --game-path "$2" "${how[@]}" > "$3" 2>&1 &
  pid=$!
}
# The self-updater's copy of a player, while it runs (the launcher starts it at its exit).
updater_pids() {  # updater_pids PLAYER-DIR
  pgrep -f "^$1/launcher_temp\.[0-9a-f]* replace" || true
}
wait_for_updater() {  # wait_for_updater PLAYER-DIR: until it has finished, at most a minute
  local tries=0
  while [ -n "$(updater_pids "$1")" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 600 ] || fail "the self-updater of $1 did not finish: $(updater_pids "$1")"
    sleep 0.1
  done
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
      -o -name 'tmp_version_map.txt' -o -name '*predownload_version_map.txt' \
      -o -name 'cef_update.txt' -o -name 'font_update.txt' \) -print0 2>/dev/null
    find "$1" -maxdepth 1 -type f -name '*version_map.txt' -print0 2>/dev/null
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
# The installed 1_0_2 from which every pre-download and self-update series starts.
set_gate 1_0_2
run_launcher "$scratch/calm" "$scratch/game-1_0_2" "$scratch/calm.log"
wait "$pid" || fail "installing 1_0_2 for the pre-download series exited $?"

# A pre-download series: from 1_0_2 with an empty update folder, the pre-download of 1_0_3, then
# the update to 1_0_3, which must take everything from the pre-download.
reset_pre_player() {  # reset_pre_player PLAYER-DIR GAME-DIR
  rm -rf "$1/update" "$2"
  cp -a "$scratch/game-1_0_2" "$2"
}
# Every pre-downloaded file is named by its digest: a file that is not what its name says is
# corrupt, and a finished pre-download keeps no temporary map.
check_predownload() {  # check_predownload PLAYER-DIR
  local folder="$1/update/predownload/1_0_3" f
  [ -f "$folder/predownload_version_map.txt" ] || fail "the pre-download in $1 did not finish"
  [ ! -e "$folder/tmp_predownload_version_map.txt" ] || fail "a finished pre-download kept its temporary map"
  for f in "$folder"/*; do
    case "$(basename "$f")" in
      *.cfg|*version_map.txt) continue ;;
    esac
    [ "$(md5sum < "$f" | cut -d' ' -f1)" = "$(basename "$f")" ] || fail "torn pre-downloaded file $f"
  done
}
declare -A pre_calm
mode=predownload
reset_pre_player "$scratch/calm" "$scratch/calm-pre-game"
set_gate 1_0_2 1_0_3
before=$(log_lines); start=$(now_ms)
run_launcher "$scratch/calm" "$scratch/calm-pre-game" "$scratch/calm.log"
wait "$pid" || fail "the uninterrupted pre-download exited $?: $(tail -n 5 "$scratch/calm.log")"
pre_calm[ms]=$(( $(now_ms) - start ))
pre_calm[bytes]=$(content_bytes_since "$before")
check_predownload "$scratch/calm"
mode=game; set_gate 1_0_3
before=$(log_lines)
run_launcher "$scratch/calm" "$scratch/calm-pre-game" "$scratch/calm.log"
wait "$pid" || fail "the update after the pre-download exited $?"
pre_calm[after]=$(content_bytes_since "$before")
# Files a release dropped stay in a folder that once had them, so this series ends in a listing
# of its own: every file of the release, byte-identical.
listing "$scratch/calm-pre-game" > "$scratch/expected-predownload.txt"
(cd "$scratch/versions/1_0_3" && find . -type f -print0 | sort -z | xargs -0 md5sum) |
  while read -r sum name; do
    grep -qxF "$sum  $name" "$scratch/expected-predownload.txt" ||
      fail "calibration: $name of 1_0_3 differs after the pre-download"
  done
listing "$scratch/game-1_0_2" > "$scratch/expected-self.txt"
printf 'calibration: pre-download of 1_0_3 in %d ms, %d content bytes; the update after it %d\n' \
  "${pre_calm[ms]}" "${pre_calm[bytes]}" "${pre_calm[after]}"

# A self-update series: a launcher folder of version 1.0.0 (the game already at 1_0_2) updates
# itself to 1.0.1; its executable, runtime file and font are placed by the self-updater.
reset_self_player() {  # reset_self_player PLAYER-DIR GAME-DIR
  rm -rf "$1" "$2"
  make_player "$1"
  "$1/launcher" make_version 1.0.0 >/dev/null 2>&1 || fail "make_version failed in $1"
  cp -a "$scratch/game-1_0_2" "$2"
}
check_self_update() {  # check_self_update PLAYER-DIR GAME-DIR
  local name
  for name in launcher cef/runtime.pak LomaN.ttf; do
    cmp -s "$scratch/package/$name" "$1/$name" || fail "after the self-update $1/$name is not the new one"
  done
  if [ -e "$1/update/cef_update.txt" ] || [ -e "$1/update/font_update.txt" ]; then
    fail "the self-updater's lists remain in $1/update"
  fi
  # The new launcher starts, and finds nothing to do.
  local rc=0
  "$1/launcher" headless --game-path "$2" --no-launcher-update > "$scratch/started.log" 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "the self-updated launcher exited $rc: $(tail -n 5 "$scratch/started.log")"
}
declare -A self_calm
mode=self
reset_self_player "$scratch/calm-self" "$scratch/calm-self-game"
set_gate 1_0_2
before=$(log_lines); start=$(now_ms)
run_launcher "$scratch/calm-self" "$scratch/calm-self-game" "$scratch/calm.log"
wait "$pid" || fail "the uninterrupted self-update exited $?: $(tail -n 5 "$scratch/calm.log")"
wait_for_updater "$scratch/calm-self"
self_calm[ms]=$(( $(now_ms) - start ))
self_calm[bytes]=$(content_bytes_since "$before")
check_self_update "$scratch/calm-self" "$scratch/calm-self-game"
printf 'calibration: self-update to 1.0.1 in %d ms, %d content bytes\n' "${self_calm[ms]}" \
  "${self_calm[bytes]}"
mode=game

# The largest file any series fetches bounds what one kill can make the launcher fetch again:
# at most the ranges in flight, one per transfer.
largest=$(find "$served/game" "$served/launcher" -type f -printf '%s\n' | sort -n | tail -n 1)
range_size=$((32 * 1024 * 1024))
per_kill_bound=$(( 5 * (largest < range_size ? largest : range_size) ))

# The series in a cycle: the three game series, a pre-download, a self-update.
kinds=(1_0_1 1_0_2 1_0_3 predownload self)
declare -A kills_of
kills=0; early=0; series=0; worst_excess=0; worst_per_kill=0; step=0
while [ "$kills" -lt "$rounds" ]; do
  kind=${kinds[$((step % ${#kinds[@]}))]}
  player="$scratch/player"; game="$scratch/player-game"; v=$kind
  case "$kind" in
    predownload)
      mode=predownload; player="$scratch/pre"; game="$scratch/pre-game"; v=predownload
      [ -d "$player" ] || make_player "$player"
      reset_pre_player "$player" "$game"
      set_gate 1_0_2 1_0_3
      calm_time=${pre_calm[ms]}; calm_fetch=${pre_calm[bytes]} ;;
    self)
      mode=self; player="$scratch/self"; game="$scratch/self-game"; v=self
      reset_self_player "$player" "$game"
      set_gate 1_0_2
      calm_time=${self_calm[ms]}; calm_fetch=${self_calm[bytes]} ;;
    *)
      mode=game
      if [ "$v" = 1_0_1 ]; then rm -rf "$game"; fi
      set_gate "$v"
      calm_time=${calm_ms[$v]}; calm_fetch=${calm_bytes[$v]} ;;
  esac
  before=$(log_lines)
  series_kills=0
  planned=$(( 1 + RANDOM % 3 ))
  for ((k = 0; k < planned && kills < rounds; k++)); do
    # A moment anywhere in a calm run, and a little after: a run that ends first must exit 0.
    delay_ms=$(( RANDOM * 32768 + RANDOM ))
    delay_ms=$(( delay_ms % (calm_time * 6 / 5 + 1) ))
    run_launcher "$player" "$game" "$scratch/round.log"
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    if kill -KILL "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      kills=$((kills + 1)); series_kills=$((series_kills + 1))
      kills_of[$kind]=$(( ${kills_of[$kind]:-0} + 1 ))
    else
      rc=0; wait "$pid" || rc=$?
      [ "$rc" = 0 ] || fail "$kind series: a run exited $rc before its kill: $(tail -n 5 "$scratch/round.log")"
      # The launcher has handed over to its self-updater: the kill lands in the copy.
      read -ra updaters <<< "$(updater_pids "$player" | tr '\n' ' ')"
      if [ "$kind" = self ] && [ "${#updaters[@]}" -gt 0 ] && kill -KILL "${updaters[@]}" 2>/dev/null; then
        kills=$((kills + 1)); series_kills=$((series_kills + 1))
        kills_of[self-updater]=$(( ${kills_of[self-updater]:-0} + 1 ))
        while [ -n "$(updater_pids "$player")" ]; do sleep 0.05; done
      else
        early=$((early + 1))
      fi
    fi
    [ "$kind" != self ] || [ -z "$(updater_pids "$player")" ] || wait_for_updater "$player"
    check_state_files "$player" "$game"
  done
  rc=0
  run_launcher "$player" "$game" "$scratch/finish.log"
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || fail "$kind series (seed $seed): the finishing run exited $rc: $(tail -n 5 "$scratch/finish.log")"
  case "$kind" in
    predownload)
      check_state_files "$player" "$game"
      check_predownload "$player"
      fetched=$(content_bytes_since "$before")
      # The update takes every file from the pre-download.
      mode=game; set_gate 1_0_3
      after=$(log_lines); rc=0
      run_launcher "$player" "$game" "$scratch/finish.log"
      wait "$pid" || rc=$?
      [ "$rc" = 0 ] || fail "predownload series (seed $seed): the update after it exited $rc"
      [ "$(content_bytes_since "$after")" -le "${pre_calm[after]}" ] ||
        fail "predownload series (seed $seed): the update fetched what the pre-download held" ;;
    self)
      wait_for_updater "$player"
      check_state_files "$player" "$game"
      fetched=$(content_bytes_since "$before")
      check_self_update "$player" "$game" ;;
    *)
      check_state_files "$player" "$game"
      fetched=$(content_bytes_since "$before") ;;
  esac
  listing "$game" > "$scratch/got.txt"
  diff -u "$scratch/expected-$v.txt" "$scratch/got.txt" > "$scratch/diff.txt" ||
    fail "$kind series (seed $seed) ended elsewhere than an uninterrupted run:
$(head -n 20 "$scratch/diff.txt")"
  excess=$(( fetched - calm_fetch ))
  [ "$excess" -le $(( series_kills * per_kill_bound )) ] ||
    fail "$kind series (seed $seed): $excess bytes fetched again after $series_kills kills"
  [ "$excess" -le "$worst_excess" ] || worst_excess=$excess
  if [ "$series_kills" -gt 0 ] && [ $((excess / series_kills)) -gt "$worst_per_kill" ]; then
    worst_per_kill=$((excess / series_kills))
  fi
  series=$((series + 1)); step=$((step + 1))
  echo "chaos: series $series ($kind) ended well; $kills kills so far, worst re-fetch $worst_excess bytes"
done

echo "chaos: seed $seed: $kills kills in $series series (and $early runs that ended before" \
  "their kill), 0 corrupt installs, 0 torn state files"
by_kind=""
for kind in "${kinds[@]}" self-updater; do by_kind+=" $kind ${kills_of[$kind]:-0},"; done
echo "chaos: kills by series:${by_kind%,}"
echo "chaos: fetched again: worst series $worst_excess bytes, worst per kill $worst_per_kill bytes" \
  "(bound per kill $per_kill_bound)"
