#!/bin/sh
# The views over every object file and library of the shared corpus: each
# view reads them all in one process and ends with a status of the views
# (0, 1, 3 or 255); its lines are those of the files read one per process, in
# order, and its status is the worst of theirs. The names of --undefined are
# those that an independent reckoning from the lines of --symbols gives, over
# the objects alone and over the libraries alone: the externals that no public, communal, COMDAT, alias or import of any module
# defines (a local external: none of its own module), weak ones aside.
# Usage: views_corpus.sh MODPEEK CORPUS-FOLDER SCRATCH-FOLDER
modpeek=$1 corpus=$2 scratch=$3
[ -d "$corpus" ] || { echo "corpus folder $corpus is absent: test skipped"; exit 77; }
mkdir -p "$scratch" || exit 2
list=$scratch/files
find "$corpus" -type f \( -iname '*.obj' -o -iname '*.lib' \) | LC_ALL=C sort > "$list"
status=0
fail() { echo "FAIL $*"; status=1; }
known() { case $1 in 0|1|3|255) return 0;; esac; return 1; }

# Every file of the list as the arguments of one run: run_all VIEW, its
# status in $all.
run_all() {
  tr '\n' '\0' < "$list" | xargs -0 sh -c '"$0" "$@"; echo $? > "'"$scratch"'/all.status"' "$modpeek" "$1"
  all=$(cat "$scratch/all.status")
}

for view in --segments --symbols --undefined; do
  run_all $view > "$scratch/all.out" 2> "$scratch/all.err"
  known "$all" || fail "$view over the corpus ended with status $all"
  [ -s "$scratch/all.out" ] || fail "$view over the corpus wrote nothing"
  [ "$view" = --undefined ] && continue
  : > "$scratch/each.out"
  : > "$scratch/each.err"
  worst=0
  while IFS= read -r f; do
    "$modpeek" $view "$f" >> "$scratch/each.out" 2>> "$scratch/each.err"
    s=$?
    known "$s" || fail "$view $f ended with status $s"
    [ "$s" -gt "$worst" ] && worst=$s
  done < "$list"
  cmp -s "$scratch/all.out" "$scratch/each.out" || fail "$view: the lines of one run differ from those of one run per file"
  cmp -s "$scratch/all.err" "$scratch/each.err" || fail "$view: the diagnostics of one run differ from those of one run per file"
  [ "$all" = "$worst" ] || fail "$view: one run ended with $all, the worst file with $worst"
done

# The independent reckoning of --undefined from --symbols: PLACE KIND NAME WHERE,
# over the objects alone and over the libraries alone (there no linker's
# search of the libraries takes some modules and leaves others).
grep -i '\.lib$' "$list" > "$scratch/libraries"
grep -iv '\.lib$' "$list" > "$scratch/objects"
for part in objects libraries; do
tr '\n' '\0' < "$scratch/$part" | xargs -0 "$modpeek" --symbols 2> /dev/null | awk '
  NF != 4 { next }
  { place = $1; kind = $2; name = $3 }
  place != last { flush(); last = place }
  kind == "public" || kind == "communal" || kind == "comdat" || kind == "alias" || kind == "import" {
    defined[name] = 1; own[name] = 1 }
  kind == "local-public" || kind == "local-communal" || kind == "local-comdat" { own[name] = 1 }
  kind == "external" { ext[name] = 1 }
  kind == "local-external" { lext[name] = 1 }
  kind == "weak-external" { weak[name] = 1 }
  function flush(   n) {
    for (n in ext) if (!(n in weak)) need(n)
    for (n in lext) if (!(n in own) && !(n in weak)) need(n)
    split("", ext); split("", lext); split("", weak); split("", own)
  }
  function need(n) { if (!((n, last) in seen)) { seen[n, last] = 1; needed[n] = 1 } }
  END { flush(); for (n in needed) if (!(n in defined)) print n }
' | LC_ALL=C sort > "$scratch/reckoned"
tr '\n' '\0' < "$scratch/$part" | xargs -0 "$modpeek" --undefined 2> /dev/null | awk '{ print $1 }' | LC_ALL=C sort > "$scratch/undefined"
cmp -s "$scratch/reckoned" "$scratch/undefined" ||
  fail "--undefined over the $part gives other names than the reckoning from --symbols: $(diff "$scratch/reckoned" "$scratch/undefined" | head -5)"
[ -s "$scratch/undefined" ] || fail "--undefined over the corpus's $part names nothing"
done
[ $status = 0 ] && echo "views over $(wc -l < "$list") files: one run is the runs per file; --undefined is the reckoning"
exit $status
