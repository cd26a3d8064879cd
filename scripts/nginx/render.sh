#!/usr/bin/env bash
# render.sh PREFIX ROOT GATE_FILE HTTP_PORT HTTPS_PORT [WORKERS]
# Writes PREFIX/nginx.conf from the template, creates the instance's folders and its throwaway
# certificates (PREFIX/tls/ca.pem is the CA clients must trust).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=${1:?prefix}; root=${2:?root}; gate=${3:?gate file}; http=${4:?http port}; https=${5:?https port}
workers=${6:-1}
mkdir -p "$prefix/logs" "$prefix/tmp"
bash "$here/make-ca.sh" "$prefix/tls"
user=$(id -un); group=$(id -gn)
sed -e "s#@PREFIX@#$prefix#g" -e "s#@ROOT@#$root#g" -e "s#@GATE_FILE@#$gate#g" \
    -e "s#@HTTP_PORT@#$http#g" -e "s#@HTTPS_PORT@#$https#g" -e "s#@WORKERS@#$workers#g" \
    -e "s#@CERT@#$prefix/tls/server.pem#g" -e "s#@KEY@#$prefix/tls/server.key#g" \
    -e "s#@USER@#$user#g" -e "s#@GROUP@#$group#g" \
    "$here/nginx.conf.template" > "$prefix/nginx.conf"
