#!/bin/sh
# One X server for a run of the window tests: Xvfb on a free display number, no TCP.
#   scripts/ui-display.sh start FILE   starts it and writes "DISPLAY PID" into FILE
#   scripts/ui-display.sh stop FILE    stops the server FILE names and removes FILE
# CTest runs both around the `ui` label (the ui_display fixture); a test reads FILE and uses
# the display it names, or draws offscreen when there is none.
set -eu
action=${1:-}
file=${2:-}
if [ -z "$action" ] || [ -z "$file" ]; then
  echo "usage: $0 start|stop FILE" >&2
  exit 2
fi

stop() {
  [ -f "$file" ] || return 0
  pid=$(cut -d' ' -f2 "$file")
  # Only the server this file started, and only while it is an Xvfb.
  if [ -n "$pid" ] && [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = Xvfb ]; then
    kill "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

case "$action" in
  start)
    stop  # a server left by an interrupted run
    command -v Xvfb >/dev/null || { echo "no Xvfb: window tests draw offscreen" >&2; exit 0; }
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/vh-xvfb.XXXXXX")
    mkfifo "$fifo"
    # Xvfb picks a free display number and writes it to descriptor 3. Without -noreset it resets
    # whenever its last client leaves and refuses the next test that connects meanwhile.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    pid=$!
    number=$(timeout 30 head -n 1 "$fifo" || true)
    rm -f "$fifo"
    if [ -z "$number" ]; then
      kill "$pid" 2>/dev/null || true
      echo "Xvfb did not start" >&2
      exit 1
    fi
    echo ":$number $pid" >"$file"
    echo "Xvfb on :$number (pid $pid)"
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop FILE" >&2; exit 2 ;;
esac
