# Shared helpers for the benchmark scripts.

# best_of N CMD...: runs the command N times, prints the fastest wall time in seconds.
best_of() {
  local n=$1; shift
  local best=""
  for _ in $(seq "$n"); do
    local start end t
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.3f\n' "$best"
}

ratio() { printf '%.3f' "$(echo "$1 / $2" | bc -l)"; }
