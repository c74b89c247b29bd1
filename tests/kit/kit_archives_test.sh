#!/usr/bin/env bash
# What the kit's two archives hold, as scripts/kit wrote them into ARCHIVES: one folder each with
# the tool, the launcher template, the kit's README, the guide, the feed protocol and the sums,
# nothing else; sums that verify; the same template in both, carrying the kit's version; a
# stripped Windows tool that, run from the unpacked folder, names the kit and writes a launcher
# from the template beside it; and the same bytes again from a second run of scripts/kit.
#   kit_archives_test.sh SOURCE-DIR ARCHIVES LINUX-TOOL WINDOWS-BUILD
set -uo pipefail
source_dir=$1 archives=$2 linux_tool=$3 windows_build=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
note_failure() { echo "FAIL: $*"; failures=$((failures + 1)); }

identity=$("$linux_tool" --version) || { echo "FAIL: $linux_tool --version"; exit 1; }
[[ $identity =~ ^qolu-publish\ ([0-9]+\.[0-9]+\.[0-9]+),\ commit\ ([0-9a-f]{12}(-modified)?)$ ]] ||
  note_failure "--version printed \"$identity\""
version=${BASH_REMATCH[1]} commit=${BASH_REMATCH[2]}
linux=qolu-kit-$version-linux-x64 windows=qolu-kit-$version-windows-x64

# The files of each archive, in the order the archive lists them.
expected_files() {
  printf '%s\n' "$1/" "$1/QoluTolvo-template.exe" "$1/README.md" "$1/SHA256SUMS" "$1/docs/" \
    "$1/docs/feed-protocol.md" "$1/docs/publishing.md" "$1/$2" | LC_ALL=C sort
}
listed=$(tar -tzf "$archives/$linux.tar.gz" | LC_ALL=C sort)
[[ $listed == "$(expected_files "$linux" qolu-publish)" ]] || note_failure "$linux.tar.gz holds: $listed"
listed=$(unzip -Z1 "$archives/$windows.zip" | LC_ALL=C sort)
[[ $listed == "$(expected_files "$windows" qolu-publish.exe)" ]] || note_failure "$windows.zip holds: $listed"
(cd "$archives" && sha256sum --quiet -c "qolu-kit-$version-SHA256SUMS") || note_failure "the archives' sums"

tar -xzf "$archives/$linux.tar.gz" -C "$work"
unzip -q "$archives/$windows.zip" -d "$work"
for kit in "$work/$linux" "$work/$windows"; do
  name=$(basename "$kit")
  (cd "$kit" && sha256sum --quiet --strict -c SHA256SUMS) || note_failure "$name: SHA256SUMS does not verify"
  summed=$(cut -c67- "$kit/SHA256SUMS" | LC_ALL=C sort)
  present=$(cd "$kit" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
  [[ $summed == "$present" ]] || note_failure "$name: SHA256SUMS covers $summed, the folder holds $present"
  grep -q "^# Qolu Tolvo publisher kit $version\$" "$kit/README.md" && grep -q "Commit $commit\." "$kit/README.md" ||
    note_failure "$name: README.md does not name kit $version, commit $commit"
  cmp -s "$kit/docs/publishing.md" "$source_dir/docs/publishing.md" || note_failure "$name: another guide"
  cmp -s "$kit/docs/feed-protocol.md" "$source_dir/docs/feed-protocol.md" || note_failure "$name: another feed protocol"
  cmp -s "$kit/QoluTolvo-template.exe" "$windows_build/QoluTolvo-template.exe" ||
    note_failure "$name: not the Windows build's template"
done
cmp -s "$work/$linux/qolu-publish" "$linux_tool" || note_failure "the Linux tool is not the kit build's"
kit=$(/usr/bin/python3 -c 'import pefile, sys
pe = pefile.PE(sys.argv[1])
print(next(t.entries[b"LauncherTemplate"].decode() for i in pe.FileInfo[0] for t in getattr(i, "StringTable", [])))' \
  "$work/$windows/QoluTolvo-template.exe")
[[ $kit == "Qolu Tolvo kit $version, commit $commit" ]] || note_failure "the template says it is of \"$kit\""

# Stripped: no COFF symbol table, no debugging sections.
/usr/bin/python3 -c 'import pefile, sys
pe = pefile.PE(sys.argv[1], fast_load=True)
names = [s.Name.rstrip(b"\0").decode() for s in pe.sections]
assert pe.FILE_HEADER.PointerToSymbolTable == 0 and pe.FILE_HEADER.NumberOfSymbols == 0, "a symbol table"
assert not [n for n in names if n.startswith((".debug", "/"))], names' "$work/$windows/qolu-publish.exe" ||
  note_failure "the Windows tool is not stripped"

# The Windows tool from its unpacked folder, as a publisher on Windows starts it.
export WINEPREFIX=$windows_build/wineprefix WINEDEBUG=-all
wine_tool() { "$windows_build/wine-run" "$work/$windows/qolu-publish.exe" "$@" 2>&1 | tr -d '\r'; }
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }
# A first wine program may start Wine's services, which keep its standard handles open: given
# /dev/null, they hold no pipe that a later command substitution would wait on.
"$windows_build/wine-run" "$work/$windows/qolu-publish.exe" --help </dev/null >/dev/null 2>&1
output=$(wine_tool --version)
[[ $output == "$identity" ]] || note_failure "the Windows tool's --version printed \"$output\", the Linux tool's \"$identity\""
e2e=$windows_build/tests/e2e
output=$(wine_tool launcher --config "$(windows_path "$e2e/good.json")" --seed "$(windows_path "$e2e/seed-client.exe")" \
  --out "$(windows_path "$work/QoluTolvo.exe")")
[[ $output == "wrote $(windows_path "$work/QoluTolvo.exe") from $(windows_path "$work/$windows")\\QoluTolvo-template.exe ($kit) with $identity" &&
  -f $work/QoluTolvo.exe ]] || note_failure "the Windows tool beside its template: $output"

# The same commit makes the same bytes.
"$source_dir/scripts/kit" --no-setup --out "$work/again" >/dev/null || note_failure "scripts/kit ran again and failed"
for archive in "$linux.tar.gz" "$windows.zip"; do
  cmp -s "$archives/$archive" "$work/again/$archive" || note_failure "a second run made another $archive"
done

echo "$failures failed"
exit $((failures > 0))
