#!/usr/bin/env bash
# The one test command: installs what is missing, runs the checks (layer rules, C++ format, shell
# scripts), builds with warnings as errors, runs every test label, then the sanitizer builds and
# the fuzz targets with short budgets.
#   scripts/test.sh            everything (what CI runs)
#   scripts/test.sh --fast     the checks, the normal build and its tests
#   scripts/test.sh --checks   only the checks
#   scripts/test.sh --asan     only the ASan+UBSan build and its tests
#   scripts/test.sh --tsan     only the ThreadSanitizer build, the thread tests and a headless update
#   scripts/test.sh --windows  only the Windows build (mingw-w64) and its tests under wine
# Extra arguments after "--" go to ctest (for example: -- -R Md5).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

stages=(checks normal asan tsan fuzz windows)
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --fast) stages=(checks normal) ;;
    --checks) stages=(checks) ;;
    --asan) stages=(asan) ;;
    --tsan) stages=(tsan) ;;
    --windows) stages=(windows) ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "usage: scripts/test.sh [--fast|--checks|--asan|--tsan|--windows] [-- ctest args]" >&2; exit 2 ;;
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
passed=0
failed=0
# run_ctest DIR ARGS...: runs ctest in DIR, echoing its output, and adds its counts to the totals.
run_ctest() {
  local dir=$1; shift
  local log
  log=$(mktemp)
  local rc=0
  (cd "$dir" && ctest "$@") 2>&1 | tee "$log" || rc=1
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    bad=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/')
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  rm -f "$log"
  return $rc
}

# present_files PATTERN...: tracked files and new ones that are not ignored, as they are on disk.
present_files() {
  local file
  git ls-files --cached --others --exclude-standard -- "$@" | while IFS= read -r file; do
    if [ -f "$file" ]; then printf '%s\n' "$file"; fi
  done
}

# run_checks: the layer rules, the C++ format and the shell scripts. Each runs even when an earlier
# one failed, so one pass shows every finding; returns 1 when any failed.
run_checks() {
  local rc=0 files
  echo "-- layer rules"
  bash scripts/check-layers.sh || rc=1
  echo "-- C++ format (clang-format --dry-run -Werror)"
  mapfile -t files < <(present_files '*.cpp' '*.h')
  if [ "${#files[@]}" -gt 0 ] && ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "format: run clang-format -i on the files above"
    rc=1
  else
    echo "format: ${#files[@]} files clean"
  fi
  echo "-- shellcheck"
  mapfile -t files < <(present_files 'scripts/*.sh')
  files+=(.ci/run)
  if shellcheck "${files[@]}"; then
    echo "shellcheck: ${#files[@]} scripts clean"
  else
    rc=1
  fi
  return $rc
}

# The labels the Windows build runs under wine.
windows_labels='^(unit)$'

# run_windows: the libraries (from the cache when it is warm), the Windows tree in build-windows/
# (the core, the headless launcher, launcher-publish and their tests; no windows), then its tests
# under wine in a private prefix. A failed build counts as one failed result.
run_windows() {
  local started deps wine_prefix rc=0
  started=$(date +%s)
  if ! deps=$(bash scripts/windows-deps.sh | tail -n 1) || [ -z "$deps" ]; then
    echo "windows: the libraries did not build"
    failed=$((failed + 1))
    return 1
  fi
  local launcher_opts=()
  if command -v ccache >/dev/null; then
    launcher_opts=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  if ! cmake -S "$root" -B build-windows -G Ninja -DVH_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DVH_WINDOWS_DEPS="$deps" \
    -DVH_BUILD_BENCH=OFF -DVH_BUILD_RESOURCES=OFF "${launcher_opts[@]}" >/dev/null ||
    ! cmake --build build-windows -j "$jobs"; then
    echo "windows: the Windows tree did not build"
    failed=$((failed + 1))
    return 1
  fi
  # A run with no test to run would look green.
  if (cd build-windows && ctest -N -L "$windows_labels" | grep -q 'Total Tests: 0'); then
    echo "windows: no tests with the labels $windows_labels"
    failed=$((failed + 1))
    return 1
  fi
  wine_prefix=$root/build-windows/wine
  bash scripts/wine-session.sh start "$wine_prefix" || { failed=$((failed + 1)); return 1; }
  WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    run_ctest build-windows -j "$jobs" --output-on-failure -L "$windows_labels" \
    "${ctest_args[@]}" || rc=1
  bash scripts/wine-session.sh stop "$wine_prefix"
  echo "windows: stage took $(($(date +%s) - started)) s"
  return $rc
}

for stage in "${stages[@]}"; do
  case "$stage" in
    checks)
      # The whole stage counts as one result in the closing line.
      echo "== checks"
      if run_checks; then
        passed=$((passed + 1))
      else
        failed=$((failed + 1))
        status=1
      fi
      ;;
    normal)
      echo "== build and test (all labels)"
      build build
      run_ctest build -j "$jobs" --output-on-failure "${ctest_args[@]}" || status=1
      ;;
    asan)
      echo "== ASan+UBSan build and test"
      build build-asan -DVH_SANITIZE=ON -DVH_BUILD_BENCH=OFF
      ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
        run_ctest build-asan -j "$jobs" --output-on-failure "${ctest_args[@]}" || status=1
      ;;
    tsan)
      echo "== ThreadSanitizer build, thread tests and an end-to-end headless update"
      build build-tsan -DVH_TSAN=ON -DVH_BUILD_BENCH=OFF
      if (cd build-tsan && ctest -N -L threads | grep -q 'Total Tests: 0'); then
        echo "(no thread tests yet)"
      else
        TSAN_OPTIONS=halt_on_error=1 \
          run_ctest build-tsan -j "$jobs" --output-on-failure -L threads "${ctest_args[@]}" || status=1
      fi
      # The launcher itself under TSan: install, patch update and a run with nothing to do, with
      # the launcher's worker threads busy (downloads, hashing, the apply). The launcher
      # inherits TSAN_OPTIONS, so a race ends it with TSan's status and the test fails.
      if [ "${#ctest_args[@]}" -eq 0 ]; then
        TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan --output-on-failure \
          -R '^HeadlessTest\.InstallThenUpdateByEachPatchOptionThenNothingToDo$' || status=1
      fi
      ;;
    fuzz)
      if [ -x scripts/fuzz.sh ]; then
        # Like the checks, the fuzz stage (build and every target) counts as one result. Thirteen
        # targets at 12 s keep the stage near three minutes.
        echo "== fuzz targets (short budget)"
        if scripts/fuzz.sh --budget "${FUZZ_BUDGET:-12}"; then
          passed=$((passed + 1))
        else
          failed=$((failed + 1))
          status=1
        fi
      fi
      ;;
    windows)
      echo "== Windows build (mingw-w64) and its tests under wine (labels $windows_labels)"
      run_windows || status=1
      ;;
  esac
done

echo
echo "all stages: $passed passed, $failed failed"
if [ "$status" -ne 0 ]; then
  echo "scripts/test.sh: FAILED" >&2
fi
exit "$status"
