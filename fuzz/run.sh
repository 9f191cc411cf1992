#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them.
#   fuzz/run.sh [SECONDS] [JOBS] [TARGET]
#   fuzz/run.sh --targets
#   fuzz/run.sh --long [SECONDS] [TARGET]
# The targets: fuzz_listing (the listing of one input) and fuzz_command_line
# (the whole program: command line, file names, loader, and outputs that
# fail). With TARGET, that one target runs for SECONDS (default 60); without
# it, every target runs, one after the other, sharing SECONDS out evenly.
# JOBS (default 1) parallel workers, e.g. fuzz/run.sh 3600 "$(nproc)" for a
# long campaign on every core. --targets prints the target names, one a line
# (.ci/run gives each its own step). --long runs each target for SECONDS
# (default 3600) on every core (make fuzz-long). A crash, a sanitizer report,
# a leak, an input running longer than 5 seconds, or a listing larger than its
# bound (1024 bytes for each input byte, and 4 KB) is a finding: it is saved as
# build-fuzz/findings/TARGET/crash-* (or timeout-*, leak-*) and the script
# fails. The inputs a campaign finds are kept in build-fuzz/corpus/TARGET/ for
# the next one. MODPEEK_WERROR=ON builds with warnings as errors.
set -euo pipefail

# Each target: its name, its dictionary in fuzz/, and its seed folder (below).
targets=(fuzz_listing fuzz_command_line)
declare -A dict=([fuzz_listing]=modpeek.dict [fuzz_command_line]=command_line.dict)
declare -A seed_folder=([fuzz_listing]=seeds [fuzz_command_line]=command-seeds)

if [ "${1:-}" = --targets ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
# --long [SECONDS] [TARGET]: each target (or TARGET) for SECONDS (default
# 3600) on every core, one after the other.
if [ "${1:-}" = --long ]; then
  long_seconds=${2:-3600}
  long_target=${3:-}
  if [ -n "$long_target" ]; then
    exec "$0" "$long_seconds" "$(nproc)" "$long_target"
  fi
  for target in "${targets[@]}"; do "$0" "$long_seconds" "$(nproc)" "$target" || exit $?; done
  exit 0
fi
seconds=${1:-60}
jobs=${2:-1}
if [ -n "${3:-}" ]; then
  if [ -z "${dict[$3]:-}" ]; then
    echo "fuzz/run.sh: no fuzz target $3 (the targets: ${targets[*]})" >&2
    exit 2
  fi
  run=("$3")
  per_target=$seconds
else
  run=("${targets[@]}")
  per_target=$(( seconds / ${#targets[@]} > 0 ? seconds / ${#targets[@]} : 1 ))
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
corpus_src=${MODPEEK_CORPUS:-$root/../shared/corpus}

# clang++ and its fuzzer and sanitizer runtimes, installed when a fuzz entry
# does not link: the package lists are updated first, and the runtime package
# is the one of the installed clang's major version (libclang-rt-N-dev; before
# clang 14 the runtimes came in libclang-common-N-dev).
probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
fuzz_links() {
  command -v clang++ >/dev/null &&
    echo "$probe" | clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - 2>/dev/null
}
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
if ! fuzz_links; then
  echo "fuzz/run.sh: installing clang and its fuzzer runtime" >&2
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q >/dev/null
  command -v clang++ >/dev/null || as_root apt-get install -y -q clang >/dev/null
  major=$(clang++ --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  if [ -z "$major" ]; then
    echo "fuzz/run.sh: cannot read clang's version from 'clang++ --version'" >&2
    exit 1
  fi
  runtime=libclang-rt-$major-dev
  apt-cache show "$runtime" >/dev/null 2>&1 || runtime=libclang-common-$major-dev
  as_root apt-get install -y -q "$runtime" >/dev/null
  if ! fuzz_links; then
    echo "fuzz/run.sh: clang++ $major still cannot link a fuzz target after installing $runtime" >&2
    exit 1
  fi
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMODPEEK_FUZZ=ON -DMODPEEK_TESTS=OFF -DMODPEEK_WERROR="${MODPEEK_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${run[@]}" >/dev/null

# Seeds: every golden fixture behind the option bytes of its case (for the
# command-line target, behind its arguments), every corpus file (plain, and
# under quiet mode with option d; named as FUZZ, one output kind after the
# other, for the command-line target), every library of the corpus under
# --library (plain, and with option d), and the committed regression inputs
# (those of fuzz/regressions/command-line/ for the command-line target).
# The golden runner is the host build's (made here when `make test` has not
# built it).
seeds=$build/seeds
command_seeds=$build/command-seeds
rm -rf "$seeds" "$command_seeds"
mkdir -p "$seeds" "$command_seeds"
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
    # The views: all three over the file whole, and over it cut in two; and
    # --symbols over it, a library and a missing file in one run.
    { printf '\x00\x40'; cat "$f"; } > "$seeds/corpus-$n-views"
    { printf '\x08\x40'; cat "$f"; } > "$seeds/corpus-$n-views2"
    # --json with /d and --check, and over the file cut in two.
    { printf '\xE0\x40'; cat "$f"; } > "$seeds/corpus-$n-json"
    { printf '\x28\x40'; cat "$f"; } > "$seeds/corpus-$n-json2"
    { printf "\\x0$((n % 4))--symbols\\x00FUZZ.OBJ\\x00SMALL.LIB\\x00none.obj\\x00\\x00"; cat "$f"; } \
      > "$command_seeds/corpus-$n-views"
  done < <(find "$corpus_src" -type f -iname '*.obj' -print0)
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    { printf '\x00\x20'; cat "$f"; } > "$seeds/library-$n"
    { printf '\x01\x20'; cat "$f"; } > "$seeds/library-$n-d"
    { printf "\\x0$((n % 4))FUZZ\\x00--library\\x00/w\\x00\\x00"; cat "$f"; } > "$command_seeds/library-$n"
    { printf '\x00\x40'; cat "$f"; } > "$seeds/library-$n-views"
    { printf '\xE0\x40'; cat "$f"; } > "$seeds/library-$n-json"
    { printf "\\x0$((n % 4))--undefined\\x00FUZZ.OBJ\\x00lower.obj\\x00\\x00"; cat "$f"; } \
      > "$command_seeds/library-$n-views"
  done < <(find "$corpus_src" -type f -iname '*.lib' -print0)
fi
find "$root/fuzz/regressions" -maxdepth 1 -type f ! -name '*.md' -exec cp {} "$seeds/" \; 2>/dev/null || true
find "$root/fuzz/regressions/command-line" -maxdepth 1 -type f ! -name '*.md' -exec cp {} "$command_seeds/" \; \
  2>/dev/null || true

# The longest input holds the largest seed whole, and at least a record with
# a 64 KB body and its neighbours, so that length words near 0xFFFF are
# fuzzed too.
max_len=72000
largest=$(find "$seeds" "$command_seeds" -type f -printf '%s\n' | sort -n | tail -1)
if [ -n "$largest" ] && [ "$largest" -gt "$max_len" ]; then max_len=$largest; fi

status=0
found=()
for target in "${run[@]}"; do
  findings=$build/findings/$target
  mkdir -p "$findings" "$build/corpus/$target"
  args=(-dict="$root/fuzz/${dict[$target]}" -timeout=5 -rss_limit_mb=2048 -max_len="$max_len"
        -max_total_time="$per_target" -print_final_stats=1 -artifact_prefix="$findings/")
  if [ "$jobs" -gt 1 ]; then
    args+=(-jobs="$jobs" -workers="$jobs")
  fi
  (cd "$findings" && "$build/fuzz/$target" "${args[@]}" "$build/corpus/$target" "$build/${seed_folder[$target]}") ||
    status=$?
  if ls "$findings" | grep -qE '^(crash|timeout|leak|oom|slow-unit)-'; then
    found+=("$findings")
  fi
done
if [ "${#found[@]}" -gt 0 ]; then
  for findings in "${found[@]}"; do
    echo "fuzz/run.sh: findings in $findings:" >&2
    ls "$findings" | grep -E '^(crash|timeout|leak|oom|slow-unit)-' >&2
  done
  exit 1
fi
exit "$status"
