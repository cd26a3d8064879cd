#!/usr/bin/env bash
# Runs one benchmark side by side with its reference tools; ends with a "RESULT key=value" line.
#   scripts/bench.sh hash
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:-}
[ -n "$name" ] || { echo "usage: scripts/bench.sh NAME (download, durability, hash, install, patch, publish, signature, update, window)" >&2; exit 2; }
[ -f "bench/$name.sh" ] || { echo "bench.sh: no benchmark '$name'" >&2; exit 2; }
bash scripts/setup.sh >/dev/null
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVH_BUILD_TESTS=OFF -DVH_WERROR=ON >/dev/null
# Only what the benchmarks run: the windows and the tests take long to build and measure nothing.
cmake --build build-bench -j "$(nproc)" --target launcher launcher-publish download_files \
  hash_folder make_patch_pair patch_convert verify_map >/dev/null
BUILD=$(pwd)/build-bench exec bash "bench/$name.sh"
