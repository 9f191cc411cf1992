#!/bin/sh
# The includes of the program's folders point one way, down the layers that
# doc/architecture.md draws: each folder includes only itself
# and the folders below it. Prints every include that points up or sideways.
# Usage: layers.sh SOURCE-FOLDER
cd "$1" || exit 2
status=0
# check FOLDER ALLOWED...: FOLDER's files include only the ALLOWED folders.
check() {
  folder=$1
  shift
  allowed=$(printf '%s|' "$@")
  found=$(grep -rnE '^#include "[a-z_]+/' "$folder" | grep -vE "#include \"(${allowed%|})/") || true
  if [ -n "$found" ]; then
    echo "$folder/ includes a folder above it or beside it:"
    echo "$found"
    status=1
  fi
}
check output output
check input input output
check core core output
check records records core input output
check library library records core input output
check views views library records core input output
check driver driver views library records core input output
check api api driver views library records core input output
exit $status
