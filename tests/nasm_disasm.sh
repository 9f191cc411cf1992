#!/bin/sh
# --disassemble against NASM's own listing: every source of tests/nasm/ is
# assembled by nasm -f obj with a listing (nasm -l), and for each segment of
# class CODE the disassembly must hold exactly the listing's instructions,
# at the listing's offsets and with its bytes (the bytes that the listing
# marks as relocated, [....] and (....), may be anything), and a fix-up line
# at each relocated place, of that many bytes, naming the right symbol: the
# name the source writes there, the segment or group that defines it, or a
# public of that segment (a place in a segment is written by the public at
# or before it). A fix-up that the listing does not mark fails too. (A 32-bit
# offset in 16-bit code, as in "jmp dword" or "mov eax, sym", is a dword
# offset in NASM's 16-bit FIXUPP too: the location field has four bits in
# both forms of the record.) Without
# nasm the test reports itself skipped (77); a build without the decoder
# (--disassemble ends with status 255 and says so) is skipped too.
#   nasm_disasm.sh MODPEEK SOURCE-DIR OUTPUT-DIR
set -u
modpeek=$1
sources=$2
out=$3
command -v nasm >/dev/null 2>&1 || {
  echo "nasm is missing: test skipped (Debian and Ubuntu: apt-get install nasm)"
  exit 77
}
mkdir -p "$out" || exit 2
failed=0
for source in "$sources"/*.asm; do
  base=$(basename "$source" .asm)
  object="$out/$base.obj"
  if ! nasm -f obj -l "$out/$base.lst" -o "$object" "$source"; then
    echo "FAIL nasm -f obj -l $source"
    failed=$((failed + 1))
    continue
  fi
  "$modpeek" --disassemble -- "$object" >"$out/$base.dis" 2>"$out/$base.err"
  status=$?
  if [ "$status" -eq 255 ] && grep -q 'without a disassembler' "$out/$base.err"; then
    echo "modpeek was built without a disassembler: test skipped"
    exit 77
  fi
  if [ "$status" -gt 1 ] || [ -s "$out/$base.err" ]; then
    echo "FAIL $base: status $status, standard error:"
    cat "$out/$base.err"
    failed=$((failed + 1))
    continue
  fi
  awk -v name="$base" '
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
    function hex2num(h,   v, k) { v = 0; h = toupper(h); for (k = 1; k <= length(h); k++) v = v * 16 + index("0123456789ABCDEF", substr(h, k, 1)) - 1; return v }
    # Pass 1, the listing: labels by segment, groups, and the instructions of
    # CODE segments with their relocated places.
    FNR == NR {
      n = split($0, f, " ")
      if (n < 2) next
      if ($2 ~ /^[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]$/ && $3 ~ /^[0-9A-F[(]/) {
        hex = $3
        src = $0; sub(/^ *[0-9]+ [0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F] [^ ]+/, "", src); src = trim(src)
      } else {
        hex = ""
        src = $0; sub(/^ *[0-9]+/, "", src); src = trim(src)
      }
      code = src; sub(/;.*/, "", code)
      if (code ~ /^segment[ \t]/) {
        split(code, w, /[ \t]+/); seg = w[2]; iscode = (code ~ /class=CODE/)
        next
      }
      if (code ~ /^group[ \t]/) {
        k = split(code, w, /[ \t]+/); for (j = 3; j <= k; j++) group[w[j]] = w[2]
        next
      }
      # A label: a name at the start of the source (not an instruction).
      if (match(code, /^[A-Za-z_.$?@][A-Za-z0-9_.$?@]*:?/) && (code ~ /^[^ \t]+:/ || src !~ /^(mov|call|jmp|push|pop|add|sub|inc|dec|cmp|xor|and|or|lea|int|ret|retf|hlt|loop|movzx|jb|jz|jnz|ja|jae|jbe|jmp|nop|les|lds|leave|enter|test|shl|shr|imul|times|align|db|dw|dd|dq|dt|res)/)) {
        l = substr(code, 1, RLENGTH); sub(/:$/, "", l)
        if (l !~ /^\.\./ && seg != "") {
          if (l ~ /^\./) l = last_label l; else last_label = l
          label_seg[l] = seg
          seg_labels[seg] = seg_labels[seg] " " l " "
        }
      }
      if (hex == "" || !iscode) next
      off = hex2num($2)
      cont = (hex ~ /-$/); sub(/-$/, "", hex)
      if (pending != "") { hex = pending_hex hex; off = pending; code = pending_code }
      if (cont) { pending = off; pending_hex = hex; pending_code = code; next }
      pending = ""
      key = seg SUBSEP off
      listed[key] = hex; listed_src[key] = code; order[++count] = key
      next
    }
    # Pass 2, the disassembly.
    /^Disassembly of .*, segment / { dseg = $0; sub(/^.*, segment /, "", dseg); sub(/,.*$/, "", dseg); next }
    /^[0-9A-F]+: / {
      off = $1; sub(/:$/, "", off)
      bytes = ""
      for (j = 2; j <= NF && $j ~ /^[0-9A-F][0-9A-F]$/; j++) bytes = bytes $j
      key = dseg SUBSEP hex2num(off)
      shown[key] = bytes
      next
    }
    /^        [0-9A-F]+: fix-up / {
      place = $1; sub(/:$/, "", place); place = hex2num(place)
      text = $0; sub(/^.*: fix-up /, "", text)
      fix[dseg SUBSEP place] = text; fixes[++nfix] = dseg SUBSEP place
      next
    }
    END {
      bad = 0
      for (k = 1; k <= count; k++) {
        key = order[k]; split(key, p, SUBSEP)
        hex = listed[key]
        if (!(key in shown)) { print "FAIL " name ": " p[1] ":" p[2] " " hex " (" listed_src[key] ") is not an instruction of the disassembly"; bad++; continue }
        # The listing bytes as a pattern: a relocated group matches any bytes.
        want = ""; at = 0; rest = hex
        while (rest != "") {
          if (match(rest, /^(\[[^]]*\]|\([^)]*\))/)) {
            glen = RLENGTH; g = substr(rest, 2, glen - 2); size = length(g) / 2
            place = p[2] + at
            fkey = p[1] SUBSEP place
            if (!(fkey in fix)) { print "FAIL " name ": " p[1] ":" place " (" listed_src[key] ") has no fix-up line"; bad++ }
            else {
              used[fkey] = 1
              ok = 0; text = fix[fkey]
              kinds = (size == 1 ? "byte" : size == 2 ? "(word offset|base)" : size == 4 ? "(dword offset|ptr16:16)" : "ptr16:32")
              if (text !~ kinds) { print "FAIL " name ": " p[1] ":" place " fix-up of the wrong size (" size " bytes): " text; bad++ }
              src = listed_src[key]
              while (match(src, /[A-Za-z_.$?@][A-Za-z0-9_.$?@]*/)) {
                id = substr(src, RSTART, RLENGTH); src = substr(src, RSTART + RLENGTH)
                if (id ~ /^\./) id = "" # a local label: its segment is checked below
                cands = id " " label_seg[id] " " group[label_seg[id]] " " group[id] seg_labels[label_seg[id]]
                if (id == "") cands = p[1] " " seg_labels[p[1]]
                nc = split(cands, c, " ")
                for (j = 1; j <= nc; j++) if (c[j] != "" && index(text, c[j]) > 0) ok = 1
              }
              if (!ok) { print "FAIL " name ": " p[1] ":" place " (" listed_src[key] ") fix-up names no symbol of the source: " text; bad++ }
            }
            want = want sprintf("%" (2 * size) "s", ""); gsub(/ /, ".", want)
            rest = substr(rest, glen + 1); at += size
          } else {
            want = want substr(rest, 1, 2); rest = substr(rest, 3); at++
          }
        }
        got = shown[key]
        if (length(got) != length(want) || got !~ ("^" want "$")) { print "FAIL " name ": " p[1] ":" p[2] " bytes " got ", listed " hex " (" listed_src[key] ")"; bad++ }
        delete shown[key]
      }
      for (key in shown) { split(key, p, SUBSEP); print "FAIL " name ": " p[1] ":" p[2] " " shown[key] " is not an instruction of the listing"; bad++ }
      for (k = 1; k <= nfix; k++) if (!(fixes[k] in used)) { split(fixes[k], p, SUBSEP); print "FAIL " name ": fix-up at " p[1] ":" p[2] " that the listing does not mark: " fix[fixes[k]]; bad++ }
      printf "%s: %d instructions, %d fix-ups compared\n", name, count, nfix
      exit bad != 0
    }
  ' "$out/$base.lst" "$out/$base.dis" || failed=$((failed + 1))
done
[ "$failed" -eq 0 ] || { echo "$failed failed"; exit 1; }
