#!/usr/bin/env bash
# The benchmark suite in one run on loopback: builds the release preset (and the Windows DLLs
# for item 6), measures the six
# items below side by side, and prints the tables, also written to bench/README.md with what
# each row means. Figures are medians of several repetitions with their spread (min–max);
# ratios are taken per round of contenders interleaved in one process (bench/paired_rounds.h).
#   scripts/bench.sh            (PEMU_BENCH_ROUNDS, PEMU_BENCH_BLOCK, PEMU_BENCH_REPS override
#                               the sizes;
#                               PEMU_BENCH_ITEMS="1 4" runs only those items and writes the
#                               tables to the build folder instead)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${PEMU_BENCH_ROUNDS:-151}
block=${PEMU_BENCH_BLOCK:-40}
reps=${PEMU_BENCH_REPS:-7}
items=${PEMU_BENCH_ITEMS:-1 2 3 4 5 6}
want() { [[ " $items " == *" $1 "* ]]; }

groups=(dev bench)
want 6 && groups+=(windows)
scripts/install-deps.sh "${groups[@]}"
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$(nproc)" >/dev/null
# Item 6 measures the Windows DLLs, so they are built as well (the presets', as shipped bar
# the signature).
if want 6; then
  for preset in mingw-i686 mingw-x86_64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target pemuutil -j "$(nproc)" >/dev/null
  done
fi

build=build/linux-release
harness=$build/bench/query_harness
table=bench/README.md
[ -n "${PEMU_BENCH_ITEMS:-}" ] && table=$build/bench-items.md
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Keeps going when one item fails, so the table always shows every item; the exit code says.
# A program that measured everything but missed a goal exits 3: its table says which.
status=0
run() {
  local rc=0
  "$@" || rc=$?
  if [ "$rc" -eq 3 ]; then
    status=1
  elif [ "$rc" -ne 0 ]; then
    echo
    echo "**failed (exit $rc)**: \`${1##*/} ${2:-}\`"
    status=1
  fi
}

{
  echo "# Benchmarks"
  echo
  echo "Written by \`scripts/bench.sh\`; run it again to refresh every table."
  echo
  cat <<'EOF_ROWS'
What the rows mean:

- **(a) the export** is one whole query as a host makes it, by the direct route, through the
  user's proxy server setting pointed at a local answer server.
- **(c) the raw-socket floor** is the least any client can do on this machine: connect, send
  the request bytes the export sent, read to the end.
- **(d) the floor for the described work** adds what a query is required to do besides: read
  the host's path and look for the settings file beside it, read the user's registry file, and
  parse the answer with a fresh expat parser whose handlers do nothing. a/d is the library's
  own overhead on top of the required work; a/c also counts that work.
- **(b) libcurl with expat** is a general-purpose client doing the same exchange.
- **Cost per query** counts one warm query from the export's entry to its return:
  instructions under callgrind, heap requests (malloc, calloc, realloc) made by anyone in the
  process, and system calls, by the direct route and through the installed-software record.
  About half of the instructions are expat's own parse of the answer (its
  tokenizer, its namespace and hash tables, its parser's creation and release), which the
  floor (d) pays as well; the system calls are the required reads (the host's path, the
  settings file, the registry files), the connection with its bounded waits, and expat's
  hash salt.
- **Answer reading** compares the whole chain (XML reader seam, answer handler, BSTRs) with
  expat alone driving empty handlers over the same bytes, and with the **reading floor**:
  expat alone plus converting each string field's text into a fresh buffer of its final
  size, the least work an answer's UTF-16 fields require. A buffer of 128 KiB or more is a
  mapping of its own, whose pages the kernel supplies as they are first written, as it
  does for a process's first long string; the reader's strings, grown through the heap in
  this warm loop, may get pages back that an earlier parse freed, so the reader can come
  out ahead of the floor.
- **Paired rounds**: the contenders run in one process, one after the other in each round
  (a block of queries each for the query cost, one parse each for the reading), the order
  turned by one each round; every ratio is taken within a round, and the table gives the
  median and range of the rounds' ratios. A machine that slows down for a while slows both
  sides of a ratio alike.
EOF_ROWS
  echo
  echo "Run of \`scripts/bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores" \
       "($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//' || echo unknown CPU))," \
       "Linux $(uname -r), $(c++ --version | head -n1); load average at the start" \
       "$(cut -d' ' -f1-3 /proc/loadavg)."
  echo

  if want 1; then
    echo "## 1. End-to-end query cost (loopback, one local answer server)"
    echo
    run "$harness" e2e --rounds "$rounds" --block "$block"
    echo

  fi
  if want 2; then
    echo "## 2. Answer reading against expat alone and the reading floor"
    echo
    run "$build/bench/reading_harness"
    echo

  fi
  if want 3; then
    echo "## 3. Peak memory of pemu-query by answer size"
    echo
    run "$harness" memory --host "$build/tools/pemu-query/pemu-query" --sizes 1,8,15 --reps 3
    echo
    echo "Answers shaped to amplify the reading, and one beyond the 16 MiB body cap:"
    echo
    run "$harness" shapes --host "$build/tools/pemu-query/pemu-query" --reps 3
    echo

  fi
  if want 4; then
    echo "## 4. The library's own cost per query (the export's entry to its return)"
    echo
    "$harness" serve >"$work/serve.out" &
    server_pid=$!
    for _ in $(seq 100); do [ -s "$work/serve.out" ] && break; sleep 0.05; done
    port=$(awk '/^port/ { print $2 }' "$work/serve.out")
    # Each route: one warm query, counted three ways. callgrind counts instructions inside the
    # export only; the harness's own malloc counts heap requests; strace's trace of the run is
    # cut to the system calls between the harness's two marker look-ups.
    rows=""
    calls=""
    for route in direct record; do
      if [ "$route" = direct ]; then targets=(100000 25 14); else targets=(- - 18); fi
      instructions="failed"
      if valgrind --tool=callgrind --collect-atstart=no --toggle-collect=IsApplicationUpdateAvailable \
           --callgrind-out-file="$work/callgrind-$route.out" "$harness" once --port "$port" --route "$route" \
           >"$work/valgrind-$route.log" 2>&1; then
        instructions=$(callgrind_annotate --threshold=100 "$work/callgrind-$route.out" |
                       awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }')
      else
        status=1
      fi
      allocations=$("$harness" once --port "$port" --route "$route" | awk '/^allocations/ { print $2 }')
      [ -n "$allocations" ] || { allocations=failed; status=1; }
      syscalls=failed
      if strace -o "$work/strace-$route.txt" "$harness" once --port "$port" --route "$route" >/dev/null; then
        sed -n '/query-begins/,/query-ends/p' "$work/strace-$route.txt" | sed '1d;$d' |
          sed -E 's/^([a-z0-9_]+)\(.*/\1/' >"$work/calls-$route.txt"
        syscalls=$(wc -l <"$work/calls-$route.txt")
        calls+="| $route | $(awk '{ n[$1]++; if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
                   END { for (i = 1; i <= k; i++) printf "%s%s%s", (i > 1 ? ", " : ""), order[i],
                         (n[order[i]] > 1 ? " ×" n[order[i]] : "") }' "$work/calls-$route.txt") |"$'\n'
      else
        status=1
      fi
      cell() {  # value, target: "value (≤ target, met)"
        if [ "$2" = - ]; then echo "$1"; return; fi
        local met=no
        [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -le "$2" ] && met=yes
        echo "$1 (≤ $2: $met)"
      }
      rows+="| $route | $(cell "$instructions" "${targets[0]}") | $(cell "$allocations" "${targets[1]}") | $(cell "$syscalls" "${targets[2]}") |"$'\n'
    done
    case "$rows" in *": no)"*|*failed*) status=1 ;; esac
    echo "| route | instructions (callgrind) | heap allocations | system calls |"
    echo "|---|---|---|---|"
    printf '%s' "$rows"
    echo
    echo "| route | system calls of the query, in order of first use |"
    echo "|---|---|"
    printf '%s' "$calls"
    echo
    annotated=$(callgrind_annotate --threshold=100 "$work/callgrind-direct.out" 2>/dev/null || true)
    if [ -n "$annotated" ]; then
      echo "| direct route: ten most expensive functions (self) | instructions | share |"
      echo "|---|---|---|"
      # Start-up frames carry the whole count inclusively and are left out.
      echo "$annotated" | sed -n '/file:function/,$p' | grep -E '^ *[0-9,]+ \(' |
        grep -vE '\(below main\)|__libc_start|ld-linux' | head -n 10 |
        sed -E 's/^ *([0-9,]+) \( *([0-9.]+%)\) +(.*) \[(.*\/)?([^]/]+)\]$/| `\3` (\5) | \1 | \2 |/' |
        sed -E 's/`(\?\?\?:|[^`:]*\.[ch]:)/`/; s/\(([^()]|\([^()]*\))*\)`/`/'
    fi
    kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    server_pid=""
    echo

  fi
  if want 5; then
    echo "## 5. Concurrency: threads each making their queries at once through the export"
    echo
    run "$harness" concurrency --per-thread 200 --reps "$reps" --threads 1,4,16
    echo

  fi
  if want 6; then
    echo "## 6. The Windows DLLs"
    echo
    echo "| PEMUUtil.dll | size (stripped, unsigned; at most 256 KiB each) | imports |"
    echo "|---|---|---|"
    for kind in i686:32-bit x86_64:64-bit; do
      preset=mingw-${kind%%:*}
      dll=build/$preset/src/PEMUUtil.dll
      objdump=${kind%%:*}-w64-mingw32-objdump
      if [ -f "$dll" ] && command -v "$objdump" >/dev/null; then
        imports=$("$objdump" -p "$dll" | awk '/DLL Name:/ { print $3 }' | sort -f | paste -sd, - | sed 's/,/, /g')
        echo "| ${kind#*:} (\`$preset\`) | $(stat -c %s "$dll") bytes ($(( $(stat -c %s "$dll") / 1024 )) KiB) | $imports |"
      else
        echo "| ${kind#*:} (\`$preset\`) | not built: $dll is absent (cmake --preset $preset && cmake --build --preset $preset) | |"
      fi
    done
  fi
  exit "$status"
} | tee "$table" || status=$?

echo
echo "table written to $table"
exit "$status"
