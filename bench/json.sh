#!/usr/bin/env bash
# The benchmark of --json, part of bench/run.sh: --json of the 50 MB
# benchmark input (bench/make_big_obj) against its full listing, to
# /dev/null and to a file, paired (A B A B ..., after a warm-up); the time
# and ratio are medians of the rounds. Target: --json at most twice the full
# listing's time. Also the output's bytes per input byte of both, and --json
# with /d (the data bytes in hex) against the listing with /d.
#     bench/json.sh MODPEEK BENCH-BIN-FOLDER [RUNS]
set -euo pipefail
modpeek=$1 bin=$2 runs=${3:-5}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; print m}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {print a / b}'; }
input=$work/BIG50.OBJ
"$bin/make_big_obj" "$input" 50
size=$(stat -c %s "$input")
json_bytes=$("$modpeek" --json "$input" | wc -c)
list_bytes=$("$modpeek" "$input" | wc -c)
json_d_bytes=$("$modpeek" --json /d "$input" | wc -c)
echo "== --json, 50 MB input ($size bytes): $(ratio "$json_bytes" "$size" | xargs printf '%.2f') output bytes per input byte" \
     "(full listing $(ratio "$list_bytes" "$size" | xargs printf '%.2f'), --json /d $(ratio "$json_d_bytes" "$size" | xargs printf '%.2f'))"
time_of() { { "$bin/measure" "$1" "${@:2}" || true; } | awk '{print $1, $2}'; }
for target in /dev/null file; do
  out=/dev/null; [ "$target" = file ] && out=$work/out.txt
  for d in "" /d; do
    # shellcheck disable=SC2086
    time_of "$out" "$modpeek" "$input" $d >/dev/null; time_of "$out" "$modpeek" --json $d "$input" >/dev/null
    : > "$work/tl"; : > "$work/tj"; : > "$work/r"; : > "$work/m"
    for ((i = 0; i < runs; i++)); do
      [ "$target" = file ] && rm -f "$out"
      # shellcheck disable=SC2086
      read -r tl _ < <(time_of "$out" "$modpeek" "$input" $d)
      [ "$target" = file ] && rm -f "$out"
      # shellcheck disable=SC2086
      read -r tj mj < <(time_of "$out" "$modpeek" --json $d "$input")
      echo "$tl" >> "$work/tl"; echo "$tj" >> "$work/tj"; echo "$mj" >> "$work/m"
      ratio "$tj" "$tl" >> "$work/r"
    done
    awk -v t="$target" -v o="${d:-full}" -v tl="$(median < "$work/tl")" -v tj="$(median < "$work/tj")" \
        -v r="$(median < "$work/r")" -v m="$(sort -n "$work/m" | tail -1)" 'BEGIN {
      printf "  to %-9s %-4s listing %.3f s, --json %.3f s, --json over the listing %.2f (target <= 2); --json peak RSS %.1f MB\n",
          t, o, tl, tj, r, m / 1024 }'
  done
done
