#!/bin/sh
# make install's library: cmake --install into a scratch prefix puts the
# header, the static libraries and the CMake package there; a project of its
# own (tests/install_consumer/) configured against that prefix alone finds
# the package with find_package(modpeek), builds the example
# (examples/publics.cpp) with modpeek::modpeek, and the program lists the
# sample's public and external, which its fixture (samples/hello.omf)
# defines.
#
# Usage: install.sh BUILD-FOLDER SOURCE-FOLDER SAMPLE SCRATCH CXX "LINK-FLAGS"
build=$1 source=$2 sample=$3 scratch=$4 cxx=$5 flags=$6
rm -rf "$scratch" && mkdir -p "$scratch" || exit 2
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; echo "FAIL cmake --install"; exit 1; }
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
[ -f "$prefix/include/modpeek/modpeek.hpp" ] || fail "no include/modpeek/modpeek.hpp"
cmp -s "$source/include/modpeek/modpeek.hpp" "$prefix/include/modpeek/modpeek.hpp" ||
  fail "the installed header is not include/modpeek/modpeek.hpp"
config=$(find "$prefix" -name modpeekConfig.cmake)
[ -n "$config" ] || fail "no modpeekConfig.cmake"
# Only the library's header: not the layers' own.
others=$(find "$prefix/include" -type f ! -path '*/modpeek/modpeek.hpp')
[ -z "$others" ] || fail "headers other than modpeek.hpp installed: $others"

cmake -S "$source/tests/install_consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DEXAMPLE_SOURCE="$source/examples/publics.cpp" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; echo "FAIL find_package(modpeek) against the prefix"; exit 1; }
cmake --build "$scratch/consumer" >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; echo "FAIL the example does not build against the installed library"; exit 1; }

"$scratch/consumer/publics" "$sample" >"$scratch/out" 2>&1 || fail "the example's status is $?"
printf 'module 1 hello.asm\npublic _main _TEXT:0000\nexternal _exit external\n' >"$scratch/expected"
cmp -s "$scratch/expected" "$scratch/out" || fail "the example lists: $(diff "$scratch/expected" "$scratch/out")"
[ "$failures" -eq 0 ] && echo "find_package(modpeek) in $prefix: the example builds and lists the sample"
[ "$failures" -eq 0 ]
