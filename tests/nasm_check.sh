#!/bin/sh
# Sound objects get no finding: every source of tests/nasm/ is assembled by
# nasm (-f obj, with and without -g line numbers) into OUTPUT-DIR, and each
# object must list with status 0, no warning line and nothing on standard
# error, plainly, with --check and with --check /w; under --check the last
# line must be "*** Check: no findings.". Every object and option set is run
# before the test fails, and each finding is named with its file. Without
# nasm the test reports itself skipped (77).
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
  if [ "$status" -ne 0 ]; then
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
  case " $* " in
    *" --check "*)
      last=$(tail -n 1 "$out/listing")
      if [ "$last" != "*** Check: no findings." ]; then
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
