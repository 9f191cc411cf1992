#!/bin/sh
# --extract, --output and --force on small libraries of the fixture compiler:
# which modules are written, their bytes, their file names, the messages on
# standard error, the statuses, and what is never touched (a file that
# exists, a symbolic link, anything outside the output folder).
#
# A module's file is checked against the same module compiled alone by
# omfasm: the fixture compiler writes the module's records itself, so an
# extraction that cuts a byte too few or too many, or starts on the wrong
# page, shows as a difference.
#
# Usage: extract.sh MODPEEK OMFASM SCRATCH
modpeek=$1 omfasm=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 2
failures=0

fail() {
  echo "FAIL $case: $*"
  failures=$((failures + 1))
}

# compile NAME: compiles NAME.omf (from standard input) to NAME.
compile() {
  cat >"$1.omf"
  "$omfasm" "$1.omf" "$1" || { echo "omfasm failed on $1.omf"; exit 2; }
}

# run ARGS...: runs modpeek in the folder "work", keeping its status and
# both streams; it must write nothing to standard output.
run() {
  (cd work && "$modpeek" "$@" >../stdout 2>../stderr)
  status=$?
  [ -s stdout ] && fail "wrote to standard output: $(cat stdout)"
}

# expect STATUS LINE...: the status and standard error's lines.
expect() {
  want_status=$1
  shift
  [ "$status" -eq "$want_status" ] || fail "status $status, expected $want_status"
  printf '%s\n' "$@" >want_stderr
  [ $# -eq 0 ] && : >want_stderr
  cmp -s want_stderr stderr || fail "standard error differs: $(diff want_stderr stderr)"
}

# files FOLDER NAME...: the folder holds exactly these files.
files() {
  folder=$1
  shift
  printf '%s\n' "$@" | sort >want_files
  [ $# -eq 0 ] && : >want_files
  (cd "$folder" && find . -mindepth 1 | sed 's|^\./||' | sort) >got_files
  cmp -s want_files got_files || fail "$folder holds otherwise: $(diff want_files got_files)"
}

# same FILE MODULE: FILE holds the bytes of the module compiled alone.
same() {
  cmp -s "$1" "$2" || fail "$1 is not the module's bytes ($2)"
}

fresh() {
  rm -rf work && mkdir work
}

# The modules, each also compiled alone. alpha.c defines _alpha and _gamma;
# beta.asm's name has a folder; the third module repeats alpha's name in
# other case and lies straight after beta, without padding to its page.
compile alpha.obj <<'EOF'
THEADR "alpha.c"
LNAMES "" "_TEXT" "CODE"
SEGDEF 48 w:0004 i:2 i:3 i:1
PUBDEF i:0 i:1 "_alpha" w:0000 i:0 "_gamma" w:0002 i:0
LEDATA i:1 w:0000 C3 C3 C3 C3
MODEND 00
EOF
compile beta.obj <<'EOF'
THEADR "src\\beta.asm"
EXTDEF "_alpha" i:0
PUBDEF i:0 i:0 w:0000 "_beta" w:0000 i:0
MODEND 00
EOF
compile alpha2.obj <<'EOF'
THEADR "ALPHA.ASM"
PUBDEF i:0 i:0 w:0000 "_third" w:0001 i:0
MODE32 00
EOF
{ echo '@library page:32'; echo '@module pad:CC'; cat alpha.obj.omf
  echo '@module'; cat beta.obj.omf; echo '@module unaligned'; cat alpha2.obj.omf; } | compile THREE.LIB

case="a public, a module's name and a module's name in full choose their modules, each written once"
fresh
cp THREE.LIB work/
run THREE.LIB --extract _gamma --extract=BETA --extract src\\beta.asm
expect 0 "modpeek: wrote alpha.obj" "modpeek: wrote beta.obj"
files work THREE.LIB alpha.obj beta.obj
same work/alpha.obj alpha.obj
same work/beta.obj beta.obj

case='"*" writes every module; a second module of one name (in any case) gets its number; --output DIR'
fresh
mkdir work/out
run ../THREE.LIB --extract '*' --output out
expect 0 "modpeek: wrote out/alpha.obj" "modpeek: wrote out/beta.obj" "modpeek: wrote out/ALPHA~3.obj"
files work/out alpha.obj beta.obj ALPHA~3.obj
same work/out/alpha.obj alpha.obj
same work/out/beta.obj beta.obj
same work/out/ALPHA~3.obj alpha2.obj

case="a file that exists is not overwritten without --force; the others are written; status 5"
fresh
echo keep >work/alpha.obj
run ../THREE.LIB --extract _beta --extract _alpha
expect 5 "modpeek: alpha.obj: file exists; not overwritten without --force" "modpeek: wrote beta.obj"
[ "$(cat work/alpha.obj)" = keep ] || fail "alpha.obj was changed"
same work/beta.obj beta.obj

case="--force overwrites a file that exists, a longer one too, keeping its mode and leaving no temporary file"
fresh
head -c 5000 /dev/zero >work/alpha.obj
chmod 640 work/alpha.obj
run ../THREE.LIB --extract _alpha --force
expect 0 "modpeek: wrote alpha.obj"
same work/alpha.obj alpha.obj
[ "$(stat -c %a work/alpha.obj)" = 640 ] || fail "alpha.obj's mode is $(stat -c %a work/alpha.obj)"
files work alpha.obj

case="a symbolic link in the folder is never followed, with --force or without"
fresh
mkdir work/out
ln -s ../../outside.obj work/out/alpha.obj
rm -f outside.obj
run ../THREE.LIB --extract _alpha --output out/
expect 5 "modpeek: out/alpha.obj: file exists; not overwritten without --force"
run ../THREE.LIB --extract _alpha --output out/ --force
expect 5 "modpeek: out/alpha.obj: a symbolic link; not followed"
[ -e outside.obj ] && fail "the link was followed"
[ -L work/out/alpha.obj ] || fail "the link was replaced"

case="a name that finds no module: each such name named, nothing written, status 4"
fresh
run ../THREE.LIB --extract _gamma --extract _nobody --extract nothing.c
expect 4 "modpeek: ../THREE.LIB: no module is named _nobody or defines it" \
  "modpeek: ../THREE.LIB: no module is named nothing.c or defines it"
files work

case="an object file is no library: status 4; a missing library: status 255; a folder that is no folder: status 5"
fresh
run ../alpha.obj --extract x
expect 4 "modpeek: ../alpha.obj: not a library (its first byte is not F0); --extract takes the modules of a library"
run nothing.lib --extract x
expect 255 "modpeek: NOTHING.LIB: No such file or directory"
touch work/plain
run ../THREE.LIB --extract _alpha --output plain
expect 5 "modpeek: plain: Not a directory"
files work plain

case="the library read from standard input"
fresh
(cd work && "$modpeek" - --extract _beta <../THREE.LIB >../stdout 2>../stderr)
status=$?
expect 0 "modpeek: wrote beta.obj"
same work/beta.obj beta.obj

# Module names that would lead out of the folder or hold bytes no file name
# should: folders, drives and ".." go, control bytes, bytes above 7E, "/",
# "\" and ":" become "_", leading dots go, and a name left empty is the
# module's number.
i=0
for name in '../../x.c' 'C:\\A\\B.OBJ' 'a\0b\xFF:c' '..' '\x01/..' '.hidden.c' 'dir/sub\\' 'lib:x:y'; do
  i=$((i + 1))
  printf 'THEADR "%s"\nMODEND 00\n' "$name" | compile "hostile$i.obj"
done
{ echo '@library'; for k in 1 2 3 4 5 6 7 8; do echo '@module'; cat "hostile$k.obj.omf"; done; } | compile HOSTILE.LIB

case="hostile module names stay inside the output folder"
fresh
mkdir -p work/deep/out
run ../HOSTILE.LIB --extract '*' --output deep/out
expect 0 "modpeek: wrote deep/out/x.obj" "modpeek: wrote deep/out/B.obj" "modpeek: wrote deep/out/a_b__c.obj" \
  "modpeek: wrote deep/out/module4.obj" "modpeek: wrote deep/out/module5.obj" "modpeek: wrote deep/out/hidden.obj" \
  "modpeek: wrote deep/out/module7.obj" "modpeek: wrote deep/out/lib_x_y.obj"
files work deep deep/out deep/out/x.obj deep/out/B.obj deep/out/a_b__c.obj deep/out/module4.obj \
  deep/out/module5.obj deep/out/hidden.obj deep/out/module7.obj deep/out/lib_x_y.obj
same work/deep/out/x.obj hostile1.obj
same work/deep/out/a_b__c.obj hostile3.obj
same work/deep/out/lib_x_y.obj hostile8.obj

# A module whose records run to the dictionary without a MODEND is not
# written; the module before it is.
compile CUT.LIB <<'EOF'
@library
@module
THEADR "whole.c"
MODEND 00
@module
THEADR "cut.c"
LNAMES "CODE"
EOF
case="a module with no MODEND is not written: status 5"
fresh
run ../CUT.LIB --extract '*'
expect 5 "modpeek: wrote whole.obj" \
  "modpeek: ../CUT.LIB: module 2 (cut.obj) at offset 0030: no MODEND before the module area's end; not written"
files work whole.obj

# A module without MODEND that the next module's header follows straight
# away, at the next page (module 1 fills two pages of 16 bytes): the next
# module is its own, found by name and by its public and written alone; the
# one before it, without MODEND, is not written (nor the two together).
compile second.obj <<'EOF'
THEADR "second.c"
COMENT 00 00 "a translator"
LNAMES "" "_TEXT" "CODE"
SEGDEF 48 w:0004 i:2 i:3 i:1
PUBDEF i:0 i:1 "_second" w:0000 i:0
MODEND 00
EOF
{ echo '@library'; echo '@module'; printf 'THEADR "first.c"\nLNAMES "" "ABCDEFGHIJKLMN"\n'
  echo '@module unaligned'; cat second.obj.omf; } | compile SWALLOW.LIB
for name in '*' second.c _second; do
  case="a module's header after a module without MODEND starts a module of its own: --extract $name"
  fresh
  run ../SWALLOW.LIB --extract "$name"
  if [ "$name" = '*' ]; then
    expect 5 "modpeek: ../SWALLOW.LIB: module 1 (first.obj) at offset 0010: no MODEND before the header at offset 0030, which begins the next module; not written" \
      "modpeek: wrote second.obj"
  else
    expect 0 "modpeek: wrote second.obj"
  fi
  files work second.obj
  same work/second.obj second.obj
done

# A library past 1 MB is mapped, as the listing maps it: its modules are
# written as those of a library that is read.
compile big7.obj <<'EOF'
THEADR "big7.c"
LNAMES "" "_TEXT" "CODE"
SEGDEF 48 w:FFFF i:2 i:3 i:1
PUBDEF i:0 i:1 "_big7" w:0000 i:0
LEDATA i:1 w:0000 60000*07
MODEND 00
EOF
{ echo '@library page:512'
  for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    echo '@module'; sed "s/big7/big$i/; s/\*07/*$(printf %02X "$i")/" big7.obj.omf
  done; } | compile BIG.LIB
case="a mapped library: every module written, each the module's bytes"
fresh
run ../BIG.LIB --extract '*'
[ "$status" -eq 0 ] || fail "status $status: $(cat stderr)"
[ "$(grep -c '^modpeek: wrote big[0-9]*\.obj$' stderr)" -eq 20 ] || fail "not 20 modules written: $(cat stderr)"
same work/big7.obj big7.obj

# A mapped library that another process cuts short while --extract writes
# its modules: the cut is made once the first module's file is there. When
# the run meets it (it may also have ended before), it ends with the read
# error and 255; whatever the timing, every file written holds its module's
# bytes, and no temporary file is left.
{ echo '@library page:512'
  for i in $(seq 1 300); do
    printf '@module\nTHEADR "cut%d.c"\nLNAMES "" "_TEXT" "CODE"\nSEGDEF 48 w:FFFF i:2 i:3 i:1\n' "$i"
    printf 'LEDATA i:1 w:0000 40000*%02X\nMODEND 00\n' "$((i % 256))"
  done; } | compile RACE.LIB
mkdir -p whole && (cd whole && "$modpeek" --extract '*' ../RACE.LIB 2>/dev/null) || fail "the whole library was not extracted"
for cut in 8192 6000000 11000000; do
  case="a mapped library cut to $cut bytes during --extract"
  fresh
  cp RACE.LIB work/RACE.LIB
  (cd work && exec "$modpeek" --extract '*' RACE.LIB >../stdout 2>../stderr) &
  pid=$!
  while [ ! -e work/cut1.obj ] && kill -0 "$pid" 2>/dev/null; do :; done
  truncate -s "$cut" work/RACE.LIB
  wait "$pid"
  status=$?
  if [ "$status" -eq 255 ]; then
    [ "$(tail -n 1 stderr)" = "modpeek: RACE.LIB: unable to read: the file was cut short during the run; no module more is written" ] ||
      fail "status 255 without the read error: $(tail -n 2 stderr)"
  elif [ "$status" -ne 0 ]; then
    fail "status $status: $(tail -n 2 stderr)"
  fi
  for f in work/*.obj; do [ -e "$f" ] && ! cmp -s "$f" "whole/${f#work/}" && fail "$f is not its module's bytes"; done
  ls -A work | grep -q '\.tmp$' && fail "a temporary file is left: $(ls -A work)"
done

case="--output and --force need --extract; --extract needs a file and does not go with --member"
fresh
for args in "../THREE.LIB --output x" "../THREE.LIB --force" "--extract x" \
            "../THREE.LIB --library --member _alpha --extract _alpha" "../THREE.LIB --extract"; do
  # shellcheck disable=SC2086
  (cd work && "$modpeek" $args >../stdout 2>../stderr)
  status=$?
  [ "$status" -eq 255 ] || fail "$args: status $status, expected 255"
  grep -q 'type MODPEEK for help' stderr || fail "$args: no usage message: $(cat stderr)"
done
files work

# A file system that is full: each file's write fails, the file is removed,
# status 5. On a small tmpfs in a private mount namespace; passed over where
# none can be had.
case="a full file system: the message, no file left behind, status 5"
fresh
mkdir work/mnt
if command -v unshare >/dev/null 2>&1 && unshare -rm true 2>/dev/null; then
  (cd work && unshare -rm sh -c '
    mount -t tmpfs -o size=16k tmpfs mnt 2>/dev/null || exit 77
    dd if=/dev/zero of=mnt/fill bs=1k count=64 2>/dev/null
    "$1" ../THREE.LIB --extract _alpha --extract _beta --output mnt >../stdout 2>../stderr
    echo $? >../status
    ls -A mnt >../full_files
    # --force over a file that is there: the failed write leaves it whole.
    rm mnt/fill
    echo keep >mnt/alpha.obj
    dd if=/dev/zero of=mnt/fill bs=1k count=64 2>/dev/null
    "$1" ../THREE.LIB --extract _alpha --force --output mnt >../stdout2 2>../stderr2
    echo $? >../status2
    ls -A mnt >../full_files2
    cat mnt/alpha.obj >../kept
  ' sh "$modpeek")
  if [ $? -ne 77 ]; then
    status=$(cat status)
    expect 5 "modpeek: mnt/alpha.obj: No space left on device" "modpeek: mnt/beta.obj: No space left on device"
    [ "$(cat full_files)" = fill ] || fail "the full file system holds $(cat full_files)"
    case="a full file system under --force: the file that was there is kept, no temporary file left"
    status=$(cat status2)
    mv stderr2 stderr
    expect 5 "modpeek: mnt/alpha.obj: No space left on device"
    [ "$(cat kept)" = keep ] || fail "alpha.obj holds $(od -c kept | head -3)"
    [ "$(tr '\n' ' ' <full_files2)" = "alpha.obj fill " ] || fail "the full file system holds $(cat full_files2)"
  else
    echo "no tmpfs: the full file system's case passed over"
  fi
else
  echo "no private mount namespace: the full file system's case passed over"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "--extract: every case passed"
