#!/usr/bin/env bash
# The benchmark suite in one run on loopback: builds the release preset, measures the six
# items below side by side, and prints one markdown table, also written to
# build/linux-release/bench-table.md. Figures are medians of several repetitions with their
# spread (min–max); ratios come from clients measured in the same repetition.
#   scripts/bench.sh            (PEMU_BENCH_QUERIES, PEMU_BENCH_REPS override the sizes)
set -euo pipefail
cd "$(dirname "$0")/.."

queries=${PEMU_BENCH_QUERIES:-2000}
reps=${PEMU_BENCH_REPS:-7}

scripts/install-deps.sh bench
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$(nproc)" >/dev/null

build=build/linux-release
harness=$build/bench/query_harness
table=$build/bench-table.md
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Keeps going when one item fails, so the table always shows every item; the exit code says.
status=0
run() {
  local rc=0
  "$@" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo
    echo "**failed (exit $rc)**: \`${1##*/} $2\`"
    status=1
  fi
}

{
  echo "## Benchmarks"
  echo
  echo "Run of \`scripts/bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores" \
       "($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//' || echo unknown CPU))," \
       "Linux $(uname -r), $(c++ --version | head -n1)."
  echo

  echo "### 1. End-to-end query cost (loopback, one local answer server)"
  echo
  run "$harness" e2e --queries "$queries" --reps "$reps"
  echo

  echo "### 2. Answer reading against expat alone"
  echo
  reading=$build/bench/answer_reading_bench
  if [ -x "$reading" ]; then
    echo "| benchmark (median of 5) | time per iteration | throughput |"
    echo "|---|---|---|"
    "$reading" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null |
      awk -F, '/_median"/ { gsub(/"/, "", $1); sub(/_median$/, "", $1);
                 rate = $6 == "" ? "–" : sprintf("%.0f MiB/s", $6 / 1048576);
                 printf "| %s | %.3g %s | %s |\n", $1, $3, $5, rate }'
  else
    echo "not built: bench/answer_reading_bench.cpp is not in this tree."
  fi
  echo

  echo "### 3. Peak memory of pemu-query by answer size"
  echo
  run "$harness" memory --host "$build/tools/pemu-query/pemu-query" --sizes 1,8,15 --reps 3
  echo
  echo "Answers shaped to amplify the reading, and one beyond the 16 MiB body cap:"
  echo
  run "$harness" shapes --host "$build/tools/pemu-query/pemu-query" --reps 3
  echo

  echo "### 4. Instructions per query (callgrind, the export's entry to its return)"
  echo
  "$harness" serve >"$work/serve.out" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/serve.out" ] && break; sleep 0.05; done
  port=$(awk '/^port/ { print $2 }' "$work/serve.out")
  if valgrind --tool=callgrind --collect-atstart=no --toggle-collect=IsApplicationUpdateAvailable \
       --callgrind-out-file="$work/callgrind.out" "$harness" once --port "$port" \
       >"$work/valgrind.log" 2>&1; then
    annotated=$(callgrind_annotate --threshold=100 "$work/callgrind.out")
    total=$(echo "$annotated" | awk '/PROGRAM TOTALS/ { print $1; exit }')
    echo "One warm query (a first query runs before counting starts): **$total instructions**."
    echo
    echo "| five most expensive functions (self) | instructions | share |"
    echo "|---|---|---|"
    # Start-up frames carry the whole count inclusively and are left out.
    echo "$annotated" | sed -n '/file:function/,$p' | grep -E '^ *[0-9,]+ \(' |
      grep -vE '\(below main\)|__libc_start|ld-linux' | head -n 5 |
      sed -E 's/^ *([0-9,]+) \( *([0-9.]+%)\) +(.*) \[(.*\/)?([^]/]+)\]$/| `\3` (\5) | \1 | \2 |/' |
      sed -E 's/`(\?\?\?:|[^`:]*\.[ch]:)/`/; s/\(([^()]|\([^()]*\))*\)`/`/'
  else
    echo "**failed**: callgrind did not run (see valgrind's log)."
    status=1
  fi
  kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  server_pid=""
  echo

  echo "### 5. Concurrency: threads each making their queries at once through the export"
  echo
  run "$harness" concurrency --per-thread 200 --reps "$reps" --threads 1,4,16
  echo

  echo "### 6. The Windows DLL"
  echo
  dll=build/mingw-i686/src/PEMUUtil.dll
  if [ -f "$dll" ] && command -v i686-w64-mingw32-objdump >/dev/null; then
    imports=$(i686-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/ { print $3 }' | sort -f | paste -sd, - | sed 's/,/, /g')
    echo "| PEMUUtil.dll size | imports |"
    echo "|---|---|"
    echo "| $(stat -c %s "$dll") bytes ($(( $(stat -c %s "$dll") / 1024 )) KiB) | $imports |"
  else
    echo "not built: build/mingw-i686/src/PEMUUtil.dll is absent (cmake --preset mingw-i686 && cmake --build --preset mingw-i686)."
  fi
  exit "$status"
} | tee "$table" || status=$?

echo
echo "table written to $table"
exit "$status"
