#!/usr/bin/env bash
# Fuzzing campaigns over the libFuzzer targets of fuzz/, and a coverage report of what
# they reached.
#
#   scripts/fuzz.sh [-j JOBS] SECONDS [target...]
#       Builds the linux-fuzz preset and runs each target (all when none is named) for
#       SECONDS, JOBS of them at once (default: PEMU_FUZZ_JOBS, else the number of cores).
#       A target starts from its checked-in seeds (fuzz/corpus/<target>/), the generated
#       ones (fuzz/make_seeds.py) and what earlier runs grew, with its dictionary and
#       -max_len from fuzz/targets.txt. A finding does not end its run: the reproducer is
#       kept and fuzzing resumes, so one run can collect several. Prints executions,
#       coverage, corpus size and findings per target; exits 1 when anything was found.
#   scripts/fuzz.sh --summary [target...]
#       Prints that table again from the last run's logs.
#   scripts/fuzz.sh --coverage [target...]
#       Builds the targets with coverage instrumentation, replays each grown corpus and
#       writes an llvm-cov report: per target, the share of its parser sources' lines its
#       inputs reached; then every line of those sources that no input of any target
#       reached (build/linux-fuzz/fuzz-work/coverage.txt, also printed).
#
# Everything a run makes stays under build/linux-fuzz/fuzz-work/<target>/: corpus/ (the
# grown corpus), findings/ (reproducers), log, and the dictionary.
set -euo pipefail
cd "$(dirname "$0")/.."

# Everything is read before anything runs: an edit of this file cannot change a running campaign.
main() {

usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0" >&2; exit 2; }

coverage=0
summary=0
jobs=${PEMU_FUZZ_JOBS:-$(nproc)}
while [ $# -gt 0 ]; do
  case "$1" in
    --coverage) coverage=1; shift ;;
    --summary) summary=1; shift ;;
    -j) jobs=${2:?}; shift 2 ;;
    -h|--help) usage ;;
    *) break ;;
  esac
done
seconds=
if [ "$coverage" -eq 0 ] && [ "$summary" -eq 0 ]; then
  seconds=${1:-}
  [[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage
  shift
fi

table=fuzz/targets.txt
work=build/linux-fuzz/fuzz-work
known=$(grep -vE '^\s*(#|$)' "$table" | awk '{ print $1 }')
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets <<<"$known"
for name in "${targets[@]}"; do
  grep -qx "$name" <<<"$known" || { echo "no fuzz target $name (see $table)" >&2; exit 2; }
done
field() { awk -v n="$1" -v f="$2" '$1 == n { if (f == 4) { for (i = 4; i <= NF; i++) printf "%s ", $i } else print $f }' "$table"; }

print_summary() {
  status=0
  printf '\n%-24s %12s %8s %8s %8s  %s\n' target execs cov ft corpus findings
  for name in "${targets[@]}"; do
    log=$work/$name/log
    if [ ! -f "$log" ]; then printf '%-24s %12s\n' "$name" "not run"; continue; fi
    execs=$( { grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" || true; } | awk '{ s += $2 } END { print s + 0 }')
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || echo "?")
    ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || echo "?")
    size=$(find "$work/$name/corpus" -type f | wc -l)
    found=$(find "$work/$name/findings" -type f | wc -l)
    printf '%-24s %12s %8s %8s %8s  %s\n' "$name" "$execs" "$cov" "$ft" "$size" "$found"
    [ "$found" -gt 0 ] && status=1
  done
  for name in "${targets[@]}"; do
    log=$work/$name/log
    [ -f "$log" ] && [ -n "$(find "$work/$name/findings" -type f)" ] || continue
    echo
    echo "== $name: $(find "$work/$name/findings" -type f | tr '\n' ' ')"
    # Each distinct finding: the sanitizer's or libFuzzer's verdict with the first frame in
    # the system's own code (fuzz targets included), and how often it was hit.
    awk '/runtime error:/ { print "   " $0; next }
         /ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)/ { verdict = $0; sub(/^==[0-9]+== */, "", verdict); want = 1; next }
         want && /^ *#[0-9]+ .* in .*\/(src|tools|fuzz)\/[^ ]*\.(cpp|h):[0-9]+/ { sub(/^ *#[0-9]+ 0x[0-9a-f]+ in /, ""); print "   " verdict ": " $0; want = 0 }' "$log" |
      sed "s|$PWD/||g" | sort | uniq -c | sort -rn | head -20 || true
  done
  return $status
}

if [ "$summary" -eq 1 ]; then print_summary; exit; fi

scripts/install-deps.sh fuzz
mkdir -p "$work"
# The generated seeds are made afresh each time; they are read, never written to.
rm -rf "$work/seeds"
python3 fuzz/make_seeds.py "$work/seeds" "${targets[@]}"

if [ "$coverage" -eq 1 ]; then
  cmake --preset linux-fuzz-coverage >/dev/null
  cmake --build --preset linux-fuzz-coverage -j "$jobs" >/dev/null
  bin=build/linux-fuzz-coverage/fuzz
  report=$work/coverage.txt
  objects=()
  all_sources=()
  {
    echo "Fuzzing coverage: each target's corpus (grown, generated and checked-in seeds)"
    echo "replayed once; lines of its parser sources reached."
    echo
  } >"$report"
  for name in "${targets[@]}"; do
    profile=$work/$name/coverage
    rm -rf "$profile"
    mkdir -p "$profile" "$work/$name/corpus"
    corpora=("$work/$name/corpus" "$work/seeds/$name")
    [ -d "fuzz/corpus/$name" ] && corpora+=("fuzz/corpus/$name")
    LLVM_PROFILE_FILE="$profile/%p.profraw" "$bin/${name}_fuzz" -runs=0 -timeout=60 \
      -rss_limit_mb=4096 "${corpora[@]}" >"$profile/log" 2>&1 || true
    read -r -a sources <<<"$(field "$name" 4)"
    all_sources+=("${sources[@]}")
    objects+=(-object "$bin/${name}_fuzz")
    inputs=$(find "${corpora[@]}" -type f | wc -l)
    llvm-profdata merge -sparse "$profile"/*.profraw -o "$profile/merged.profdata"
    {
      echo "== $name: $inputs inputs"
      llvm-cov report "$bin/${name}_fuzz" -instr-profile="$profile/merged.profdata" "${sources[@]}" |
        sed "s|$PWD/||" | awk '/^(src|tools|TOTAL)/ { printf "   %-48s lines %6s of %5s missed (%s)\n", $1, $9, $8, $10 }'
    } >>"$report"
  done
  # What no target reached: every target's profile together, each source once.
  llvm-profdata merge -sparse "$work"/*/coverage/*.profraw -o "$work/all.profdata"
  mapfile -t all_sources < <(printf '%s\n' "${all_sources[@]}" | sort -u)
  {
    echo
    echo "== lines no input of any target reached (first line of each stretch shown)"
    llvm-cov show "${objects[@]:1}" -instr-profile="$work/all.profdata" -show-line-counts \
      -use-color=false "${all_sources[@]}" |
      awk -v root="$PWD/" '
        function flush() { if (from) { printf "   %s:%s: %s\n", file, (from == to ? from : from "-" to), text }; from = 0 }
        /^\/.*:$/ { flush(); file = substr($0, 1, length($0) - 1); sub(root, "", file); next }
        /^ *[0-9]+\|/ {
          split($0, part, "|"); line = part[1] + 0; count = part[2]; gsub(/ /, "", count)
          if (count == "0") {
            if (from && line == to + 1) { to = line } else { flush(); from = to = line; text = substr($0, length(part[1]) + length(part[2]) + 3); sub(/^ +/, "", text) }
          } else if (count != "") { flush() }
        }
        END { flush() }'
  } >>"$report"
  cat "$report"
  exit 0
fi

cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j "$jobs" >/dev/null
bin=build/linux-fuzz/fuzz
echo "fuzzing ${#targets[@]} targets, ${seconds}s each, $jobs at a time"

# Runs one target until its time is used up, starting again after each finding.
run_target() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir/corpus" "$dir/findings"
  rm -f "$dir/findings"/* "$dir/log" "$dir/execs"
  local dict=$dir/dict
  : >"$dict"
  for part in $(field "$name" 3 | tr ',' ' '); do cat "fuzz/dict/$part.dict" >>"$dict"; done
  local corpora=("$dir/corpus" "$work/seeds/$name")
  [ -d "fuzz/corpus/$name" ] && corpora+=("fuzz/corpus/$name")
  local until=$((SECONDS + seconds)) runs=0 left
  while left=$((until - SECONDS)) && [ "$left" -gt 0 ] && [ "$runs" -lt 20 ]; do
    runs=$((runs + 1))
    "$bin/${name}_fuzz" "${corpora[@]}" -max_total_time="$left" -max_len="$(field "$name" 2)" \
      -dict="$dict" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$dir/findings/" >>"$dir/log" 2>&1 || true
  done
}

running=0
for name in "${targets[@]}"; do
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait
print_summary
}
main "$@"
