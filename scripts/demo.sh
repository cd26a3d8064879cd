#!/usr/bin/env bash
# The main demonstration: sets up, builds, and shows the launcher at work in a scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target launcher

scratch=$(mktemp -d /tmp/varnholt-demo-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
echo "== a launcher folder in $scratch"
cp build/app/launcher "$scratch/launcher"
mkdir -p "$scratch/cef/locales"
head -c 300000 /dev/urandom > "$scratch/resources.zip"
head -c 120000 /dev/urandom > "$scratch/LomaN.ttf"
head -c 2000000 /dev/urandom > "$scratch/cef/libcef.so"
echo "en" > "$scratch/cef/locales/en.pak"
ls -l "$scratch" "$scratch/cef"

echo "== launcher make_version 1_0_1 (run from another folder: it writes beside itself)"
(cd / && "$scratch/launcher" make_version 1_0_1)
cat "$scratch/launcher_version_map.txt"; echo

echo "== checking the manifest against md5sum"
(cd "$scratch" && for f in launcher resources.zip LomaN.ttf cef/libcef.so cef/locales/en.pak; do
   sum=$(md5sum "$f" | cut -d' ' -f1)
   grep -q "$sum" launcher_version_map.txt && echo "ok  $f $sum" || { echo "MISMATCH $f"; exit 1; }
 done)
