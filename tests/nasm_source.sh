#!/bin/sh
# --disassemble --source, proved by the round trip: each source of
# tests/nasm/ is assembled by nasm -f obj, given back as NASM source by
# --source, reassembled by NASM and compared with the first object by
# --compare: every one must come back link-equivalent, with status 0 from
# --source. Then every object file of the shared corpus (where it is there)
# makes the same trip, and:
#   - a module that --source calls equivalent (status 0) must compare
#     link-equivalent (status 0), and its source must assemble;
#   - a file that the expected list marks "equivalent" must come back so;
#   - a file that the list does not mark so is reported, with the first
#     construct that --source marks "; not NASM:" (the list's reason).
# The figures end the output. Without nasm the test reports itself skipped
# (77); a build without the decoder is skipped too.
#   nasm_source.sh MODPEEK SOURCE-DIR CORPUS-DIR EXPECTED-LIST OUTPUT-DIR
set -u
modpeek=$1 sources=$2 corpus=$3 expected=$4 out=$5
command -v nasm >/dev/null 2>&1 || {
  echo "nasm is missing: test skipped (Debian and Ubuntu: apt-get install nasm)"
  exit 77
}
mkdir -p "$out" || exit 2
failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

# round_trip OBJECT BASE: sets source_status, nasm_ok, compare_status.
round_trip() {
  "$modpeek" --disassemble --source -- "$1" >"$out/$2.src.asm" 2>"$out/$2.src.err"
  source_status=$?
  if [ "$source_status" -eq 255 ] && grep -q 'without a disassembler' "$out/$2.src.err"; then
    echo "modpeek was built without a disassembler: test skipped"
    exit 77
  fi
  nasm_ok=0
  compare_status=-
  if nasm -f obj -o "$out/$2.re.obj" "$out/$2.src.asm" 2>"$out/$2.nasm.err"; then
    nasm_ok=1
    "$modpeek" --compare -- "$1" "$out/$2.re.obj" >"$out/$2.cmp" 2>&1
    compare_status=$?
  fi
}

tests_total=0 tests_back=0
for source in "$sources"/*.asm; do
  base=$(basename "$source" .asm)
  if ! nasm -f obj -o "$out/$base.obj" "$source"; then
    fail "nasm -f obj $source"
    continue
  fi
  tests_total=$((tests_total + 1))
  round_trip "$out/$base.obj" "$base"
  if [ "$source_status" -ne 0 ]; then
    fail "$base: --source ended with status $source_status"; grep '; not NASM' "$out/$base.src.asm" | head -3
  elif [ "$nasm_ok" -ne 1 ]; then
    fail "$base: NASM did not assemble the source"; head -3 "$out/$base.nasm.err"
  elif [ "$compare_status" -ne 0 ]; then
    fail "$base: the reassembled module is not link-equivalent"; head -5 "$out/$base.cmp"
  else
    tests_back=$((tests_back + 1))
  fi
done
echo "tests/nasm: $tests_back of $tests_total modules come back link-equivalent"

if [ ! -d "$corpus" ]; then
  echo "corpus folder $corpus is absent: its objects are not tried"
  [ "$failed" -eq 0 ] || exit 1
  exit 0
fi
results=$out/corpus_results
: >"$results"
total=0 back=0 claimed=0
find "$corpus" -type f -iname '*.obj' | LC_ALL=C sort >"$out/corpus_files"
while IFS= read -r f; do
  rel=${f#"$corpus"/}
  base=corpus_$(printf '%s' "$rel" | tr -c 'A-Za-z0-9._-' '_')
  total=$((total + 1))
  round_trip "$f" "$base"
  if [ "$source_status" -eq 0 ]; then
    claimed=$((claimed + 1))
    [ "$nasm_ok" -eq 1 ] || { fail "$rel: --source called it equivalent, but NASM did not assemble it"; head -3 "$out/$base.nasm.err"; }
    [ "$compare_status" = 0 ] || { fail "$rel: --source called it equivalent, but --compare differs"; head -3 "$out/$base.cmp"; }
  fi
  if [ "$compare_status" = 0 ]; then
    back=$((back + 1))
    printf '%s\tequivalent\n' "$rel" >>"$results"
  else
    reason=$(grep -m 1 '^; not NASM: ' "$out/$base.src.asm" | sed 's/^; not NASM: //')
    [ -n "$reason" ] || reason="--source status $source_status, --compare status $compare_status"
    printf '%s\tnot equivalent: %s\n' "$rel" "$reason" >>"$results"
  fi
done <"$out/corpus_files"

# The files that came back before must come back now.
while IFS="$(printf '\t')" read -r rel verdict; do
  case $rel in '#'*|'') continue;; esac
  [ "$verdict" = equivalent ] || continue
  grep -q "^$(printf '%s' "$rel" | sed 's/[][\.*^$]/\\&/g')	equivalent\$" "$results" ||
    fail "$rel: came back link-equivalent before, not now: $(grep -F "$rel	" "$results" | cut -f2)"
done <"$expected"
newly=$(cut -f1,2 "$results" | grep '	equivalent$' | cut -f1 | while IFS= read -r rel; do
  grep -qF "$rel	equivalent" "$expected" || echo "$rel"
done)
[ -z "$newly" ] || { echo "come back link-equivalent now, not in $expected (update it):"; echo "$newly"; }
echo "corpus: $back of $total object files come back link-equivalent ($claimed called equivalent by --source)"
echo "the list of this run: $results"
[ "$failed" -eq 0 ] || exit 1
exit 0
