#!/usr/bin/env bash
# A private wine prefix for running the Windows build, with its wine server up beforehand:
#   scripts/wine-session.sh start PREFIX   creates the prefix (Windows 10), starts its server
#   scripts/wine-session.sh stop PREFIX    ends the prefix's server and every program in it
# Callers then run programs with WINEPREFIX=PREFIX (and WINEDEBUG=-all for quiet output).
#
# Without a running server each wine program starts one and boots the prefix: about 2.7 s per
# test process instead of a few hundredths. The server is started in a session of its own with
# no terminal and its output in a file: one started by the first test of a ctest run inherits
# the pipes ctest reads and keeps them open, and the run never ends.
set -euo pipefail

usage() { echo "usage: scripts/wine-session.sh start|stop PREFIX" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
prefix=$(mkdir -p "$2" && cd "$2" && pwd)
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No downloads of wine's Mono or Gecko and no prompts for them: nothing here needs either.
export WINEDLLOVERRIDES="mscoree,mshtml="

case "$action" in
  start)
    # -p: the server stays while the prefix is in use between test processes.
    setsid wineserver -p </dev/null >"$prefix/wineserver.log" 2>&1 &
    # The prefix is created (or updated) once, then set to Windows 10: Schannel offers ALPN, and
    # with it HTTP/2, from Windows 8.1 on only.
    setsid wineboot -u </dev/null >"$prefix/wineboot.log" 2>&1
    setsid wine winecfg -v win10 </dev/null >>"$prefix/wineboot.log" 2>&1
    version=$(setsid wine cmd /c ver </dev/null 2>/dev/null | tr -d '\r' | grep -o 'Windows [0-9.]*' || true)
    echo "wine-session: prefix $prefix ready (${version:-version unknown})"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    echo "wine-session: prefix $prefix stopped"
    ;;
  *) usage ;;
esac
