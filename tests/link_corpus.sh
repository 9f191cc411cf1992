#!/bin/sh
# --undefined over an object and a library of the corpus, as a linker's
# search takes the library's modules: tests/nasm_link/calls.asm, assembled by
# nasm, calls into CS.LIB (a small-model C library). The modules that --why
# says were taken, and the names left unresolved, must be those that an
# independent reckoning from the lines of --symbols gives (the closure of the
# object's needs over the modules' publics); --symbols --linked must hear
# exactly the object and those modules; the names that only modules left out
# need are not reported; --member finds the module that defines a name over
# two libraries. Skipped (77) without nasm or the corpus's library.
#   link_corpus.sh MODPEEK SOURCE-DIR CORPUS-FOLDER SCRATCH-FOLDER
set -u
modpeek=$1 sources=$2 corpus=$3 scratch=$4
lib=$corpus/libraries/CS.LIB
command -v nasm >/dev/null 2>&1 || { echo "nasm is missing: test skipped"; exit 77; }
[ -f "$lib" ] || { echo "no $lib: test skipped"; exit 77; }
mkdir -p "$scratch" || exit 2
status=0
fail() { echo "FAIL $*"; status=1; }
obj=$scratch/calls.obj
nasm -f obj "$sources/calls.asm" -o "$obj" || { echo "FAIL nasm"; exit 1; }

"$modpeek" --undefined --why "$obj" "$lib" > "$scratch/why" 2> "$scratch/why.err" || fail "--undefined --why: status $?"
[ -s "$scratch/why.err" ] && fail "--undefined --why wrote on standard error: $(head -3 "$scratch/why.err")"
# The lines of --why name a module "lib(module)" first; the names' lines a name.
grep "^$lib(" "$scratch/why" | awk '{ print $1 }' | LC_ALL=C sort > "$scratch/taken"
grep -v "^$lib(" "$scratch/why" | awk '{ print $1 }' | LC_ALL=C sort > "$scratch/unresolved"

# The reckoning: every module's definitions and needs from --symbols, then
# the object's needs closed over the library's modules.
"$modpeek" --symbols "$obj" "$lib" 2> /dev/null | awk -v obj="$obj" '
  NF != 4 { next }
  { place = $1; kind = $2; name = $3 }
  !(place in seen) { seen[place] = 1; order[++count] = place }
  kind == "public" || kind == "communal" || kind == "comdat" || kind == "alias" || kind == "import" {
    defs[place, name] = 1; definer[name] = definer[name] ? definer[name] : place }
  kind == "local-public" || kind == "local-communal" || kind == "local-comdat" { own[place, name] = 1 }
  kind == "external" { ext[place, name] = 1; names[name] = 1 }
  kind == "local-external" { lext[place, name] = 1; names[name] = 1 }
  kind == "weak-external" { weak[place, name] = 1 }
  function needs(p, n) {
    if ((p, n) in weak) return 0
    if ((p, n) in ext) return 1
    return ((p, n) in lext) && !((p, n) in own)
  }
  function take(p,   n) {
    linked[p] = 1
    for (n in names) if (needs(p, n)) wanted[n] = 1
    for (n in names) if ((p, n) in defs) defined[n] = 1
  }
  END {
    take(obj)
    do {
      more = 0
      for (n in wanted) if (!(n in defined) && (n in definer) && !(definer[n] in linked)) {
        print definer[n] > "/dev/stderr"; take(definer[n]); more = 1
      }
    } while (more)
    for (n in wanted) if (!(n in defined)) print n
  }
' 2> "$scratch/reckoned.taken" | LC_ALL=C sort > "$scratch/reckoned.unresolved"
LC_ALL=C sort -o "$scratch/reckoned.taken" "$scratch/reckoned.taken"
[ -s "$scratch/taken" ] || fail "--why took no module of $lib"
cmp -s "$scratch/taken" "$scratch/reckoned.taken" ||
  fail "the modules taken differ from the reckoning: $(diff "$scratch/reckoned.taken" "$scratch/taken" | head -5)"
cmp -s "$scratch/unresolved" "$scratch/reckoned.unresolved" ||
  fail "the names unresolved differ from the reckoning: $(diff "$scratch/reckoned.unresolved" "$scratch/unresolved" | head -5)"
grep -qx "_no_such_routine" "$scratch/unresolved" || fail "_no_such_routine is not unresolved"
grep -q "^$lib(STRLEN) _strlen $obj\$" "$scratch/why" || fail "--why does not take STRLEN for _strlen of the object"

# --linked: the object and the modules taken, no other.
"$modpeek" --symbols --linked "$obj" "$lib" | awk '{ print $1 }' | LC_ALL=C sort -u > "$scratch/linked"
{ echo "$obj"; cat "$scratch/taken"; } | LC_ALL=C sort > "$scratch/expected.linked"
cmp -s "$scratch/linked" "$scratch/expected.linked" ||
  fail "--symbols --linked hears other modules: $(diff "$scratch/expected.linked" "$scratch/linked" | head -5)"

# The library alone needs more than the link of the object does.
all=$("$modpeek" --undefined "$lib" | wc -l)
linked=$(wc -l < "$scratch/unresolved")
[ "$all" -gt "$linked" ] || fail "--undefined of the library alone ($all) is not more than of the link ($linked)"

# --member over two libraries: which module of which defines _strlen.
other=$corpus/libraries/CLIB3R.LIB
if [ -f "$other" ]; then
  "$modpeek" --symbols --defined-only --member _strlen "$other" "$lib" > "$scratch/member" ||
    fail "--member _strlen: status $?"
  grep -q "^$lib(STRLEN) public _strlen " "$scratch/member" || fail "--member _strlen does not find $lib(STRLEN)"
  awk '{ print $1 }' "$scratch/member" | grep -v "(STRLEN)$" | grep -q . && fail "--member _strlen hears other modules"
fi
[ $status = 0 ] && echo "calls.obj with CS.LIB: $(wc -l < "$scratch/taken") modules taken, $linked names unresolved, as reckoned"
exit $status
