#!/bin/sh
# Makes sure the Debian packages that a build needs are there, for the
# Makefile's `run`, `install` and `test`:
#   scripts/packages.sh build   the compiler, CMake, the disassembler's Zydis
#                               and LLVM's Demangle library (llvm-dev)
#   scripts/packages.sh test    the same, with GoogleTest and the test tools
#                               (nasm, jq, Python's jsonschema)
# A package that is missing is installed when this runs as root or `sudo -n`
# works, and the script says which; otherwise it prints the one apt-get line
# that would install them and the build goes on with what it can build (a
# test whose tool is missing reports itself skipped). MODPEEK_NO_INSTALL=1
# only says what is missing. On a system without dpkg it does nothing.
set -u
mode=${1:-build}

command -v dpkg >/dev/null 2>&1 || exit 0

packages="g++ cmake libzydis-dev llvm-dev"
[ "$mode" = test ] && packages="$packages libgtest-dev nasm jq python3-jsonschema"

missing=
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
missing=${missing# }

if [ "${MODPEEK_NO_INSTALL:-}" = 1 ]; then
  how=
elif [ "$(id -u)" = 0 ]; then
  how=" "
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  how="sudo -n "
else
  how=
fi

if [ -z "$how" ]; then
  echo "modpeek: missing Debian packages: $missing"
  echo "modpeek: install them with: sudo apt-get install $missing"
  echo "modpeek: building with what is here (tests that need them are skipped)"
  exit 0
fi
how=${how# }
echo "modpeek: installing the missing Debian packages: $missing"
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
if ! { ${how}apt-get update -q >/dev/null 2>&1 || true; } ||
   ! ${how}apt-get install -y -q $missing >/dev/null 2>&1; then
  echo "modpeek: apt-get install $missing failed; building with what is here"
fi
exit 0
