#!/bin/sh
# Each layer's library links with the libraries of the layers below it alone:
# every object file of the layer is linked in whole (--whole-archive) into an
# empty program, so that a call from any of them to a function that a higher
# layer defines is an undefined reference, and the link fails. A control
# first: the records layer linked without the input and output layers must
# fail, or the check could not see an up-call.
#
# Usage: layers_link.sh CXX "LINK-FLAGS" "SYSTEM-LIBRARIES" SCRATCH NAME=ARCHIVE...
# (the layers lowest first; a layer with no sources has no archive and is left
# out)
cxx=$1 flags=$2 system=$3 scratch=$4
shift 4
rm -rf "$scratch" && mkdir -p "$scratch" || exit 2
printf 'int main() { return 0; }\n' >"$scratch/main.cpp"
# shellcheck disable=SC2086
"$cxx" $flags -c "$scratch/main.cpp" -o "$scratch/main.o" || exit 2

# link NAME ARCHIVE LOWER...: the whole ARCHIVE with the LOWER archives.
link() {
  name=$1 archive=$2
  shift 2
  # shellcheck disable=SC2086
  "$cxx" $flags -o "$scratch/$name" "$scratch/main.o" -Wl,--whole-archive "$archive" -Wl,--no-whole-archive \
    "$@" $system >"$scratch/$name.log" 2>&1
}

failures=0
lower=""
records_archive=""
for pair in "$@"; do
  name=${pair%%=*} archive=${pair#*=}
  [ "$name" = records ] && records_archive=$archive
  # shellcheck disable=SC2086
  if link "$name" "$archive" $lower; then
    echo "ok   $name links with the layers below it"
  else
    echo "FAIL $name calls up a layer (or is missing a lower one):"
    grep -E 'undefined reference' "$scratch/$name.log" | sed 's/^.*undefined reference to /  /' | sort -u
    failures=$((failures + 1))
  fi
  lower="$archive $lower"
done

if [ -z "$records_archive" ]; then
  echo "FAIL no records layer given"
  exit 1
fi
if link control "$records_archive"; then
  echo "FAIL the records layer linked without the layers below it: the check sees no missing symbol"
  failures=$((failures + 1))
elif ! grep -q 'undefined reference' "$scratch/control.log"; then
  echo "FAIL the control link failed, but not by an undefined reference:"
  cat "$scratch/control.log"
  failures=$((failures + 1))
else
  echo "ok   the records layer without the layers below it fails to link, as it must"
fi
[ "$failures" -eq 0 ]
