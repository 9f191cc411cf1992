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

# ---- Libraries (--library) -------------------------------------------------
# The benchmark's modules as an object file and packed into an OMF library
# (make_big_obj --library), listed in turn (A B A B ..., after a warm-up) to
# /dev/null: the time per input byte of each and, pair by pair, the median of
# the library's over the object file's.
for mb in 5 50; do
  obj=$work/LIBMODS$mb.OBJ; lib=$work/BIG$mb.LIB
  $build/bench/make_big_obj "$obj" $mb
  $build/bench/make_big_obj "$lib" $mb --library
  so=$(stat -c %s "$obj"); sl=$(stat -c %s "$lib")
  echo "== ${mb} MB of modules: object file $so bytes, library $sl bytes"
  $build/bench/measure /dev/null $build/modpeek "$obj" >/dev/null || true
  $build/bench/measure /dev/null $build/modpeek "$lib" --library >/dev/null || true
  : > "$work/lo"; : > "$work/ll"; : > "$work/lr"
  for ((i = 0; i < runs; i++)); do
    read -r to _ < <($build/bench/measure /dev/null $build/modpeek "$obj" || true)
    read -r tl _ < <($build/bench/measure /dev/null $build/modpeek "$lib" --library || true)
    echo "$to" >> "$work/lo"; echo "$tl" >> "$work/ll"
    awk -v a="$tl" -v b="$to" -v sa="$sl" -v sb="$so" 'BEGIN {print (a / sa) / (b / sb)}' >> "$work/lr"
  done
  awk -v to="$(median < "$work/lo")" -v tl="$(median < "$work/ll")" -v r="$(median < "$work/lr")" \
      -v so="$so" -v sl="$sl" 'BEGIN {
    printf "  object file %.2f ns/input byte, library %.2f ns/input byte, ratio %.2f\n", to / so * 1e9, tl / sl * 1e9, r }'
done
