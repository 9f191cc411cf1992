#!/usr/bin/env bash
# --undefined's benchmark, run by bench/run.sh: one module of 1, 3 and 10
# million publics and 1000 externals (make_big_obj --publics), its plain
# listing against --undefined, each the median of RUNS, time and peak
# memory by /usr/bin/time -v. Target at 10 million: --undefined within 3
# times the listing's time and 2 times its memory.
#     bench/undefined.sh MODPEEK BENCH-BIN-FOLDER [RUNS]
set -euo pipefail
modpeek=$1 bin=$2 runs=${3:-3}
[ -x /usr/bin/time ] || { echo "== undefined: no /usr/bin/time, skipped"; exit 0; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; print m}'; }
# measure FILE OPTIONS...: "SECONDS KILOBYTES", the medians of the runs.
measure() {
  local file=$1; shift
  : > "$work/t"; : > "$work/m"
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -v "$modpeek" "$@" "$file" > /dev/null 2> "$work/v" || true
    awk -F': ' '/Elapsed/ { n = split($2, p, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + p[k]; print s }' "$work/v" >> "$work/t"
    awk -F': ' '/Maximum resident/ { print $2 }' "$work/v" >> "$work/m"
  done
  echo "$(median < "$work/t") $(median < "$work/m")"
}
echo "== undefined: one module of N million publics, the listing against --undefined"
for n in 1 3 10; do
  "$bin/make_big_obj" "$work/pub.obj" $n --publics
  read -r lt lm < <(measure "$work/pub.obj")
  read -r ut um < <(measure "$work/pub.obj" --undefined)
  awk -v n=$n -v lt="$lt" -v lm="$lm" -v ut="$ut" -v um="$um" 'BEGIN {
    printf "%2d M publics: listing %.2f s %d MB, --undefined %.2f s %d MB (%.1fx time, %.1fx memory)\n",
      n, lt, lm / 1024, ut, um / 1024, ut / (lt > 0 ? lt : 0.01), um / lm }'
done
