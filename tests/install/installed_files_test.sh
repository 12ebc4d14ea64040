#!/usr/bin/env bash
# What `cmake --install` puts into a fresh prefix: exactly the listed files, programs that run
# from there and show the build's version, manual pages that carry it, and a Debian changelog
# whose newest entry is of the same version.
# Usage: installed_files_test.sh <cmake> <build folder> <version> <source folder>
set -euo pipefail
cmake=$1 build=$2 version=$3 source=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! out=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
  echo "$out" >&2
  fail "cmake --install failed"
fi

expected="bin/toblix
bin/toblix-tncsim
share/doc/toblix/README.md
share/doc/toblix/direwolf.conf
share/doc/toblix/ser2net.yaml
share/man/man1/toblix-tncsim.1
share/man/man1/toblix.1"
installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] ||
  fail "installed files differ from the list:$(diff <(echo "$expected") <(echo "$installed") | sed 's/^/\n  /')"

got=$("$prefix/bin/toblix" --version)
[ "$got" = "toblix $version" ] || fail "toblix --version printed '$got', not 'toblix $version'"
for program in toblix toblix-tncsim; do
  last=$("$prefix/bin/$program" --help | tail -n 1)
  [ "$last" = "See $program(1)" ] || fail "$program --help ends with '$last'"
  grep -q "^\.TH .*\"toblix $version\"" "$prefix/share/man/man1/$program.1" ||
    fail "$program.1 does not name version $version in its title line"
done

newest=$(sed -n '1s/^toblix (\([^)]*\)).*/\1/p' "$source/debian/changelog")
[ "${newest%-*}" = "$version" ] ||
  fail "debian/changelog's newest entry is $newest, not of version $version"
echo "installed files, versions and help texts agree"
