#!/bin/sh
# --compare over the shared corpus: every object file and library compared
# with itself is link-equivalent (status 0, "no differences"); every object
# file compared with its copy whose data records tools/resplit cut in two
# (the fix-ups moved after the second part) is too; and its copy with one
# data byte inverted differs in that byte alone, at that segment and offset,
# with status 1. The copies are compared under --debug, so that every byte
# counts, those of the debug segments too (the split copy's equivalence then
# holds without it). A file the views cannot read (status 255 for --segments)
# must end --compare with 255 too.
# Usage: compare_corpus.sh MODPEEK RESPLIT CORPUS-FOLDER SCRATCH-FOLDER
modpeek=$1 resplit=$2 corpus=$3 scratch=$4
[ -d "$corpus" ] || { echo "corpus folder $corpus is absent: test skipped"; exit 77; }
mkdir -p "$scratch" || exit 2
list=$scratch/files
find "$corpus" -type f \( -iname '*.obj' -o -iname '*.lib' \) | LC_ALL=C sort > "$list"
status=0 split_total=0 mutated=0
fail() { echo "FAIL $*"; status=1; }

while IFS= read -r f; do
  "$modpeek" --segments "$f" > "$scratch/seg.out" 2> /dev/null
  readable=$?
  "$modpeek" --compare "$f" "$f" > "$scratch/self.out" 2> /dev/null
  s=$?
  if [ "$readable" = 255 ]; then
    [ "$s" = 255 ] || fail "$f: unreadable to the views, yet --compare with itself ended with $s"
    continue
  fi
  [ "$s" = 0 ] || { fail "$f: compared with itself, status $s"; head -3 "$scratch/self.out"; }
  tail -n 1 "$scratch/self.out" | grep -q ': no differences in ' || fail "$f: compared with itself: $(tail -n 1 "$scratch/self.out")"
  case $f in *.lib|*.LIB) continue;; esac

  n=$("$resplit" split "$f" "$scratch/split.obj") || continue
  split_total=$((split_total + n))
  "$modpeek" --compare --debug "$f" "$scratch/split.obj" > "$scratch/split.out" 2> /dev/null
  s=$?
  [ "$s" = 0 ] || { fail "$f: compared with its re-split copy ($n records cut), status $s"; grep -v 'link-equivalent' "$scratch/split.out" | head -5; }

  place=$("$resplit" mutate "$f" "$scratch/mutated.obj") || continue
  [ -n "$place" ] || continue
  set -- $place
  index=$1 offset=$2 old=$3 new=$4
  # The segment's name, from the first module's line of --segments.
  name=$(awk -v i="$index" '$2 == i { print $3; exit }' "$scratch/seg.out")
  hex=$(printf '0x%04X' "0x$offset")
  "$modpeek" --compare --debug "$f" "$scratch/mutated.obj" > "$scratch/mut.out" 2> /dev/null
  s=$?
  mutated=$((mutated + 1))
  [ "$s" = 1 ] || fail "$f: one byte inverted, status $s"
  # A name that several segments of the module share is followed by its
  # class and its order among them.
  want="segment $name[^:]*: bytes differ at $hex: $old vs $new"
  grep -q -e ": $want\$" "$scratch/mut.out" ||
    { fail "$f: one byte inverted at segment $index offset $offset: no line \"$want\""; head -3 "$scratch/mut.out"; }
  tail -n 1 "$scratch/mut.out" | grep -q ': 1 difference in ' || fail "$f: one byte inverted: $(tail -n 1 "$scratch/mut.out")"
done < "$list"

# The re-split and mutated copies must have been made, or the test proves nothing.
[ "$split_total" -gt 0 ] || fail "no data record of the corpus was cut"
[ "$mutated" -gt 0 ] || fail "no corpus file was mutated"
echo "records cut: $split_total, files mutated: $mutated"
exit $status
