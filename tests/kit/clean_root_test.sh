#!/usr/bin/env bash
# The kit's Linux tool on a system that has nothing but what the kit's README names: a clean
# Debian 12 root of the essential packages (scripts/setup-clean-root makes it once, outside the
# work tree). The archive is unpacked there and the README's five commands run as a publisher
# runs them, the launcher written from the template beside the tool, and check --url, for which
# the README names libcurl as well, says to install it. Beside that, the libraries
# the tool asks the loader for are the C library's alone, of no newer version than the README
# names, so that the root's other packages cannot have been what made it run.
#   clean_root_test.sh SOURCE-DIR ARCHIVES LINUX-TOOL WINDOWS-BUILD
# Exit code 77 (skipped) without root: neither debootstrap nor chroot runs without it.
set -uo pipefail
source_dir=$1 archives=$2 linux_tool=$3 windows_build=$4
if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP: entering a clean root needs root"
  exit 77
fi
clean_root=$("$source_dir/scripts/setup-clean-root") || exit 1
[[ -x $clean_root/bin/sh ]] || { echo "FAIL: no clean root in \"$clean_root\" (scripts/setup-clean-root)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
note_failure() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The libraries that the kit's README names: the C library's, at the version it gives.
readme=$source_dir/docs/kit-README.md
needed=$(readelf -d "$linux_tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort | tr '\n' ' ')
[[ $needed =~ ^(ld-linux-x86-64\.so\.2\ )?libc\.so\.6\ (libm\.so\.6\ )?$ ]] ||
  note_failure "the tool needs $needed, and the kit's README names the C library alone"
newest=$(objdump -T "$linux_tool" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
named=$(sed -n 's/.*GNU C library \([0-9.]*\) or later.*/\1/p' "$readme")
[[ -n $named && $(printf '%s\n' "$newest" "$named" | sort -V | tail -n 1) == "$named" ]] ||
  note_failure "the tool needs glibc $newest, the kit's README names \"$named\""

identity=$("$linux_tool" --version)
version=$(sed -n 's/^qolu-publish \([^,]*\),.*/\1/p' <<<"$identity")
mkdir -p "$work/kit" "$work/publisher"
tar -xzf "$archives/qolu-kit-$version-linux-x64.tar.gz" -C "$work/kit"
cp "$windows_build/client/qolu-demo-client.exe" "$work/publisher/MyClient.exe"
cp "$windows_build/client/qolu-test-client.exe" "$work/publisher/MyClient-1.1.exe"

# The README's commands inside the root, which sees the work folder as /mnt and is read-only
# otherwise: the cached root stays as debootstrap made it.
cat >"$work/publisher/commands.sh" <<COMMANDS
set -e
cd /mnt/publisher
KIT=/mnt/kit/qolu-kit-$version-linux-x64
"\$KIT/qolu-publish" --version
"\$KIT/qolu-publish" keygen --private signing.key
"\$KIT/qolu-publish" config --feed https://updates.example.com/qolu/ --key signing.key \\
    --seed MyClient.exe --revision 1 --version 1.0.0-native.1 --out config.json
"\$KIT/qolu-publish" launcher --config config.json --seed MyClient.exe --out dist/QoluTolvo.exe
"\$KIT/qolu-publish" publish --key signing.key --feed-dir feed --client MyClient-1.1.exe \\
    --revision 2 --version 1.1.0-native.2
"\$KIT/qolu-publish" check --feed-dir feed --config config.json
# The root has no libcurl, which the README names for check --url alone.
"\$KIT/qolu-publish" check --url https://updates.example.com/qolu/ --config config.json || true
COMMANDS
output=$(unshare --mount --fork -- sh -c '
  root=$1 work=$2
  mount --bind "$root" "$root" && mount -o remount,bind,ro "$root" &&
  mount -t proc proc "$root/proc" && mount --bind "$work" "$root/mnt" &&
  exec chroot "$root" /bin/sh /mnt/publisher/commands.sh' sh "$clean_root" "$work" 2>&1)
status=$?
[[ $status -eq 0 ]] || note_failure "the commands in the clean root ended with $status: $output"
for line in "$identity" "wrote config.json: seed revision 1" \
  "wrote dist/QoluTolvo.exe from /mnt/kit/qolu-kit-$version-linux-x64/QoluTolvo-template.exe" \
  "published revision 2 (1.1.0-native.2" "a launcher running its seed would: stage revision 2 (seed revision 1) for the next start" \
  "check --url fetches with libcurl, which is not installed here: install libcurl4"; do
  [[ $output == *"$line"* ]] || note_failure "the clean root's run did not print \"$line\": $output"
done
[[ -f $work/publisher/dist/QoluTolvo.exe && -f $work/publisher/feed/latest.json ]] ||
  note_failure "no launcher or feed was written in the clean root"

echo "$failures failed"
exit $((failures > 0))
