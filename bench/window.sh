#!/usr/bin/env bash
# The windowed launcher under Xvfb: time from exec until its main window is mapped and viewable,
# and until its first picture is on the screen (the launcher writes that moment into the file
# VH_FIRST_PAINT_FILE names), and resident memory at rest 5 s later (the launcher and every
# process it started), without the news view and with it (about:blank). Each figure is the best
# of REPS runs (default 3), each run in a fresh launcher folder (a first start: the package is
# unpacked into its cache) and, with WARM=1, the second start in the same folder as well.
# Goal: first paint <= 0.5 s, <= 120 MB at rest without the web view.
set -euo pipefail
: "${BUILD:?set BUILD to the build folder}"
reps=${REPS:-3}
work=$(mktemp -d)
# Xvfb picks a free display and names it once it accepts clients.
Xvfb -displayfd 1 -screen 0 1600x900x24 -nolisten tcp >"$work/display" 2>/dev/null &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
until [ -s "$work/display" ]; do
  kill -0 "$xvfb" 2>/dev/null || { echo "window.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

tree_rss_kb() {  # the process and its descendants
  local total=0 pid
  for pid in $1 $(pgrep -P "$1" || true); do
    total=$((total + $(awk '/VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)))
    for child in $(pgrep -P "$pid" || true); do
      [ "$pid" = "$1" ] && continue
      total=$((total + $(awk '/VmRSS/ {print $2}' "/proc/$child/status" 2>/dev/null || echo 0)))
    done
  done
  echo "$total"
}

ended() {  # ended FOLDER WHEN: a launcher that gave up is reported with its last words
  echo "window.sh: the launcher ended $2:" >&2
  tail -n 5 "$1/output.txt" >&2
  exit 1
}

start_once() {  # start_once FOLDER -> "seconds_to_window seconds_to_paint rss_mb"
  local folder=$1 start end pid painted
  rm -f "$folder/painted"
  start=$(date +%s.%N)
  VH_FIRST_PAINT_FILE="$folder/painted" "$folder/launcher" >"$folder/output.txt" 2>&1 &
  pid=$!
  until xwininfo -name Launcher 2>/dev/null | grep -q IsViewable; do
    kill -0 "$pid" 2>/dev/null || { ended "$folder" "before its window showed"; }
    sleep 0.005
  done
  end=$(date +%s.%N)
  until [ -s "$folder/painted" ]; do
    kill -0 "$pid" 2>/dev/null || { ended "$folder" "before its first picture"; }
    sleep 0.005
  done
  painted=$(cat "$folder/painted")
  sleep 5
  local rss
  rss=$(tree_rss_kb "$pid")
  kill -TERM "$pid"; wait "$pid" || true
  printf '%.3f %.3f %d\n' "$(echo "$end - $start" | bc -l)" "$(echo "$painted - $start" | bc -l)" \
    "$((rss / 1024))"
}

run_once() {  # run_once SETTINGS_JSON -> one start_once line for a first start (and a second)
  local folder="$work/l$RANDOM"
  mkdir -p "$folder/save"
  cp "$BUILD/shell/launcher" "$folder/launcher"
  # The browser module, loaded only when a page is shown.
  mkdir -p "$folder/cef"
  cp "$BUILD/shell/cef/browser_view.so" "$folder/cef/"
  printf '%s' "$1" > "$folder/save/setting.json"
  start_once "$folder"
  if [ "${WARM:-0}" = 1 ]; then start_once "$folder"; fi
}

report() {  # report LABEL SETTINGS
  local best_w="" best_p="" best_m="" all=""
  for _ in $(seq "$reps"); do
    while read -r w p m; do
      all="$all ${p}s/${m}MB"
      if [ -z "$best_w" ] || [ "$(echo "$w < $best_w" | bc -l)" = 1 ]; then best_w=$w; fi
      if [ -z "$best_p" ] || [ "$(echo "$p < $best_p" | bc -l)" = 1 ]; then best_p=$p; fi
      if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
    done < <(run_once "$2")
  done
  echo "$1: window mapped after ${best_w}s, first paint after ${best_p}s, ${best_m} MB at rest (runs:$all)"
  echo "RESULT ${1}_first_window_s=$best_w ${1}_first_paint_s=$best_p ${1}_rss_mb=$best_m"
}

report no_webview '{"GateURLs": ["http://127.0.0.1:1/"]}'
report webview '{"GateURLs": ["http://127.0.0.1:1/"], "ActivityURL": "about:blank"}'
echo "goal: first paint <= 0.5 s, no_webview rss <= 120 MB"
