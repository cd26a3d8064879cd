#!/usr/bin/env bash
# A local content service: one nginx instance on loopback serving a content root like a CDN
# (static files, byte ranges) and the gate document at get/urls (the query is ignored), over
# plain HTTP on one port and HTTPS with HTTP/2 on another, with a throwaway CA.
#
#   scripts/content-server.sh start --root DIR --gate FILE --state DIR
#                                   [--http-port N] [--https-port N] [--workers N]
#   scripts/content-server.sh stop --state DIR
#   scripts/content-server.sh status --state DIR
#
# start prints three shell assignments (also kept in STATE/endpoints.sh):
#   HTTP_URL=http://127.0.0.1:PORT/  HTTPS_URL=https://127.0.0.1:PORT/  CA_FILE=STATE/tls/ca.pem
# Without a port option a free one is chosen. The instance keeps its configuration, pid file,
# temporary files, logs and certificates in STATE. stop ends exactly the instance of STATE
# (its master and workers) and nothing else; it succeeds when that instance is not running.
# Exit status: 0 done, 1 failure, 2 usage.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage:" >&2
  sed -n '6,9p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
fail() { echo "content-server: $*" >&2; exit 1; }

[ $# -ge 1 ] || usage
action=$1; shift
root=""; gate=""; state=""; http_port=""; https_port=""; workers=1
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --root) root=$2 ;;
    --gate) gate=$2 ;;
    --state) state=$2 ;;
    --http-port) http_port=$2 ;;
    --https-port) https_port=$2 ;;
    --workers) workers=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$state" ] || usage

# The state folder, made absolute: nginx resolves every path in its configuration by it.
mkdir -p "$state"
state=$(cd "$state" && pwd)
conf="$state/nginx.conf"
pidfile="$state/nginx.pid"

# The state letter of /proc/PID/stat ("R", "S", "Z", ...); empty when there is no such process.
# The command name may hold blanks and ")", so everything up to the last ") " is cut.
proc_fields() {
  local line
  { read -r line < "/proc/$1/stat"; } 2>/dev/null || return 0
  echo "${line##*) }"
}

# True while PID is a live (not zombie) process.
alive() {
  local fields
  fields=$(proc_fields "$1")
  [ -n "$fields" ] && [ "${fields%% *}" != Z ]
}

# The master pid of this state's nginx, or nothing. A pid file whose process is gone or is not
# an nginx master started with this very configuration is stale: the number may belong to
# anything by now.
instance_pid() {
  [ -s "$pidfile" ] || return 0
  local pid
  pid=$(tr -dc '0-9' < "$pidfile")
  [ -n "$pid" ] && alive "$pid" || return 0
  local cmdline
  cmdline=$(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null) || return 0
  case "$cmdline" in
    "nginx: master process "*"$conf"*) echo "$pid" ;;
  esac
}

children_of() {
  local parent=$1 stat pid fields
  for stat in /proc/[0-9]*/stat; do
    pid=${stat//[^0-9]/}
    fields=$(proc_fields "$pid")
    fields=${fields#* }  # drop the state; the parent pid comes next
    [ "${fields%% *}" = "$parent" ] && echo "$pid"
  done
  return 0
}

# Waits up to ~15 s for every listed pid to end; true when they all did.
wait_gone() {
  local tries=150 pid any
  while [ $tries -gt 0 ]; do
    any=""
    for pid in "$@"; do alive "$pid" && any=1; done
    [ -z "$any" ] && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

plain_path() {  # nginx's configuration takes these paths unquoted
  case "$1" in
    *[[:space:]\;\#\{\}\"\']*) fail "paths with blanks, quotes or ;#{} cannot be served: $1" ;;
  esac
}

random_port() { echo $((20000 + RANDOM % 40000)); }

start() {
  if [ -z "$root" ] || [ -z "$gate" ]; then usage; fi
  [ -d "$root" ] || fail "$root: no such folder"
  [ -f "$gate" ] || fail "$gate: no such file"
  root=$(cd "$root" && pwd)
  gate="$(cd "$(dirname "$gate")" && pwd)/$(basename "$gate")"
  plain_path "$root"; plain_path "$gate"; plain_path "$state"
  for number in "$http_port" "$https_port" "$workers"; do
    [ -z "$number" ] || [[ $number =~ ^[1-9][0-9]{0,4}$ ]] || usage
  done
  [ -z "$(instance_pid)" ] || fail "already running from $state (pid $(instance_pid))"
  rm -f "$pidfile"

  local attempts=1
  [ -z "$http_port" ] || [ -z "$https_port" ] && attempts=20
  local http https
  for _ in $(seq "$attempts"); do
    http=${http_port:-$(random_port)}
    https=${https_port:-$(random_port)}
    [ "$http" != "$https" ] || continue
    bash "$here/nginx/render.sh" "$state" "$root" "$gate" "$http" "$https" "$workers"
    : > "$state/logs/start.log"
    if nginx -p "$state" -c "$conf" -e "$state/logs/error.log" 2>"$state/logs/start.log"; then
      break
    fi
    # A port taken by someone else: try others when the ports were ours to choose.
    grep -q "Address already in use" "$state/logs/start.log" || {
      cat "$state/logs/start.log" >&2
      fail "nginx did not start"
    }
    http=""
  done
  [ -n "$http" ] || fail "the ports are in use (${http_port:-random} and ${https_port:-random})"

  # nginx returns once it has bound its ports and forked; wait for the daemon's pid file.
  local tries=100
  while [ -z "$(instance_pid)" ] && [ $tries -gt 0 ]; do sleep 0.1; tries=$((tries - 1)); done
  [ -n "$(instance_pid)" ] || fail "nginx started but wrote no pid file (see $state/logs)"

  {
    printf 'HTTP_URL=%q\n' "http://127.0.0.1:$http/"
    printf 'HTTPS_URL=%q\n' "https://127.0.0.1:$https/"
    printf 'CA_FILE=%q\n' "$state/tls/ca.pem"
  } > "$state/endpoints.sh"
  cat "$state/endpoints.sh"
}

stop() {
  local pid
  pid=$(instance_pid)
  if [ -z "$pid" ]; then
    rm -f "$pidfile"
    echo "content-server: not running ($state)" >&2
    return 0
  fi
  local workers_pids
  workers_pids=$(children_of "$pid")
  # TERM is nginx's fast shutdown: open keep-alive connections do not hold it up.
  kill -TERM "$pid" 2>/dev/null || true
  # shellcheck disable=SC2086
  if ! wait_gone "$pid" $workers_pids; then
    kill -KILL "$pid" $workers_pids 2>/dev/null || true
    wait_gone "$pid" $workers_pids || fail "nginx (pid $pid) did not end"
  fi
  rm -f "$pidfile"
}

status() {
  local pid
  pid=$(instance_pid)
  [ -n "$pid" ] || { echo "not running"; exit 1; }
  echo "running (pid $pid)"
  [ -f "$state/endpoints.sh" ] && cat "$state/endpoints.sh"
  return 0
}

case "$action" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *) usage ;;
esac
