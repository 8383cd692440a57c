#!/usr/bin/env bash
# A fuzzing campaign over every libFuzzer target of fuzz/: builds the linux-fuzz preset,
# gives each target its share of MINUTES (CPU minutes in all, so 9 targets and 180 give
# each 20), runs them side by side, grows a work corpus per target under build/, and stops
# each target at its first finding with the reproducer saved.
#   scripts/fuzz.sh MINUTES [target...]
# Environment: PEMU_FUZZ_JOBS (targets at once; default: the number of cores).
# Exit status 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:?usage: scripts/fuzz.sh MINUTES [target...]}
shift
scripts/install-deps.sh fuzz
cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j "$(nproc)" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" _fuzz.cpp)"); done
fi
seconds=$(awk -v m="$minutes" -v n="${#targets[@]}" 'BEGIN { s = int(m * 60 / n); print (s < 1 ? 1 : s) }')
jobs=${PEMU_FUZZ_JOBS:-$(nproc)}
bin=build/linux-fuzz/fuzz
work=build/linux-fuzz/fuzz-work
mkdir -p "$work"
echo "fuzzing ${#targets[@]} targets, ${seconds}s each, $jobs at a time"

run_target() {
  local name=$1
  local corpus=$work/$name/corpus findings=$work/$name/findings
  mkdir -p "$corpus" "$findings"
  # The checked-in seeds start the work corpus; what the run adds stays under build/.
  [ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  local started=$SECONDS
  "$bin/${name}_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$findings/" >"$work/$name/log" 2>&1 || true
  echo $((SECONDS - started)) >"$work/$name/seconds"
}

running=0
for name in "${targets[@]}"; do
  [ -x "$bin/${name}_fuzz" ] || { echo "no fuzz target $name" >&2; exit 2; }
  rm -rf "$work/$name/findings"
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

status=0
printf '\n%-18s %8s %12s %8s %8s  %s\n' target seconds execs cov corpus findings
for name in "${targets[@]}"; do
  log=$work/$name/log
  execs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || echo "?")
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || echo "?")
  size=$(find "$work/$name/corpus" -type f | wc -l)
  found=$(find "$work/$name/findings" -type f | sort)
  printf '%-18s %8s %12s %8s %8s  %s\n' "$name" "$(cat "$work/$name/seconds")" "$execs" "$cov" "$size" \
    "$( [ -z "$found" ] && echo none || echo "$found" | tr '\n' ' ')"
  if [ -n "$found" ]; then
    status=1
    grep -m1 -A12 -E 'ERROR: (AddressSanitizer|libFuzzer|UndefinedBehaviorSanitizer|LeakSanitizer)|runtime error' "$log" || true
  fi
done
exit $status
