#!/usr/bin/env bash
# --disassemble on the benchmark input against the full listing, paired
# (A B A B ..., after a warm-up), to /dev/null: the time of each, the ratio
# of the medians' rounds, and the cost per code byte (the disassembly's time
# over the bytes of its code segments) against the full listing's cost per
# input byte. The input is make_big_obj's 50 MB object file with each module
# numbering its own definitions (--per-module), as the format numbers them,
# which the disassembly reads; its code segments hold random bytes, 1 KB a
# data record, with fix-ups, the worst case for a decoder.
#     bench/disasm.sh BUILD-FOLDER [RUNS] [MEGABYTES]     (called by bench/run.sh)
set -euo pipefail
build=$1
runs=${2:-5}
mb=${3:-50}
modpeek=$build/modpeek
bin=$build/bench
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; print m}'; }
if "$modpeek" --disassemble -- /dev/null 2>&1 | grep -q 'without a disassembler'; then
  echo "== --disassemble: modpeek was built without a disassembler"
  exit 0
fi
input=$work/big.obj
"$bin/make_big_obj" "$input" "$mb" --per-module
size=$(stat -c %s "$input")
# The code bytes that the disassembly shows: the bytes of its instruction and
# data lines.
code=$("$modpeek" --disassemble -- "$input" | awk '/^[0-9A-F]+: [0-9A-F][0-9A-F] / {
    for (j = 2; j <= NF && $j ~ /^[0-9A-F][0-9A-F]$/; j++) n++ } END { print n + 0 }')
out_bytes=$("$modpeek" --disassemble -- "$input" | wc -c)
"$bin/measure" /dev/null "$modpeek" "$input" >/dev/null || true
"$bin/measure" /dev/null "$modpeek" "$input" --disassemble >/dev/null || true
: > "$work/tl"; : > "$work/td"; : > "$work/r"; : > "$work/m"
for ((i = 0; i < runs; i++)); do
  read -r tl _ < <("$bin/measure" /dev/null "$modpeek" "$input" || true)
  read -r td md < <("$bin/measure" /dev/null "$modpeek" "$input" --disassemble || true)
  echo "$tl" >> "$work/tl"; echo "$td" >> "$work/td"; echo "$md" >> "$work/m"
  awk -v a="$td" -v b="$tl" 'BEGIN {print a / b}' >> "$work/r"
done
awk -v size="$size" -v code="$code" -v out="$out_bytes" -v tl="$(median < "$work/tl")" -v td="$(median < "$work/td")" \
    -v r="$(median < "$work/r")" -v m="$(sort -n "$work/m" | tail -1)" 'BEGIN {
  printf "== --disassemble, %d MB input (%d bytes, %d of them code shown, %.1f output bytes per code byte)\n", size / 1e6, size, code, out / code
  printf "  to /dev/null: full listing %.3f s, --disassemble %.3f s, over the full listing %.2f; peak RSS %.1f MB\n", tl, td, r, m / 1024
  printf "  cost: full listing %.2f ns per input byte, --disassemble %.2f ns per code byte, %.2f times the listing per byte\n",
      1e9 * tl / size, 1e9 * td / code, (td / code) / (tl / size) }'
