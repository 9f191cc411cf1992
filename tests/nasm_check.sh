#!/bin/sh
# Sound objects get no finding: every source of tests/nasm/ is assembled by
# nasm (-f obj, with and without -g line numbers) into OUTPUT-DIR, and each
# object must list with status 0 (1 under /w where the listing's group-frame
# test brings out a segment frame), no error line and nothing on standard
# error, plainly, with --check and with --check /w; under --check the last
# line must be "*** Check: no findings.". Every object and option set is run
# before the test fails, and each finding is named with its file. The one
# note allowed is NASM's own departure: with -g in 32-bit code it writes its
# debug comments as type 89, a COMENT with the 32-bit bit set, and the last
# line then counts those notes and no error. Without nasm the test reports
# itself skipped (77).
#   nasm_check.sh MODPEEK SOURCE-DIR OUTPUT-DIR
set -u
modpeek=$1
sources=$2
out=$3
command -v nasm >/dev/null 2>&1 || {
  echo "nasm is missing: test skipped (Debian and Ubuntu: apt-get install nasm)"
  exit 77
}
mkdir -p "$out" || exit 2
bell=$(printf '\a')
failed=0
objects=0

# run OBJECT OPTIONS...: one listing of OBJECT; a fault is reported and counted.
run() {
  object=$1
  shift
  name=$(basename "$object")
  what="$name ($* --)"
  "$modpeek" "$@" -- "$object" >"$out/listing" 2>"$out/errors"
  status=$?
  fault=0
  # Quiet mode keeps the listing's own group-frame test: a fix-up framed by
  # a relocatable segment brings out its lines and status 1, no finding.
  allowed=0
  case " $* " in *" /w "*) grep -aq 'Frame segment' "$out/listing" && allowed=1 ;; esac
  if [ "$status" -ne 0 ] && [ "$status" -ne "$allowed" ]; then
    echo "FAIL $what: status $status"
    fault=1
  fi
  if [ -s "$out/errors" ]; then
    echo "FAIL $what: standard error:"
    tr -d '\a' <"$out/errors"
    echo
    fault=1
  fi
  if grep -a "^$bell\*\*\* " "$out/listing" >"$out/findings"; then
    tr -d '\a' <"$out/findings" | sed "s|^|FAIL $what: |"
    fault=1
  fi
  grep -a '^\*\*\* Note: ' "$out/listing" >"$out/notes"
  if grep -v '^\*\*\* Note: Record type 89 is a COMENT' "$out/notes" >"$out/other_notes"; then
    sed "s|^|FAIL $what: |" "$out/other_notes"
    fault=1
  fi
  notes=$(wc -l <"$out/notes" | tr -d ' ')
  expected="*** Check: no findings."
  [ "$notes" -eq 0 ] || expected="*** Check: 0 errors, $notes note$([ "$notes" -eq 1 ] || echo s)."
  case " $* " in
    *" --check "*)
      last=$(tail -n 1 "$out/listing")
      if [ "$last" != "$expected" ]; then
        echo "FAIL $what: last line: $last" | tr -d '\a'
        fault=1
      fi
      ;;
  esac
  failed=$((failed + fault))
}

for source in "$sources"/*.asm; do
  base=$(basename "$source" .asm)
  for debug in "" -g; do
    object="$out/$base${debug:+_g}.obj"
    if ! nasm -f obj $debug -o "$object" "$source"; then
      echo "FAIL nasm -f obj $debug $source"
      failed=$((failed + 1))
      continue
    fi
    objects=$((objects + 1))
    run "$object"
    run "$object" --check
    run "$object" --check /w
  done
done
if [ "$objects" -eq 0 ]; then
  echo "FAIL no source in $sources"
  exit 1
fi
echo "$objects objects assembled by $(nasm -v), $failed faults"
[ "$failed" -eq 0 ]
