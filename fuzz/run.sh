#!/usr/bin/env bash
# Builds a fuzz target with clang and runs it.
#   fuzz/run.sh [SECONDS] [JOBS] [TARGET]
# SECONDS (default 60) bounds the campaign; JOBS (default 1) parallel workers,
# e.g. fuzz/run.sh 3600 "$(nproc)" for a long campaign on every core; TARGET
# (default fuzz_listing) is a target of fuzz/CMakeLists.txt. A crash, a
# sanitizer report, a leak or an input running longer than 5 seconds is a
# finding: it is saved as build-fuzz/findings/TARGET/crash-* (or timeout-*,
# leak-*) and the script fails. The inputs a campaign finds are kept in
# build-fuzz/corpus/TARGET/ for the next one. MODPEEK_WERROR=ON builds with
# warnings as errors.
set -euo pipefail
seconds=${1:-60}
jobs=${2:-1}
target=${3:-fuzz_listing}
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
cmake --build "$build" -j "$(nproc)" --target "$target" >/dev/null

# Seeds: every golden fixture behind the option bytes of its case, every
# corpus file (plain, and under quiet mode with option d), and the committed
# regression inputs. The golden runner is the host build's (made here when
# `make test` has not built it).
seeds=$build/seeds
findings=$build/findings/$target
rm -rf "$seeds"; mkdir -p "$seeds" "$build/corpus/$target" "$findings"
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
fi
find "$root/fuzz/regressions" -maxdepth 1 -type f ! -name '*.md' -exec cp {} "$seeds/" \; 2>/dev/null || true

cd "$findings"
args=(-dict="$root/fuzz/modpeek.dict" -timeout=5 -rss_limit_mb=2048 -max_len=8192
      -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/")
if [ "$jobs" -gt 1 ]; then
  args+=(-jobs="$jobs" -workers="$jobs")
fi
status=0
"$build/fuzz/$target" "${args[@]}" "$build/corpus/$target" "$seeds" || status=$?
if ls "$findings" | grep -qE '^(crash|timeout|leak|oom|slow-unit)-'; then
  echo "fuzz/run.sh: findings in $findings:" >&2
  ls "$findings" | grep -E '^(crash|timeout|leak|oom|slow-unit)-' >&2
  exit 1
fi
exit "$status"
