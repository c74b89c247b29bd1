#!/usr/bin/env bash
# The publisher tool run as a publisher runs it: keys, configuration documents, feed folders and
# their checks, and the refusals with their exact messages and exit codes.
#   publish_tool_test.sh QOLU_PUBLISH WRITE_SAMPLE_IMAGES [EMULATOR]
set -uo pipefail
source "$(dirname "$(realpath "$0")")/tool_test_lib.sh"

# Under wine the first program of a run may start the wine server and its services; seen here,
# that first run can end with code 0 and no output when other tests start wine at the same time,
# so one run whose outcome does not count comes first.
((windows)) && "${runner[@]}" "$tool" --help >/dev/null 2>&1
"${runner[@]}" "$write_images" "$work" || exit 1
refused_release="无效发布: 更新描述与本产品、通道或文件规格不符"

# --- usage ------------------------------------------------------------------------------------
expect 2 "usage: qolu-publish COMMAND" -- 
expect 0 "usage: qolu-publish COMMAND" -- --help
expect 2 'unknown command "sign"' -- sign
# The kit's version and the commit, as the build noted them (the kit's tests check them against
# the archives).
for flag in --version -V; do
  run_case "$flag"
  [[ $status -eq 0 && $output =~ ^qolu-publish\ [0-9]+\.[0-9]+\.[0-9]+,\ commit\ ([0-9a-f]{12}(-modified)?|unknown)$ ]] ||
    note_failure "$flag exited $status: $output"
done
expect 0 "usage: qolu-publish keygen --private KEYFILE" -- keygen --help
expect 0 "usage: qolu-publish publish" -- publish --help
expect 0 "usage: qolu-publish check" -- check -h
expect 2 "missing --private" -- keygen
expect 2 "unknown option --public" -- keygen --public x
expect 2 "--private needs a value" -- keygen --private
expect 2 "--private is given more than once" -- keygen --private a --private b
expect 2 'unexpected argument "extra"' -- keygen --private a extra

# --- keygen -----------------------------------------------------------------------------------
key=$work/release.key
public=$(run_tool keygen --private "$key")
checks=$((checks + 1))
[[ $public =~ ^[A-Za-z0-9+/]{43}=$ ]] || note_failure "keygen printed \"$public\", not a 44-character key"
# On Windows the file's access list grants its owner alone, which Wine does not enforce or show.
if ((!windows)); then
  checks=$((checks + 1))
  [[ $(stat -c %a "$key") == 600 ]] || note_failure "key file mode is $(stat -c %a "$key")"
fi
checks=$((checks + 1))
secret=$(sed -n 2p "$key")
[[ -n $secret && $public != *"$secret"* ]] || note_failure "keygen printed the private key"
cp "$key" "$work/key.copy"
expect 1 "exists already; a key file is never replaced" -- keygen --private "$key"
same "$key" "$work/key.copy"
other_key=$work/other.key
run_tool keygen --private "$other_key" >/dev/null
checks=$((checks + 1))
cmp -s "$key" "$other_key" && note_failure "two keygen runs made the same key"
printf 'not a key\n' >"$work/bad.key"
expect 1 "$work/bad.key: not a qolu-publish private key file" -- publish --key "$work/bad.key" \
  --feed-dir "$work/feed" --client "$work/client-1.exe" --revision 27 --version 1.0.0-native.27

# --- config -----------------------------------------------------------------------------------
seed=$work/client-1.exe
config=$work/config.json
expect 0 "wrote $config" -- config --feed https://updates.example.test/qolu/ --key "$key" --seed "$seed" \
  --revision 26 --version 1.0.0-native.26 --out "$config"
expected='{"feed":"https://updates.example.test/qolu/","public_key":"'$public'","seed":{"product":"com.zeplorin.qolutolvo.basic","platform":"windows-amd64","channel":"stable","revision":26,"version":"1.0.0-native.26","size":'$(stat -c %s "$seed")',"sha256":"'$(sha "$seed")'"}}'
checks=$((checks + 1))
[[ $(cat "$config") == "$expected" ]] || note_failure "config wrote $(cat "$config")"
expect 0 "wrote $work/config2.json" -- config --feed https://updates.example.test/qolu/ --public-key "$public" \
  --seed "$seed" --revision 26 --version 1.0.0-native.26 --channel stable --out "$work/config2.json"
same "$config" "$work/config2.json"

config_with() {  # config_with ENGLISH BOX OPTION... (the rest of a valid command is filled in)
  local english=$1 box=$2
  shift 2
  local -A given=([--feed]=https://updates.example.test/qolu/ [--key]=$key [--seed]=$seed [--revision]=26
    [--version]=1.0.0-native.26 [--out]=$work/refused.json)
  while (($#)); do
    given[$1]=$2
    shift 2
  done
  local args=()
  for name in "${!given[@]}"; do [[ -n ${given[$name]} ]] && args+=("$name" "${given[$name]}"); done
  refuses "$english" "$box" -- config "${args[@]}"
}
box_of_seed="无法在本机应用数据目录准备客户端："
# The refusals of config: what is wrong and what to do, and the error box that a launcher built
# with the document would show at every start.
config_with "feed http://updates.example.test/qolu/: a stable launcher fetches its feed over HTTPS only; serve the feed over HTTPS*error box" \
  "正式更新地址必须使用 HTTPS" --feed http://updates.example.test/qolu/
config_with "feed https://updates.example.test/qolu: the feed URL does not end in \"/\"*give https://updates.example.test/qolu/.*error box" \
  "更新地址无效" --feed https://updates.example.test/qolu
config_with "feed https://updates.example.test/q?x=1/: the feed URL is not a base URL that launchers take*query*" \
  "更新地址无效" --feed "https://updates.example.test/q?x=1/"
config_with "channel \"preview\": the channel is \"preview\", which the records allow but every launcher refuses at start; leave out --channel" \
  "客户端更新通道无效" --channel preview --feed http://127.0.0.1:8080/
config_with "channel \"beta\": the channel is not \"stable\"*leave out --channel" "未知更新通道" --channel beta
config_with "channel \"Stable\": the channel is not \"stable\" (letter case counts)" "未知更新通道" --channel Stable
config_with "version \"1.0.0\": the seed's version has no \"-native.\"*give a version such as 1.0.0-native.1" \
  "内置版本不属于 Native 客户端" --version 1.0.0
config_with "the seed's release record: the release record breaks a launcher rule: a revision from 1 to 4294967295" \
  "更新描述与本产品、通道或文件规格不符" --revision 0
config_with "$work/launcher.exe: the file is a launcher built from this kit, not a client; give the client's own .exe" \
  "${box_of_seed}升级文件必须为原生业务程序，不能是启动器" --seed "$work/launcher.exe"
config_with "$work/dll.exe: the file is a DLL*give the client's own .exe" "${box_of_seed}升级文件必须为可执行程序" \
  --seed "$work/dll.exe"
config_with "$work/x86.exe: the file is a Windows program for another processor than x64; build the client for x64" \
  "${box_of_seed}需要 x64 Windows 客户端" --seed "$work/x86.exe"
# A text file renamed .exe is called what it is; the box quoted is the one the launcher would
# show, which for a file below 64 bytes comes from the size in its record.
config_with "$work/text.exe: the file is not a Windows program*give the client's own .exe" \
  "${box_of_seed}PE: the MZ signature is missing" --seed "$work/text.exe"
config_with "$work/tiny.exe: the file is not a Windows program*give the client's own .exe" \
  "更新描述与本产品、通道或文件规格不符" --seed "$work/tiny.exe"
config_with "give exactly one of --public-key (the line that keygen printed) and --key" "" --public-key "$public"
config_with "give exactly one of --public-key (the line that keygen printed) and --key" "" --key ""
config_with "the public key is not 44 characters of padded base64*give the line that keygen printed" \
  "发布公钥无效" --key "" --public-key "${public%=}"
config_with "public_key is a point of small order*give the public key that keygen printed" "" \
  --key "" --public-key AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=
config_with "$work/bad.key: not a qolu-publish private key file*give the file that keygen wrote" "" --key "$work/bad.key"
config_with '--revision must be a whole number from 0 to 4294967295, not "-1"' "" --revision -1
config_with '--revision must be a whole number from 0 to 4294967295, not "4294967296"' "" --revision 4294967296
checks=$((checks + 1))
[[ -e $work/refused.json ]] && note_failure "a refused configuration was written"

# Folders of --out are made; --key - takes the key file from standard input, as a CI secret.
checks=$((checks + 1))
output=$("${runner[@]}" "$tool" config --feed https://updates.example.test/qolu/ --key - --seed "$seed" \
  --revision 26 --version 1.0.0-native.26 --out "$work/made/for/it/config.json" <"$key" 2>&1 | tr -d '\r')
cmp -s "$config" "$work/made/for/it/config.json" || note_failure "config --key - --out in new folders: $output"
refuses "the private key on standard input: not a qolu-publish private key file" "" -- config \
  --feed https://updates.example.test/qolu/ --key - --seed "$seed" --revision 26 --version 1.0.0-native.26 \
  --out "$work/refused.json" </dev/null
# A key file that others may read is used, with a warning that says how to keep it.
if ((!windows)); then
  cp "$key" "$work/open.key" && chmod 644 "$work/open.key"
  expect 0 "qolu-publish: warning: $work/open.key holds the private release-signing key and can be read by its group and all other users (mode 0644): anyone who can read it can sign releases that every launcher installs; make it readable by its owner alone (chmod 600 $work/open.key)" -- \
    config --feed https://updates.example.test/qolu/ --key "$work/open.key" --seed "$seed" --revision 26 \
    --version 1.0.0-native.26 --out "$work/open.json"
  same "$config" "$work/open.json"
  checks=$((checks + 1))
  output=$("$tool" config --feed https://updates.example.test/qolu/ --key "$key" --seed "$seed" --revision 26 \
    --version 1.0.0-native.26 --out "$work/closed.json" 2>&1)
  [[ $output != *warning* ]] || note_failure "a key file of mode 600 was warned about: $output"
fi

# --- publish ----------------------------------------------------------------------------------
feed=$work/feed
client1=$work/client-1.exe
client2=$work/client-2.exe
publish() { expect "$1" "$2" -- publish --key "$key" --feed-dir "$feed" "${@:3}"; }
# publish_refused ENGLISH STATUS OPTION...: refused, with the end of users' status line quoted.
publish_refused() { refuses "$1" "${2:+本次检查未完成。$2}" -- publish --key "$key" --feed-dir "$feed" "${@:3}"; }

publish 0 "published revision 27 (1.1.0-native.27, $(stat -c %s "$client2") bytes)" \
  --client "$client2" --revision 27 --version 1.1.0-native.27
same "$client2" "$feed/files/$(sha "$client2").exe"
cp "$feed/latest.json" "$work/latest.27"
expect 0 "a launcher running its seed would: stage revision 27 (seed revision 26) for the next start" -- \
  check --feed-dir "$feed" --config "$config"

# The refusals of publish; each leaves latest.json as it was.
publish_refused "revision 27 is not above revision 27 in $feed${sep}latest.json, and launchers that have the newer one would never take it: give --revision 28 or higher" \
  "" --client "$client1" --revision 27 --version 1.1.0-native.27
publish_refused "revision 26 is not above revision 27*give --revision 28 or higher (an older client goes out again as a new revision)" \
  "" --client "$client1" --revision 26 --version 1.1.0-native.26
publish_refused "version 1.2.0 is not a native build*give a version such as 1.2.0-native.28" "" \
  --client "$client1" --revision 28 --version 1.2.0
publish_refused "release 28 (version \"1.2.0 native.28\", channel \"stable\"*the release record breaks a launcher rule" \
  "$refused_release" --client "$client1" --revision 28 --version "1.2.0 native.28"
publish_refused "release 28 (version \"1.2.0-native.28\", channel \"preview\"*the stable channel*" \
  "$refused_release" --client "$client1" --revision 28 --version 1.2.0-native.28 --channel preview
publish_refused "$work/tiny.exe: the file is not a Windows program*give the client's own .exe. Launchers would refuse the release, and users' status line would end with" \
  "$refused_release" --client "$work/tiny.exe" --revision 28 --version 1.2.0-native.28
publish_refused "$work/text.exe: the file is not a Windows program: its headers do not read as a PE image; give the client's own .exe" \
  "PE: the MZ signature is missing" --client "$work/text.exe" --revision 28 --version 1.2.0-native.28
publish_refused "$work/launcher.exe: the file is a launcher built from this kit, not a client" \
  "升级文件必须为原生业务程序，不能是启动器" --client "$work/launcher.exe" --revision 28 --version 1.2.0-native.28
publish_refused "$work/dll.exe: the file is a DLL" "升级文件必须为可执行程序" --client "$work/dll.exe" --revision 28 \
  --version 1.2.0-native.28
publish_refused "$work/x86.exe: the file is a Windows program for another processor than x64" "需要 x64 Windows 客户端" \
  --client "$work/x86.exe" --revision 28 --version 1.2.0-native.28
publish_refused "$work/pe32.exe: the file is a 32-bit (PE32) program; build the client as a 64-bit (PE32+) program" \
  "需要 PE32+ 可执行文件" --client "$work/pe32.exe" --revision 28 --version 1.2.0-native.28
publish_refused "open $work/missing.exe: $missing_file" "" --client "$work/missing.exe" --revision 28 \
  --version 1.2.0-native.28
refuses "$feed${sep}latest.json is there already, signed with another key than $other_key (or changed after signing)*publish with the key that signed this feed. A new key needs a new feed folder and new launchers" \
  "发布签名未通过验证" -- publish --key "$other_key" --feed-dir "$feed" --client "$client1" --revision 28 \
  --version 1.2.0-native.28
refuses "the key on standard input (or changed after signing)" "发布签名未通过验证" -- publish --key - \
  --feed-dir "$feed" --client "$client1" --revision 28 --version 1.2.0-native.28 <"$other_key"
same "$feed/latest.json" "$work/latest.27"

expect 0 "published revision 28" -- publish --key - --feed-dir "$feed" --client "$client1" --revision 28 \
  --version 1.2.0-native.28 <"$key"
same "$client1" "$feed/files/$(sha "$client1").exe"
same "$client2" "$feed/files/$(sha "$client2").exe"
checks=$((checks + 1))
leftovers=$(cd "$feed" && find . -name '.qolu-publish-*')
[[ -z $leftovers ]] || note_failure "temporary files left in the feed: $leftovers"

# --- check ------------------------------------------------------------------------------------
check() { expect "$1" "$2" -- check --feed-dir "$feed" --config "${3:-$config}"; }
check 0 "$feed${sep}latest.json: revision 28, version 1.2.0-native.28, signed and valid"
run_tool config --feed https://updates.example.test/qolu/ --key "$key" --seed "$seed" --revision 30 \
  --version 1.0.0-native.30 --out "$work/config30.json" >/dev/null
check 0 "nothing to do: revision 28 is not above the seed's revision 30" "$work/config30.json"
run_tool config --feed https://updates.example.test/qolu/ --key "$other_key" --seed "$seed" --revision 26 \
  --version 1.0.0-native.26 --out "$work/other.json" >/dev/null
check 1 "$feed${sep}latest.json: the signature of latest.json does not verify with the configuration's public key: the feed was signed with another key" "$work/other.json"
check 1 "a launcher reports \"发布签名未通过验证\"" "$work/other.json"
# Valid curve points with a small x (2, 6 and 7): earlier builds ended the process on them.
for hostile in MSZxHhHvV0aSk1OB0s0rurXdETxAEPkf18TdexK/Qxo= qpI56BmtFH+fY0xTXYLYVxeocu8K5sccclcVEMxLo2I= \
  64/85/wzVA40kJcxyrf3MBx+fZvqc5WE6C+j4Mjx98k=; do
  run_tool config --feed https://updates.example.test/qolu/ --public-key "$hostile" --seed "$seed" \
    --revision 26 --version 1.0.0-native.26 --out "$work/hostile.json" >/dev/null
  check 1 "$feed${sep}latest.json: the signature of latest.json does not verify" "$work/hostile.json"
done
printf '{"feed":"http://updates.example.test/qolu/"}' >"$work/plain.json"
check 1 "$work/plain.json: the channel is not \"stable\"" "$work/plain.json"
check 1 "a launcher built with it stops with the error box \"未知更新通道\"" "$work/plain.json"
# A path that holds "%w" is shown as it is: a path is no message format.
cp "$work/plain.json" "$work/50%w off.json"
check 1 "$work/50%w off.json: the channel is not" "$work/50%w off.json"

blob=$feed/files/$(sha "$client1").exe
shown_blob=$feed${sep}files${sep}$(sha "$client1").exe
cp "$blob" "$work/blob.saved"
head -c 100 "$work/blob.saved" >"$blob"
check 1 "$shown_blob: the file's size is not the one its release record gives; give the very file"
check 1 "a launcher reports \"文件长度不符\""
cp "$client2" "$blob"
check 1 "$shown_blob: the file's SHA-256 digest is not the one its release record gives"
check 1 "a launcher reports \"文件哈希不符\""
rm "$blob"
check 1 "open $shown_blob: $missing_file"
cp "$work/blob.saved" "$blob"

cp "$feed/latest.json" "$work/latest.28"
sed 's/"signature":"./"signature":"A/' "$work/latest.28" >"$feed/latest.json"
cmp -s "$feed/latest.json" "$work/latest.28" && sed 's/"signature":"./"signature":"B/' "$work/latest.28" >"$feed/latest.json"
check 1 "$feed${sep}latest.json: the signature of latest.json does not verify"
{ cat "$work/latest.28"; head -c $((16385 - $(stat -c %s "$work/latest.28"))) /dev/zero | tr '\0' ' '; } >"$feed/latest.json"
check 1 "$feed${sep}latest.json: latest.json is larger than the 16384 bytes that a launcher reads"
{ cat "$work/latest.28"; head -c $((16384 - $(stat -c %s "$work/latest.28"))) /dev/zero | tr '\0' ' '; } >"$feed/latest.json"
check 0 "signed and valid"
cp "$work/latest.28" "$feed/latest.json"
check 0 "signed and valid"

# --- inspect ----------------------------------------------------------------------------------
# The cache roots that inspect explains in detail are made in code (tests/tools/inspect_test.cpp);
# here the command itself: its output forms and exit codes.
root=$work/cache-root
mkdir -p "$root"
printf 'from the user\n' >"$root/notes.txt"
if ((windows)); then
  expect 0 "the launcher writes it again from its embedded copy" -- inspect --cache-root "$root" --config "$config"
  expect 0 "the launcher starts now: the seed, revision 26 (1.0.0-native.26)" -- inspect --cache-root "$root" --config "$config"
  expect 0 'files that belong to no rule:
  "notes.txt"' -- inspect --cache-root "$root" --config "$config"
  expect 3 "the launcher refuses its configuration and shows: 未知更新通道" -- inspect --cache-root "$root" --config "$work/plain.json"
  expect 1 "give exactly one of --config and --launcher" -- inspect --cache-root "$root"
  expect 2 "--json takes no value" -- inspect --cache-root "$root" --config "$config" --json=yes
  checks=$((checks + 1))
  json=$(run_tool inspect --cache-root "$root" --config "$config" --json)
  /usr/bin/python3 -c 'import json, sys
report = json.loads(sys.argv[1])
assert report["starts"] is None and report["unknown_files"] == ["notes.txt"], report
assert report["seed"]["verifies"] is False and report["seed"]["preparable"] is True, report' "$json" ||
    note_failure "inspect --json wrote $json"
else
  expect 1 "only the Windows build carries" -- inspect --cache-root "$root" --config "$config"
fi

finish
