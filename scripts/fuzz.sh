#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) in build-fuzz and runs each for a short
# budget. Seeds: patches our generator makes for small pairs (fuzz/make_seeds.cpp) and the kept
# inputs in fuzz/corpus/<target>/ (small valid examples and regressions); what a run learns stays
# in build-fuzz/corpus/.
#   scripts/fuzz.sh [--budget SECONDS] [TARGET...]    seconds per target, default 60; every
#                                                     target unless some are named
# Exit status: 0 clean, 1 a target crashed (its input is in build-fuzz/crashes/<target>/),
# 2 usage. A crash found should be copied to fuzz/corpus/<target>/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

budget=60
chosen=()
while [ $# -gt 0 ]; do
  case "$1" in
    --budget) budget=${2:?}; shift ;;
    -*) echo "usage: scripts/fuzz.sh [--budget SECONDS] [TARGET...]" >&2; exit 2 ;;
    *) chosen+=("$1") ;;
  esac
  shift
done

bash scripts/setup.sh >/dev/null
build=$root/build-fuzz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVH_FUZZ=ON -DVH_WERROR=ON -DVH_BUILD_TESTS=OFF -DVH_BUILD_BENCH=OFF >/dev/null
targets=(patch_container_fuzzer patch_apply_fuzzer patch_generator_fuzzer
  manifest_fuzzer gate_answer_fuzzer resume_record_fuzzer apply_list_fuzzer
  self_update_lists_fuzzer settings_files_fuzzer string_table_fuzzer bridge_frames_fuzzer
  command_line_fuzzer channel_config_fuzzer release_signature_fuzzer)
if [ "${#chosen[@]}" -gt 0 ]; then
  targets=("${chosen[@]}")
fi
cmake --build "$build" -j "$(nproc)" --target make_seeds "${targets[@]}"

rm -rf "$build/seeds"
"$build/fuzz/make_seeds" "$build/seeds"

status=0
for target in "${targets[@]}"; do
  echo "== $target (${budget}s)"
  corpus=$build/corpus/$target
  crashes=$build/crashes/$target
  mkdir -p "$corpus" "$crashes"
  inputs=("$corpus")
  [ -d "$build/seeds/$target" ] && inputs+=("$build/seeds/$target")
  [ -d "fuzz/corpus/$target" ] && inputs+=("fuzz/corpus/$target")
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/fuzz/$target" -max_total_time="$budget" -max_len=4096 -timeout=30 \
      -print_final_stats=1 -artifact_prefix="$crashes/" "${inputs[@]}" \
      2> "$build/$target.log"; then
    tail -n 60 "$build/$target.log" >&2
    echo "fuzz.sh: $target failed; inputs in $crashes" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/$target.log" || true
  fi
done
exit "$status"
