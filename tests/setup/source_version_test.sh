#!/usr/bin/env bash
# The version of a Debian source package that set-up builds for MinGW: the newest that the
# archive's lists offer, whatever the host has installed, and a clear stop when the lists offer
# none. apt-get, apt-cache and dpkg-query are stand-ins on PATH; dpkg's own version order is real.
set -uo pipefail
lib_dir=$(cd "$(dirname "$0")/../../scripts/lib" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

check() {  # NAME EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then echo "ok: $1"; else echo "FAIL: $1: expected [$2], got [$3]"; failures=$((failures + 1)); fi
}
contains() {  # NAME NEEDLE HAYSTACK
  if [[ $3 == *"$2"* ]]; then echo "ok: $1"; else echo "FAIL: $1: [$2] not in [$3]"; failures=$((failures + 1)); fi
}

# --- newest_version over listings as apt-cache prints them (in no particular order)
source "$lib_dir/source-version.sh"
while IFS='|' read -r name listing expected; do
  check "newest of: $name" "$expected" "$(printf '%b' "$listing" | newest_version)"
done <<'TABLE'
a security update beside the release|1.10.1-3\n1.10.1-3+deb12u1|1.10.1-3+deb12u1
listed newest first|1.10.1-3+deb12u1\n1.10.1-3|1.10.1-3+deb12u1
a tilde sorts before the release|1.0.18-1\n1.0.18-1~bpo1|1.0.18-1
an epoch outranks a higher upstream|2:1.0-1\n9.9-1|2:1.0-1
the revision counts as a number|1.2-9\n1.2-10|1.2-10
empty lines are skipped|\n1.0-1\n\n|1.0-1
nothing offered||
TABLE

# --- the whole choice, with stand-ins for the archive and for the host's package database
bin=$scratch/bin
mkdir -p "$bin"
cat >"$bin/apt-get" <<'SH'
#!/bin/sh
exit "${FAKE_UPDATE_STATUS:-0}"
SH
cat >"$bin/apt-cache" <<'SH'
#!/bin/sh
[ -n "${FAKE_SHOWSRC:-}" ] && printf '%b' "$FAKE_SHOWSRC"
exit 0
SH
cat >"$bin/dpkg-query" <<'SH'
#!/bin/sh
# The host's installed version, older than every version the archive offers.
echo "1.10.1-3"
SH
chmod +x "$bin"/*
cat >"$scratch/setup-libfake-mingw" <<SH
#!/usr/bin/env bash
set -euo pipefail
library=libfake
package=fakesrc
ready() { false; }
source "$lib_dir/mingw-source-build.sh"
choose_version
echo "version=\$version"
echo "prefix=\$prefix"
SH
choose() { PATH=$bin:$PATH QOLU_DEPS_DIR=$scratch/deps bash "$scratch/setup-libfake-mingw" 2>&1; }

showsrc='Package: fakesrc\nVersion: 1.10.1-3+deb12u1\nBinary: libfake20\n\nPackage: fakesrc\nVersion: 1.10.2-1\nBinary: libfake20\n'
out=$(FAKE_SHOWSRC=$showsrc choose)
contains "the archive's newest, not the installed version" "version=1.10.2-1" "$out"
contains "the folder names the version built" "/libfake-1.10.2-1-mingw64-" "$out"

out=$(FAKE_SHOWSRC='' choose); status=$?
check "no source offered: non-zero exit" 1 "$status"
contains "no source offered: names the package" "no source of the Debian package fakesrc" "$out"
contains "no source offered: names the lists asked" "deb-src [signed-by=" "$out"
contains "no source offered: says what to do" "Check that" "$out"

out=$(FAKE_UPDATE_STATUS=100 choose); status=$?
check "lists unreadable, nothing built before: non-zero exit" 1 "$status"
contains "lists unreadable: names the package" "source lists of the Debian package fakesrc could not be read" "$out"

# A build recorded earlier serves when the archive cannot be read, and says so. choose_version
# records nothing itself (a finished or found build does): record as one would.
recipe=$(sha256sum "$scratch/setup-libfake-mingw" | cut -c1-12)
printf '1.10.1-3+deb12u1\n' >"$scratch/deps/libfake-mingw64-$recipe.version"
out=$(FAKE_UPDATE_STATUS=100 choose); status=$?
check "lists unreadable, built before: exit 0" 0 "$status"
contains "lists unreadable, built before: uses that build" "version=1.10.1-3+deb12u1" "$out"
contains "lists unreadable, built before: says so" "could not be read" "$out"

# A build found in place records the choice, and rewrites the record only when the choice
# changes.
sed 's/^ready() { false; }$/ready() { true; }/; s/^choose_version$/choose_version; begin_build/' \
  "$scratch/setup-libfake-mingw" >"$scratch/setup-libfound-mingw"
sed -i 's/^library=libfake$/library=libfound/' "$scratch/setup-libfound-mingw"
found() { PATH=$bin:$PATH QOLU_DEPS_DIR=$scratch/deps bash "$scratch/setup-libfound-mingw" 2>&1; }
record=$scratch/deps/libfound-mingw64-$(sha256sum "$scratch/setup-libfound-mingw" | cut -c1-12).version
FAKE_SHOWSRC=$showsrc found >/dev/null
check "a found build records its version" "1.10.2-1" "$(cat "$record" 2>/dev/null)"
touch -d '2020-01-01' "$record"
FAKE_SHOWSRC=$showsrc found >/dev/null
check "the same choice leaves the record as it was" "2020-01-01" "$(date -r "$record" +%F)"
FAKE_SHOWSRC="${showsrc}\nPackage: fakesrc\nVersion: 1.10.3-1\n" found >/dev/null
check "a new choice is recorded" "1.10.3-1" "$(cat "$record")"

((failures == 0)) && echo "all passed" || echo "$failures failed"
exit $((failures != 0))
