#!/bin/sh
# make package's Debian package, built by CPack from the build folder's
# install rules into a scratch folder: dpkg-deb --contents lists exactly the
# files that make install installs, each in its place; the control fields name
# the package and the version that the packaged binary itself reports; the
# packaged manual, schema, completions and library header are the source
# tree's files, byte for byte; and the packaged binary runs. Skipped (77) without cpack or
# dpkg-deb.
#
# Usage: package.sh BUILD-FOLDER SOURCE-FOLDER SCRATCH
build=$1 source=$2 scratch=$3
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done
rm -rf "$scratch" && mkdir -p "$scratch" || exit 2
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; echo "FAIL cpack"; exit 1; }
set -- "$scratch"/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL cpack wrote no single .deb: $*"; exit 1; }
deb=$1

# The files (not the folders) of the package, against the list of what
# make install installs (the CMake package's file of the build type's
# targets named for any build type).
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $NF }' |
  sed 's/modpeekTargets-[a-z]*\.cmake$/modpeekTargets-CONFIG.cmake/' | sort >"$scratch/files"
sort >"$scratch/expected" <<'LIST'
./usr/bin/modpeek
./usr/include/modpeek/modpeek.hpp
./usr/lib/cmake/modpeek/modpeekConfig.cmake
./usr/lib/cmake/modpeek/modpeekConfigVersion.cmake
./usr/lib/cmake/modpeek/modpeekTargets-CONFIG.cmake
./usr/lib/cmake/modpeek/modpeekTargets.cmake
./usr/lib/libmodpeek_api.a
./usr/lib/libmodpeek_driver.a
./usr/lib/libmodpeek_input.a
./usr/lib/libmodpeek_library.a
./usr/lib/libmodpeek_output.a
./usr/lib/libmodpeek_records.a
./usr/lib/libmodpeek_views.a
./usr/share/bash-completion/completions/modpeek
./usr/share/man/man1/modpeek.1
./usr/share/modpeek/modpeek-json.schema.json
./usr/share/zsh/vendor-completions/_modpeek
LIST
diff "$scratch/expected" "$scratch/files" >"$scratch/files.diff" ||
  fail "the package's files differ from make install's (< expected, > packaged): $(cat "$scratch/files.diff")"

dpkg-deb -x "$deb" "$scratch/root" || { echo "FAIL dpkg-deb -x"; exit 1; }
for pair in "modpeek.1 usr/share/man/man1/modpeek.1" \
            "doc/modpeek-json.schema.json usr/share/modpeek/modpeek-json.schema.json" \
            "scripts/completion/modpeek.bash usr/share/bash-completion/completions/modpeek" \
            "scripts/completion/_modpeek usr/share/zsh/vendor-completions/_modpeek" \
            "include/modpeek/modpeek.hpp usr/include/modpeek/modpeek.hpp"; do
  set -- $pair
  cmp -s "$source/$1" "$scratch/root/$2" || fail "$2 is not $1"
done

version=$("$scratch/root/usr/bin/modpeek" --version | sed -n 's/.*Version \([0-9][0-9.]*\).*/\1/p' | head -n 1)
[ -n "$version" ] || fail "the packaged modpeek reports no version"
[ "$(dpkg-deb --field "$deb" Package)" = modpeek ] || fail "Package is $(dpkg-deb --field "$deb" Package)"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] ||
  fail "Version is $(dpkg-deb --field "$deb" Version), the binary says $version"
[ "$(dpkg-deb --field "$deb" Depends)" = "" ] || fail "a static binary depends on $(dpkg-deb --field "$deb" Depends)"

[ "$failures" -eq 0 ] && echo "the package holds what make install installs"
[ "$failures" -eq 0 ]
