#!/bin/sh
# A listing saved to a file on a file system that is full ends with the write
# error on standard error and status 255, and the saved file is not taken for
# a whole listing. The file system is a small tmpfs, mounted in a private
# mount namespace (unshare -rm); where that is not allowed the test reports
# itself skipped (77).
#   full_filesystem.sh MODPEEK OBJECT-FILE
set -u
modpeek=$1
object=$2
command -v unshare >/dev/null 2>&1 || { echo "no unshare: test skipped"; exit 77; }
unshare -rm true 2>/dev/null || { echo "no private mount namespace: test skipped"; exit 77; }
dir=$(mktemp -d) || exit 2
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/mnt"
unshare -rm sh -c '
  set -u
  mount -t tmpfs -o size=16k tmpfs "$1/mnt" 2>/dev/null || { echo "tmpfs not mountable: test skipped"; exit 77; }
  dd if=/dev/zero of="$1/mnt/fill" bs=1k count=64 2>/dev/null
  "$2" "$3" /d >"$1/mnt/listing" 2>"$1/errors"
  echo $? >"$1/status"
' sh "$dir" "$modpeek" "$object" || exit $?
status=$(cat "$dir/status")
expected=$(printf '\aUnable to write standard output -- No space left on device.\n\a')
if [ "$status" != 255 ] || [ "$(cat "$dir/errors")" != "$expected" ]; then
  echo "FAIL: status $status, standard error:"
  od -c "$dir/errors"
  exit 1
fi
echo "the full file system gave status 255 and the write error"
