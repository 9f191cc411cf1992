#!/bin/sh
# The census of mangled names: for each family of manglings, how many
# distinct names of the files given are of it and how many of those
# --demangle reads. Names come from --symbols --json (their bytes whole).
# Usage: demangle_census.sh MODPEEK DEMANGLE_NAMES FILE...
#   e.g. tests/tools/demangle_census.sh build/modpeek build/tests/demangle_names \
#          $(find ../shared/corpus -type f -iname '*.obj' -o -type f -iname '*.lib')
modpeek=$1 demangle_names=$2
shift 2
"$modpeek" --symbols --json "$@" 2>/dev/null | python3 -c '
import json, sys
names = set()
for line in sys.stdin:
    o = json.loads(line)
    if o.get("kind") == "symbol" and "\n" not in o["name"]:
        names.add(o["name"])
sys.stdout.buffer.write(b"".join(n.encode("latin-1") + b"\n" for n in sorted(names)))
' | "$demangle_names" | awk -F '\t' '
$1 != "none" { total[$1]++; if ($3 != "") read[$1]++ }
END { for (f in total) printf "%-10s %5d of %5d demangled (%.1f%%)\n", f, read[f], total[f], 100 * read[f] / total[f] }' | sort
