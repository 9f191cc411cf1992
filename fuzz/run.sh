#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them one after the other:
# fuzz_listing (the listing of one input) and fuzz_command_line (the whole
# program: command line, file names, loader, and outputs that fail).
#   fuzz/run.sh [SECONDS] [JOBS]
# SECONDS (default 60) bounds the campaign, shared out evenly between the two
# targets; JOBS (default 1) parallel workers, e.g. fuzz/run.sh 3600 "$(nproc)"
# for a long campaign on every core. A crash,
# a sanitizer report, a leak or an input running longer than 5 seconds is a
# finding: it is saved as build-fuzz/findings/crash-* (or timeout-*, leak-*)
# and the script fails.
set -euo pipefail
seconds=${1:-60}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
corpus_src=${MODPEEK_CORPUS:-$root/../shared/corpus}

probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if ! command -v clang++ >/dev/null || ! echo "$probe" | clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - 2>/dev/null; then
  echo "fuzz/run.sh: installing clang and its fuzzer runtime" >&2
  if [ "$(id -u)" = 0 ]; then apt-get install -y -q clang libclang-rt-14-dev >/dev/null
  else sudo apt-get install -y -q clang libclang-rt-14-dev >/dev/null; fi
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMODPEEK_FUZZ=ON -DMODPEEK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_listing fuzz_command_line >/dev/null

# Seeds: every golden fixture behind the option bytes of its case (for the
# command-line target, behind its arguments), every corpus file (plain, and
# under quiet mode with option d; named as FUZZ, one output kind after the
# other, for the command-line target), and the committed regression inputs.
# The golden runner is the host build's (made here when `make test` has not
# built it).
seeds=$build/seeds
command_seeds=$build/command-seeds
rm -rf "$seeds" "$command_seeds"
mkdir -p "$seeds" "$command_seeds" "$build/corpus" "$build/command-corpus" "$build/findings"
runner=$root/build/tests/golden_runner
if [ ! -x "$runner" ]; then
  cmake -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/host" -j "$(nproc)" --target golden_runner >/dev/null
  runner=$build/host/tests/golden_runner
fi
"$runner" --seeds "$seeds" "$root"/tests/golden/*.cases >/dev/null
"$runner" --command-seeds "$command_seeds" "$root"/tests/golden/*.cases >/dev/null
if [ -d "$corpus_src" ]; then
  n=0
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    { printf '\x00\x00'; cat "$f"; } > "$seeds/corpus-$n"
    { printf '\x41\x00'; cat "$f"; } > "$seeds/corpus-$n-dw"
    { printf "\\x0$((n % 4))FUZZ\\x00/w\\x00\\x00"; cat "$f"; } > "$command_seeds/corpus-$n"
  done < <(find "$corpus_src" -type f -iname '*.obj' -print0)
fi
cp "$root"/fuzz/regressions/* "$seeds/" 2>/dev/null || true

# The longest input holds the largest seed whole, and at least a record with
# a 64 KB body and its neighbours, so that length words near 0xFFFF are
# fuzzed too.
max_len=72000
largest=$(find "$seeds" "$command_seeds" -type f -printf '%s\n' | sort -n | tail -1)
if [ -n "$largest" ] && [ "$largest" -gt "$max_len" ]; then max_len=$largest; fi

cd "$build/findings"
per_target=$(( seconds / 2 > 0 ? seconds / 2 : 1 ))
args=(-timeout=5 -rss_limit_mb=2048 -max_len="$max_len"
      -max_total_time="$per_target" -print_final_stats=1 -artifact_prefix="$build/findings/")
if [ "$jobs" -gt 1 ]; then
  args+=(-jobs="$jobs" -workers="$jobs")
fi
status=0
"$build/fuzz/fuzz_listing" -dict="$root/fuzz/modpeek.dict" "${args[@]}" "$build/corpus" "$seeds" || status=$?
"$build/fuzz/fuzz_command_line" -dict="$root/fuzz/command_line.dict" "${args[@]}" \
  "$build/command-corpus" "$command_seeds" || status=$?
if ls "$build/findings" | grep -qE '^(crash|timeout|leak|oom|slow-unit)-'; then
  echo "fuzz/run.sh: findings in $build/findings:" >&2
  ls "$build/findings" | grep -E '^(crash|timeout|leak|oom|slow-unit)-' >&2
  exit 1
fi
exit "$status"
