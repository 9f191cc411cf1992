#!/bin/sh
# Every corpus file disassembles (--disassemble-all --lines) with the status
# and the diagnostics on standard error of another view of it (--segments:
# the runner's, which the view changes not), every instruction, data and
# gap line of the disassembly lies within its segment's length, and every
# fix-up to the floating-point emulator lies on a decoded WAIT before a
# decoded floating-point instruction. Run under the
# sanitizers by make test-sanitize, where a report ends the run with a
# status of its own. Skipped (77) without the corpus folder or the decoder.
#   corpus_disasm.sh MODPEEK CORPUS-DIR OUTPUT-DIR
set -u
modpeek=$1
corpus=$2
out=$3
[ -d "$corpus" ] || { echo "no corpus folder $corpus: test skipped"; exit 77; }
mkdir -p "$out" || exit 2
if "$modpeek" --disassemble -- /dev/null 2>&1 | grep -q 'without a disassembler'; then
  echo "modpeek was built without a disassembler: test skipped"
  exit 77
fi
failed=0
files=0
lines=0
find "$corpus" -type f \( -iname '*.obj' -o -iname '*.o' -o -iname '*.lib' \) | sort >"$out/files"
while IFS= read -r file; do
  files=$((files + 1))
  "$modpeek" --segments -- "$file" >/dev/null 2>"$out/plain.err"
  plain=$?
  "$modpeek" --disassemble-all --lines -- "$file" >"$out/dis" 2>"$out/dis.err"
  status=$?
  if [ "$status" -ne "$plain" ] || ! cmp -s "$out/plain.err" "$out/dis.err"; then
    echo "FAIL $file: status $status (under --segments $plain), standard error:"
    cat "$out/dis.err"
    failed=$((failed + 1))
    continue
  fi
  if ! awk -v file="$file" '
      function hex2num(h,   v, k) { v = 0; for (k = 1; k <= length(h); k++) v = v * 16 + index("0123456789ABCDEF", substr(h, k, 1)) - 1; return v }
      /^Disassembly of .*, segment / {
        limit = -1
        if (match($0, /length 0x[0-9A-F]+/)) limit = hex2num(substr($0, RSTART + 9, RLENGTH - 9))
        next
      }
      /^Disassembly of .*, COMDAT / { limit = -1; next }
      BEGIN { emu = -1 }
      /^[0-9A-F]+: gap of 0x[0-9A-F]+ bytes/ {
        n++; at = hex2num(substr($1, 1, length($1) - 1)); size = hex2num(substr($4, 3))
        if (limit >= 0 && at + size > limit) { print "FAIL " file ": past its segment (" limit "): " $0; bad++ }
        next
      }
      # A fix-up to the floating-point emulator (FIDRQQ, FJSRQQ, ...) lies
      # on a WAIT and the byte after it: both decode, and the byte after it
      # begins or lies in a floating-point instruction (or the WAIT after a
      # NOP, for FIWRQQ).
      /^        [0-9A-F]+: fix-up .* F[IJ][A-Z]RQQ/ {
        place = hex2num(substr($1, 1, length($1) - 1))
        if ($0 !~ /\(floating-point emulator\)/) { print "FAIL " file ": not read as the emulator'"'"'s: " $0; bad++ }
        if (last_db) { print "FAIL " file ": an emulator fix-up on data: " last_line " / " $0; bad++ }
        emu = place + 1; emu_line = $0
        next
      }
      /^[0-9A-F]+: / {
        n++; at = hex2num(substr($1, 1, length($1) - 1)); size = 0
        for (j = 2; j <= NF && $j ~ /^[0-9A-F][0-9A-F]$/; j++) size++
        if (size == 0) { print "FAIL " file ": a line with no bytes: " $0; bad++ }
        if (limit >= 0 && at + size > limit) { print "FAIL " file ": past its segment (" limit "): " $0; bad++ }
        last_db = ($j == "db"); last_line = $0
        if (emu >= 0 && at <= emu && emu < at + size) {
          if ($j !~ /^(f|[ecsd]s )/ || last_db) { print "FAIL " file ": after an emulator fix-up (" emu_line "): " $0; bad++ }
          emu = -1
        }
      }
      END { print n + 0 > "/dev/stderr"; exit bad != 0 }' "$out/dis" 2>"$out/count"; then
    failed=$((failed + 1))
  fi
  lines=$((lines + $(tail -n 1 "$out/count")))
done <"$out/files"
echo "$files files, $lines instruction, data and gap lines checked, $failed failed"
[ "$failed" -eq 0 ]
