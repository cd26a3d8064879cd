#!/usr/bin/env bash
# The one test command: installs what is missing, builds with warnings as errors, runs every
# test label, then the sanitizer builds and the fuzz targets with short budgets.
#   scripts/test.sh            everything (what CI runs)
#   scripts/test.sh --fast     only the normal build and its tests
#   scripts/test.sh --asan     only the ASan+UBSan build and its tests
#   scripts/test.sh --tsan     only the ThreadSanitizer build and the thread tests
# Extra arguments after "--" go to ctest (for example: -- -R Md5).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

stages=(normal asan tsan fuzz)
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --fast) stages=(normal) ;;
    --asan) stages=(asan) ;;
    --tsan) stages=(tsan) ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "usage: scripts/test.sh [--fast|--asan|--tsan] [-- ctest args]" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/setup.sh
jobs=$(nproc)

build() {  # build DIR cmake-options...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DVH_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

status=0
for stage in "${stages[@]}"; do
  case "$stage" in
    normal)
      echo "== build and test (all labels)"
      build build
      (cd build && ctest -j "$jobs" --output-on-failure "${ctest_args[@]}") || status=1
      ;;
    asan)
      echo "== ASan+UBSan build and test"
      build build-asan -DVH_SANITIZE=ON -DVH_BUILD_BENCH=OFF
      (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest -j "$jobs" --output-on-failure -LE nosan "${ctest_args[@]}") || status=1
      ;;
    tsan)
      echo "== ThreadSanitizer build, thread tests"
      build build-tsan -DVH_TSAN=ON -DVH_BUILD_BENCH=OFF
      (cd build-tsan && TSAN_OPTIONS=halt_on_error=1 \
        ctest -j "$jobs" --output-on-failure -L threads "${ctest_args[@]}") || {
          # ctest fails when no test carries the label yet; that is not an error.
          if (cd build-tsan && ctest -N -L threads | grep -q 'Total Tests: 0'); then
            echo "(no thread tests yet)"
          else
            status=1
          fi
        }
      ;;
    fuzz)
      if [ -x scripts/fuzz.sh ]; then
        echo "== fuzz targets (short budget)"
        scripts/fuzz.sh --budget "${FUZZ_BUDGET:-20}" || status=1
      fi
      ;;
  esac
done

if [ "$status" -ne 0 ]; then
  echo "scripts/test.sh: FAILED" >&2
fi
exit "$status"
