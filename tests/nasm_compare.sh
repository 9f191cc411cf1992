#!/bin/sh
# --compare on NASM's objects: each source of tests/nasm/ assembled plainly
# and with -g (line numbers and debug comments, which change the records and
# not what reaches a linker) is link-equivalent (status 0), and differs in
# its line numbers under --debug (status 1); assembled with a
# nop put before its first mov, it differs (status 1), and the first bytes
# that differ are at the nop's offset as NASM's own listing (-l) gives it.
# Without nasm the test reports itself skipped (77).
#   nasm_compare.sh MODPEEK SOURCE-DIR OUTPUT-DIR
set -u
modpeek=$1 sources=$2 out=$3
command -v nasm >/dev/null 2>&1 || { echo "nasm is missing: test skipped"; exit 77; }
mkdir -p "$out" || exit 2
status=0
fail() { echo "FAIL $*"; status=1; }
for src in "$sources"/*.asm; do
  base=$(basename "$src" .asm)
  nasm -f obj -o "$out/$base.obj" "$src" || { fail "$src: nasm"; continue; }
  nasm -f obj -g -o "$out/$base-g.obj" "$src" || { fail "$src: nasm -g"; continue; }
  "$modpeek" --compare "$out/$base.obj" "$out/$base-g.obj" > "$out/$base-g.out" 2>&1
  s=$?
  [ "$s" = 0 ] || { fail "$base: plain against -g: status $s"; head -5 "$out/$base-g.out"; }
  cmp -s "$out/$base.obj" "$out/$base-g.obj" && fail "$base: -g changed no record"
  # Under --debug the line numbers of -g count.
  "$modpeek" --compare --debug "$out/$base.obj" "$out/$base-g.obj" > "$out/$base-g-debug.out" 2>&1
  s=$?
  [ "$s" = 1 ] || fail "$base: plain against -g under --debug: status $s"
  grep -q ': line at ' "$out/$base-g-debug.out" || fail "$base: plain against -g under --debug: no line numbers differ"

  awk '/^[[:space:]]*mov/ && ++n == 2 { print "        nop" } { print }' "$src" > "$out/$base-nop.asm"
  nasm -f obj -l "$out/$base-nop.lst" -o "$out/$base-nop.obj" "$out/$base-nop.asm" || { fail "$base: nasm nop"; continue; }
  "$modpeek" --compare "$out/$base.obj" "$out/$base-nop.obj" > "$out/$base-nop.out" 2>&1
  s=$?
  [ "$s" = 1 ] || fail "$base: with a nop: status $s"
  # The nop's offset in its section, from the listing: LINE OFFSET 90 nop.
  offset=$(awk '$3 == "90" && $4 == "nop" { print $2; exit }' "$out/$base-nop.lst")
  [ -n "$offset" ] || { fail "$base: no nop in NASM's listing"; continue; }
  hex=$(printf '0x%04X' "0x$offset")
  grep -q -e ": bytes differ at $hex[.:]" "$out/$base-nop.out" ||
    { fail "$base: no bytes differ at the nop's offset $hex"; head -5 "$out/$base-nop.out"; }
done
exit $status
