#!/usr/bin/env bash
# Builds the fuzz target with clang and runs it.
#   fuzz/run.sh [SECONDS] [JOBS]
# SECONDS (default 60) bounds the campaign; JOBS (default 1) parallel workers,
# e.g. fuzz/run.sh 3600 "$(nproc)" for a long campaign on every core. A crash,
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
cmake --build "$build" -j "$(nproc)" --target fuzz_listing >/dev/null

# Seeds: every golden fixture behind the option bytes of its case, every
# corpus file (plain, and under quiet mode with option d), every library of
# the corpus under --library (plain, and with option d), and the committed
# regression inputs. The golden runner is the host build's (made here when
# `make test` has not built it).
seeds=$build/seeds
rm -rf "$seeds"; mkdir -p "$seeds" "$build/corpus" "$build/findings"
runner=$root/build/tests/golden_runner
if [ ! -x "$runner" ]; then
  cmake -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/host" -j "$(nproc)" --target golden_runner >/dev/null
  runner=$build/host/tests/golden_runner
fi
"$runner" --seeds "$seeds" "$root"/tests/golden/*.cases >/dev/null
if [ -d "$corpus_src" ]; then
  n=0
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    { printf '\x00\x00'; cat "$f"; } > "$seeds/corpus-$n"
    { printf '\x41\x00'; cat "$f"; } > "$seeds/corpus-$n-dw"
  done < <(find "$corpus_src" -type f -iname '*.obj' -print0)
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    { printf '\x00\x10'; cat "$f"; } > "$seeds/library-$n"
    { printf '\x01\x10'; cat "$f"; } > "$seeds/library-$n-d"
  done < <(find "$corpus_src" -type f -iname '*.lib' -print0)
fi
# Inputs may be as long as the longest seed (a whole library), at least 8 KB.
max_len=$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -1)
if [ "${max_len:-0}" -lt 8192 ]; then max_len=8192; fi
cp "$root"/fuzz/regressions/* "$seeds/" 2>/dev/null || true

cd "$build/findings"
args=(-dict="$root/fuzz/modpeek.dict" -timeout=5 -rss_limit_mb=2048 -max_len="$max_len"
      -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/findings/")
if [ "$jobs" -gt 1 ]; then
  args+=(-jobs="$jobs" -workers="$jobs")
fi
status=0
"$build/fuzz/fuzz_listing" "${args[@]}" "$build/corpus" "$seeds" || status=$?
if ls "$build/findings" | grep -qE '^(crash|timeout|leak|oom|slow-unit)-'; then
  echo "fuzz/run.sh: findings in $build/findings:" >&2
  ls "$build/findings" | grep -E '^(crash|timeout|leak|oom|slow-unit)-' >&2
  exit 1
fi
exit "$status"
