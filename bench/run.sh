#!/usr/bin/env bash
# The benchmark: builds in Release, makes a 5 MB and a 50 MB object file, and
# runs modpeek's full listing and the hex-dump baseline in turn (A B A B ...,
# after a warm-up), to /dev/null and to a file. Prints the medians, modpeek's
# time over the baseline's (pair by pair, median), the listing's bytes per
# input byte, MB/s of input and the peak resident memory.
#     bench/run.sh [RUNS]        (RUNS defaults to 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=build-bench
cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DMODPEEK_TESTS=OFF -DMODPEEK_BENCH=ON >/dev/null
cmake --build $build -j "$(nproc)" >/dev/null
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; print m}'; }

for mb in 5 50; do
  input=$work/BIG$mb.OBJ
  $build/bench/make_big_obj "$input" $mb
  size=$(stat -c %s "$input")
  echo "== ${mb} MB input ($size bytes)"
  for target in /dev/null file; do
    out=/dev/null; [ "$target" = file ] && out=$work/listing.txt
    # warm-up
    $build/bench/measure "$out" $build/modpeek "$input" >/dev/null || true
    $build/bench/measure "$out" $build/bench/hexdump_baseline "$input" >/dev/null
    : > "$work/m"; : > "$work/b"; : > "$work/r"; : > "$work/rss"
    for ((i = 0; i < runs; i++)); do
      read -r tm rss < <($build/bench/measure "$out" $build/modpeek "$input" || true)
      read -r tb _ < <($build/bench/measure "$out" $build/bench/hexdump_baseline "$input")
      echo "$tm" >> "$work/m"; echo "$tb" >> "$work/b"; echo "$rss" >> "$work/rss"
      awk -v a="$tm" -v b="$tb" 'BEGIN {print a / b}' >> "$work/r"
    done
    listing=$($build/modpeek "$input" | wc -c)
    mm=$(median < "$work/m"); mb_=$(median < "$work/b"); ratio=$(median < "$work/r")
    rss=$(sort -n "$work/rss" | tail -1)
    awk -v t="$target" -v mm="$mm" -v mb="$mb_" -v r="$ratio" -v l="$listing" -v s="$size" -v rss="$rss" 'BEGIN {
      printf "  to %-9s modpeek %.3f s, baseline %.3f s, ratio %.2f; listing %.2f bytes/input byte; %.1f MB/s; peak RSS %.1f MB (input %.1f MB)\n",
        t, mm, mb, r, l / s, s / mm / 1e6, rss / 1024, s / 1048576 }'
  done
done
