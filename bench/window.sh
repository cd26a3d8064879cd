#!/usr/bin/env bash
# The windowed launcher under Xvfb: time from exec until its main window is mapped and viewable
# (the first paint follows within a frame), and resident memory at rest 5 s later (the launcher
# and every process it started), without the news view and with it (about:blank).
# Goal: first window <= 0.5 s, <= 120 MB at rest without the web view.
set -euo pipefail
: "${BUILD:?set BUILD to the build folder}"
reps=${REPS:-3}
work=$(mktemp -d)
display_number=$((90 + RANDOM % 100))
Xvfb ":$display_number" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export DISPLAY=":$display_number"
sleep 1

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

run_once() {  # run_once SETTINGS_JSON -> "seconds_to_window rss_mb"
  local folder="$work/l$RANDOM"
  mkdir -p "$folder/save"
  cp "$BUILD/shell/launcher" "$folder/launcher"
  printf '%s' "$1" > "$folder/save/setting.json"
  local start end pid
  start=$(date +%s.%N)
  "$folder/launcher" >/dev/null 2>&1 &
  pid=$!
  until xwininfo -name Launcher 2>/dev/null | grep -q IsViewable; do sleep 0.005; done
  end=$(date +%s.%N)
  sleep 5
  local rss
  rss=$(tree_rss_kb "$pid")
  kill -TERM "$pid"; wait "$pid" || true
  printf '%.3f %d\n' "$(echo "$end - $start" | bc -l)" "$((rss / 1024))"
}

report() {  # report LABEL SETTINGS
  local best_t="" best_m=""
  for _ in $(seq "$reps"); do
    read -r t m < <(run_once "$2")
    if [ -z "$best_t" ] || [ "$(echo "$t < $best_t" | bc -l)" = 1 ]; then best_t=$t; fi
    if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
  done
  echo "$1: window after ${best_t}s, ${best_m} MB at rest"
  echo "RESULT ${1}_first_window_s=$best_t ${1}_rss_mb=$best_m"
}

report no_webview '{"GateURLs": ["http://127.0.0.1:1/"]}'
report webview '{"GateURLs": ["http://127.0.0.1:1/"], "ActivityURL": "about:blank"}'
echo "goal: first window <= 0.5 s, no_webview rss <= 120 MB"
