#!/bin/sh
# Every module of every library of the shared corpus, written out by
# --extract "*", lists as an object file as it lists inside the library.
#
# The library is listed with --library (and again with /d); its listing is cut
# into the modules' parts at each "MODULE:" line, up to the end record or the
# dictionary. Each module's file is listed plainly (and with /d) and the
# banner and title are dropped. In both, the record lines
# ("NAME:  Type HH, Offset XXXX") give file offsets, which inside the library
# lie further by the module's offset ("MODULE: ..., Offset XXXX"): each is
# written as its distance from the module's start before the two are
# compared, line for line; every other line must be equal as it stands. The
# files are matched to the modules by the order of the "wrote" lines, and a
# library of tests/corpus_libraries.txt must give as many files as it has
# modules there. Each library is also cut short at a spread of lengths: the
# modules written from it are those of the whole library, byte for byte.
#
# Usage: extract_corpus.sh MODPEEK CORPUS LIBRARY-LIST SCRATCH
# Exit status 77 (skipped) when the corpus folder is missing.
modpeek=$1 corpus=$2 list=$3 scratch=$4
[ -d "$corpus" ] || { echo "no corpus folder $corpus: skipped"; exit 77; }
rm -rf "$scratch" && mkdir -p "$scratch" || exit 2

# rebase: reads a listing, writes it with each record line's offset made
# relative to the module that holds it (a "MODULE:" line sets the module's
# start; before any, the start is 0), "MODULE:" lines dropped and the lines of
# each module prefixed with its number (0 in a listing without modules). In a
# library's listing (rebase library) the header's lines before the first
# module and the lines from the end record or the dictionary on are no
# module's and are dropped.
rebase() {
  awk -v library="${1:-}" '
    function hex(s,   i, v) {
      v = 0
      for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1
      return v
    }
    /^(LIBEND|LIBDICT|LIBDATA|EXTDICT):/ { done = 1 }
    done || (library != "" && n == 0 && !/^MODULE:/) { next }
    /^MODULE:  Number / {
      n++; start = hex(substr($0, index($0, "Offset ") + 7, index($0, ", Name") - index($0, "Offset ") - 7)); next
    }
    /^[A-Z0-9]+:  Type [0-9A-F][0-9A-F], Offset [0-9A-F]+$/ {
      at = index($0, "Offset ") + 7
      printf "%d %sOffset %04X\n", n, substr($0, 1, at - 8), hex(substr($0, at)) - start
      next
    }
    { print (n + 0) " " $0 }
  '
}

status=0 libraries=0 modules=0
for lib in $(cd "$corpus" && find . -type f \( -iname '*.lib' \) | sed 's|^\./||' | sort); do
  libraries=$((libraries + 1))
  out=$scratch/$(echo "$lib" | tr / _)
  mkdir "$out"
  "$modpeek" "$corpus/$lib" --extract '*' --output "$out" >"$out.stdout" 2>"$out.stderr"
  rc=$?
  if [ $rc -ne 0 ] || [ -s "$out.stdout" ] || grep -qv '^modpeek: wrote ' "$out.stderr"; then
    echo "FAIL $lib: --extract '*' ended with status $rc:"; cat "$out.stdout" "$out.stderr"; status=1; continue
  fi
  sed 's/^modpeek: wrote //' "$out.stderr" >"$out.files"
  count=$(wc -l <"$out.files")
  want=$(awk -v lib="$lib" '$1 == lib { print $2 }' "$list")
  if [ -n "$want" ] && [ "$count" -ne "$want" ]; then
    echo "FAIL $lib: $count files written, the library has $want modules"; status=1
  fi
  modules=$((modules + count))
  # Under the sanitizers (MODPEEK_EXTRACT_PLAIN set) the modules are listed
  # plainly only: the build without them lists them with /d too.
  for opts in "" ${MODPEEK_EXTRACT_PLAIN:+-}"/d"; do
    [ "$opts" = "-/d" ] && continue
    # shellcheck disable=SC2086
    "$modpeek" "$corpus/$lib" --library $opts 2>&1 | tail -n +4 | rebase library >"$out.want"
    n=0
    : >"$out.got"
    while IFS= read -r file; do
      n=$((n + 1))
      # shellcheck disable=SC2086
      "$modpeek" "$file" $opts 2>&1 | tail -n +4 | rebase | sed "s/^0 /$n /" >>"$out.got"
    done <"$out.files"
    if ! cmp -s "$out.want" "$out.got"; then
      echo "FAIL $lib${opts:+ $opts}: a module lists otherwise as a file of its own:"
      diff "$out.want" "$out.got" | head -20
      status=1
    fi
  done
  # The library cut short at a spread of lengths (its modules and dictionary
  # cut off): --extract '*' ends with one of its statuses and writes only
  # whole modules, each named on standard error.
  size=$(wc -c <"$corpus/$lib")
  for cut in 5 17 100 $((size / 7)) $((size / 3)) $((size / 2)) $((size - 600)) $((size - 1)); do
    [ "$cut" -gt 0 ] || continue
    rm -rf "$out.cut" && mkdir "$out.cut"
    head -c "$cut" "$corpus/$lib" >"$out.cut.lib"
    "$modpeek" "$out.cut.lib" --extract '*' --output "$out.cut" >"$out.stdout" 2>"$out.stderr"
    rc=$?
    case $rc in 0|4|5) ;; *) echo "FAIL $lib cut at $cut: status $rc"; cat "$out.stderr"; status=1 ;; esac
    [ -s "$out.stdout" ] && { echo "FAIL $lib cut at $cut: wrote to standard output"; status=1; }
    written=$(grep -c '^modpeek: wrote ' "$out.stderr")
    [ "$written" -eq "$(find "$out.cut" -type f | wc -l)" ] ||
      { echo "FAIL $lib cut at $cut: the files written are not those named"; status=1; }
    # Each file written is the whole module's file: their checksums, taken
    # in one process for each folder, agree name by name.
    (cd "$out.cut" && find . -type f -print0 | sort -z | xargs -0 -r cksum) >"$out.cut.sums"
    (cd "$out.cut" && find . -type f -print0 | sort -z) | (cd "$out" && xargs -0 -r cksum) >"$out.whole.sums" 2>/dev/null
    cmp -s "$out.cut.sums" "$out.whole.sums" ||
      { echo "FAIL $lib cut at $cut: a file written is no whole module:"; diff "$out.whole.sums" "$out.cut.sums" | head -5; status=1; }
  done
done
[ "$libraries" -gt 0 ] || { echo "FAIL no library found under $corpus"; exit 1; }
echo "$libraries libraries, $modules modules: each extracted file lists as its module does in the library"
exit $status
