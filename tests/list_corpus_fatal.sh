#!/usr/bin/env bash
# Prints, in the form of tests/corpus_known_fatal.txt, every corpus file that
# the listing ends with a fatal message, so that a change of that list can be
# reviewed:   tests/list_corpus_fatal.sh build/modpeek [../shared/corpus] [ARGS...]
set -euo pipefail
bin=$(realpath "$1"); root=$(realpath "${2:-../shared/corpus}"); shift 2 || shift $#
scratch=$(mktemp -d); trap 'rm -rf "$scratch"' EXIT
cd "$root"
find . -type f \( -iname '*.obj' \) ! -path './not-omf/*' ! -path './trailing-bytes/*' | sed 's|^\./||' | sort |
while read -r rel; do
  cp "$rel" "$scratch/CORPUS.OBJ"
  status=0; (cd "$scratch" && "$bin" CORPUS "$@" >/dev/null 2>"$scratch/err") || status=$?
  if [ "$status" = 255 ]; then
    msg=$(tr -d '\a' < "$scratch/err" | tr -d '\n')
    printf '%s\t%s\n' "$rel" "$msg"
  fi
done
