#!/bin/sh
# The library's example (examples/publics.cpp) over the bundled sample and
# every corpus file and library: the sample's publics and externals are the
# ones its fixture (samples/hello.omf) defines; and for every file the
# publics and externals, in order, the statuses and the diagnostics are
# those of `modpeek --symbols` on it, which reads them through the view of
# its own. Without the corpus folder only the sample is read.
#
# Usage: api_example.sh PUBLICS MODPEEK SAMPLE CORPUS-FOLDER SCRATCH
publics=$1 modpeek=$2 sample=$3 corpus=$4 scratch=$5
rm -rf "$scratch" && mkdir -p "$scratch" || exit 2
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# The fixture's one public and one external, and its module's name.
"$publics" "$sample" >"$scratch/sample" 2>"$scratch/sample.err" || fail "the sample's status is $?"
printf 'module 1 hello.asm\npublic _main _TEXT:0000\nexternal _exit external\n' >"$scratch/sample.expected"
cmp -s "$scratch/sample.expected" "$scratch/sample" || fail "the sample: $(diff "$scratch/sample.expected" "$scratch/sample")"
[ -s "$scratch/sample.err" ] && fail "the sample has diagnostics: $(cat "$scratch/sample.err")"

# A file that does not open: no module, its diagnostic, 255.
"$publics" "$scratch/missing.obj" >"$scratch/missing" 2>"$scratch/missing.err"
status=$?
[ "$status" -eq 255 ] || fail "a missing file's status is $status"
[ -s "$scratch/missing" ] && fail "a missing file lists: $(cat "$scratch/missing")"
grep -q "^modpeek: $scratch/missing.obj: unable to open: no such file or directory$" "$scratch/missing.err" ||
  fail "a missing file's diagnostic: $(cat "$scratch/missing.err")"

# The lines of --symbols that the example writes, in its form, the publics
# first and the externals after them (each in the records' order, as the
# example writes a module's); offsets of either without the leading zeros
# past four digits.
# --symbols writes a name's control bytes as \xNN and a backslash as \\;
# the example writes the bytes as they are, so those escapes are undone first.
from_symbols() {
  perl -pe 's/\\(\\|x([0-9A-F]{2}))/defined $2 ? chr(hex $2) : "\\"/ge' "$1" >"$1.bytes"
  awk '$2 == "public" || $2 == "local-public" { print $2, $3, $4; next }
       $2 == "external" || $2 == "local-external" || $2 == "communal" || $2 == "local-communal" {
         print "external", $3, $2 }' "$1.bytes" >"$1.form"
  kinds "$1.form"
}
kinds() { grep -aE '^(local-)?public ' "$@"; grep -a '^external ' "$@"; }
offsets() { sed -E 's/:0*([0-9A-F]{4,})$/:\1/'; }

files=0
for file in "$sample" $(find "$corpus" -type f \( -iname '*.obj' -o -iname '*.lib' -o -iname '*.o' \) 2>/dev/null | sort); do
  files=$((files + 1))
  "$publics" "$file" >"$scratch/api" 2>"$scratch/api.err"
  api_status=$?
  "$modpeek" --symbols "$file" >"$scratch/symbols" 2>"$scratch/symbols.err"
  symbols_status=$?
  kinds "$scratch/api" | offsets >"$scratch/api.lines"
  from_symbols "$scratch/symbols" | offsets >"$scratch/symbols.lines"
  [ -s "$scratch/symbols" ] && [ ! -s "$scratch/symbols.lines" ] && [ -s "$scratch/api.lines" ] &&
    fail "$file: --symbols gave no public or external, the library some"
  cmp -s "$scratch/symbols.lines" "$scratch/api.lines" ||
    fail "$file: the publics and externals differ (< --symbols, > the library):
$(diff "$scratch/symbols.lines" "$scratch/api.lines" | head -n 10)"
  [ "$api_status" -eq "$symbols_status" ] || fail "$file: status $api_status, --symbols $symbols_status"
  cmp -s "$scratch/symbols.err" "$scratch/api.err" ||
    fail "$file: the diagnostics differ: $(diff "$scratch/symbols.err" "$scratch/api.err" | head -n 6)"
done
[ "$failures" -eq 0 ] && echo "$files files: the library's publics and externals are those of --symbols"
[ "$failures" -eq 0 ]
