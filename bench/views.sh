#!/usr/bin/env bash
# The views' benchmark, run by bench/run.sh: --symbols and --undefined, as
# lines and as the objects of --json, over
# every object file and library of the corpus (../shared/corpus) in one
# process, against one process per file doing the same, and against the
# full listing of the same files (one process per file, --library
# --keep-going, as the views read them), all to /dev/null. The commands run
# in turn (A B C ..., after a warm-up); times and ratios are medians of the
# rounds. Targets: one process at most 0.3 of one per file, and at least 10
# times faster than the full listing.
#     bench/views.sh MODPEEK BENCH-BIN-FOLDER [RUNS]
set -euo pipefail
modpeek=$1 bin=$2 runs=${3:-5}
corpus=$(cd "$(dirname "$0")/../.." && pwd)/shared/corpus
[ -d "$corpus" ] || { echo "== views: no corpus at $corpus, skipped"; exit 0; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
find "$corpus" -type f \( -iname '*.obj' -o -iname '*.lib' \) | LC_ALL=C sort > "$work/list"
mapfile -t files < "$work/list"
bytes=$(cat "${files[@]}" | wc -c)
median() { sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; print m}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {print a / b}'; }
# The status of the runs is the files' (255 for the corpus's two COFF files).
# A view is its options, split at spaces ("--json --symbols").
one() { { "$bin/measure" /dev/null "$modpeek" $1 "${files[@]}" 2>/dev/null || true; } | awk '{print $1}'; }
each() { { "$bin/spawn_each" /dev/null "$work/list" "$modpeek" "$@" || true; } | awk '{print $1}'; }

echo "== views: ${#files[@]} files ($bytes bytes), one process against one per file and the full listing"
listing_done=0
for view in --symbols --undefined "--json --symbols" "--json --undefined"; do
  one "$view" >/dev/null; each $view >/dev/null
  [ $listing_done = 1 ] || each --library --keep-going >/dev/null
  : > "$work/t1"; : > "$work/te"; : > "$work/r1"; : > "$work/rl"
  [ $listing_done = 1 ] || : > "$work/tl"
  for ((i = 0; i < runs; i++)); do
    t1=$(one "$view"); te=$(each $view)
    if [ $listing_done = 0 ]; then tl=$(each --library --keep-going); echo "$tl" >> "$work/tl"; fi
    tl=$(median < "$work/tl")
    echo "$t1" >> "$work/t1"; echo "$te" >> "$work/te"
    ratio "$t1" "$te" >> "$work/r1"; ratio "$tl" "$t1" >> "$work/rl"
  done
  listing_done=1
  awk -v v="$view" -v t1="$(median < "$work/t1")" -v te="$(median < "$work/te")" -v tl="$(median < "$work/tl")" \
      -v r1="$(median < "$work/r1")" -v rl="$(median < "$work/rl")" 'BEGIN {
    printf "  %-18s one process %.4f s, one per file %.4f s (one over each %.3f, target <= 0.3); full listing %.4f s (%.1f times the view, target >= 10)\n",
        v, t1, te, r1, tl, rl }'
done
