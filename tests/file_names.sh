#!/bin/sh
# The name of a file is as untrusted as its contents: its control bytes are
# escaped (\xNN) in the views' lines and messages always, and in the
# listing's title where names are made safe (a terminal, or --utf8); to a
# pipe or a file the listing's title keeps the name as given.
#
# Usage: file_names.sh MODPEEK HELLO.OBJ SCRATCH
modpeek=$1 hello=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 2
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

esc=$(printf '\033')
red="${esc}[31mred.obj"
cp "$hello" "$red" || exit 2
cp "$hello" "$(printf 'two\nlines.obj')" || exit 2

# expect WHAT EXPECTED ACTUAL
expect() {
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$(printf '%s' "$3" | od -c | head -3)]"
}

size=$(wc -c <"$hello" | tr -d ' ')
mark=$(printf '\360\360')
title=$("$modpeek" "$red" | sed -n 3p)
expect "the title to a pipe" "$mark Object module listing of $red ($size bytes) $mark" "$title"
title=$("$modpeek" --utf8 "$red" | sed -n 3p)
expect "the title under --utf8" "≡≡ Object module listing of \\x1B[31mred.obj ($size bytes) ≡≡" "$title"

expect "--symbols' place" '\x1B[31mred.obj public _main _TEXT:0000' \
  "$("$modpeek" --symbols "$red" | grep public)"
expect "--symbols' place, a newline" 'two\x0Alines.obj public _main _TEXT:0000' \
  "$("$modpeek" --symbols two*lines.obj | grep public)"

message=$("$modpeek" --symbols "${esc}]0;gone.obj" 2>&1 >/dev/null)
expect "a view's message" 'modpeek: \x1B]0;gone.obj: unable to open: no such file or directory' "$message"
message=$("$modpeek" --extract '*' "$red" 2>&1 >/dev/null)
expect "--extract's message" 'modpeek: \x1B[31mred.obj: not a library (its first byte is not F0); --extract takes the modules of a library' "$message"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "file names: every case passed"
