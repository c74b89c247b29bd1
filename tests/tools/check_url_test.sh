#!/usr/bin/env bash
# check --url against live HTTPS feeds: nginx serving feed folders (a good feed, a file missing,
# cut short or replaced, a certificate nobody trusts) and the programmable feed server behind a
# TLS relay (a redirect, a content coding, a short body, a cache in front that answers from an
# older state), with the exit codes of check and its --expect-update.
#   check_url_test.sh QOLU_PUBLISH WRITE_SAMPLE_IMAGES [EMULATOR]
# With SERVERS_ENV set (the Windows build's server fixture, whose CA the tests' wine trusts) the
# servers are those; without it the test starts its own and runs the tool in a mount namespace in
# which the system's CA bundle also holds the test CA, as scripts/with-test-ca does for wine.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/tool_test_lib.sh"
source_root=$(realpath "$here/../..")

state=$work/servers
relay_state=$work/relay
own_servers=0
cleanup() {
  /usr/bin/python3 "$source_root/tests/e2e/tls_relay.py" stop "$relay_state"
  ((own_servers)) && bash "$source_root/tests/servers/servers.sh" stop "$state" >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
if [[ -z ${SERVERS_ENV:-} ]]; then
  own_servers=1
  bash "$source_root/tests/servers/servers.sh" start "$state" >/dev/null || exit 1
  SERVERS_ENV=$state/servers.env
  # The bundle holds the system's CAs and the test CA; the untrusted server's CA is in neither.
  runner=(unshare -m sh -c 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"'
    "$state/ca-bundle.pem" "${runner[@]}")
fi
while IFS='=' read -r key value; do
  [[ -n $key ]] && declare "$key=$value"
done <"$SERVERS_ENV"
/usr/bin/python3 "$source_root/tests/e2e/tls_relay.py" start "$SERVERS_ENV" "$relay_state" >/dev/null || exit 1
RELAY_PORT=$(sed -n 's/^RELAY_PORT=//p' "$relay_state/relay.env")

((windows)) && "${runner[@]}" "$tool" --help >/dev/null 2>&1
"${runner[@]}" "$write_images" "$work" || exit 1

key=$work/release.key
run_tool keygen --private "$key" >/dev/null
session=check-url-$$
nginx_feed=https://localhost:$HTTPS_PORT/$session/
relay_feed=https://localhost:$RELAY_PORT/$session/
config=$work/config.json
run_tool config --feed "$nginx_feed" --key "$key" --seed "$work/client-1.exe" --revision 26 \
  --version 1.0.0-native.26 --out "$config" >/dev/null
feed=$FEED_ROOT/$session
run_tool publish --key "$key" --feed-dir "$feed" --client "$work/client-2.exe" --revision 28 \
  --version 1.2.0-native.28 >/dev/null
blob_name=files/$(sha "$work/client-2.exe").exe
blob=$feed/$blob_name
mkdir -p "$work/local"
cp -r "$feed/." "$work/local"

control() {
  curl -sf "http://127.0.0.1:$FEED_PORT/_control/$1?session=$session&$2" >/dev/null ||
    note_failure "the feed server refused control $1 $2"
}
check() { expect "$1" "$2" -- check --config "$config" "${@:3}"; }

# --- nginx: the feed as published ---------------------------------------------------------------
check 0 "${nginx_feed}latest.json: HTTP 200" --url "$nginx_feed"
check 0 "$nginx_feed$blob_name: HTTP 200, $(stat -c %s "$work/client-2.exe") bytes, passes the executable checks" \
  --url "$nginx_feed"
check 0 "a launcher running its seed would: stage revision 28 (seed revision 26) for the next start" \
  --url "$nginx_feed" --expect-update
check 0 "signed and valid, the same bytes as $work/local${sep}latest.json" --url "$nginx_feed" --feed-dir "$work/local"
check 0 "note: launchers built with this configuration fetch $nginx_feed, not $relay_feed" --url "$relay_feed"

# A seed at or above the feed's revision: the feed passes, and --expect-update says no update.
run_tool config --feed "$nginx_feed" --key "$key" --seed "$work/client-1.exe" --revision 28 \
  --version 1.0.0-native.28 --out "$work/config28.json" >/dev/null
expect 0 "nothing to do: revision 28 is not above the seed's revision 28" -- \
  check --config "$work/config28.json" --url "$nginx_feed"
expect 4 "nothing to do: revision 28 is not above the seed's revision 28" -- \
  check --config "$work/config28.json" --url "$nginx_feed" --expect-update
expect 4 "nothing to do" -- check --config "$work/config28.json" --feed-dir "$work/local" --expect-update
expect 0 "stage revision 28" -- check --config "$config" --feed-dir "$work/local" --expect-update

# Addresses a launcher refuses, and servers that do not answer as a feed.
check 1 "更新地址无效" --url "${nginx_feed%/}"
check 1 "正式更新地址必须使用 HTTPS" --url "http://localhost:$FEED_PORT/$session/"
check 1 "this system does not trust" --url "https://localhost:$UNTRUSTED_PORT/$session/"
closed_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
check 1 "no connection to the server could be made" --url "https://localhost:$closed_port/$session/"
check 1 "${nginx_feed}nothing/latest.json: the server does not have it (HTTP 404): upload the feed folder; a launcher reports \"更新源 HTTP 404\"" \
  --url "${nginx_feed}nothing/"

cp "$blob" "$work/blob.saved"
rm "$blob"
check 1 "latest.json names an executable that the server lacks; upload files/ before latest.json; a launcher reports \"更新源 HTTP 404\"" \
  --url "$nginx_feed"
head -c 100 "$work/blob.saved" >"$blob"
check 1 "the server declares Content-Length 100, the release names $(stat -c %s "$work/blob.saved") bytes" \
  --url "$nginx_feed"
check 1 "更新源返回的文件大小不符" --url "$nginx_feed"
# Same length, other bytes: the client of another build under the release's name.
size=$(stat -c %s "$work/blob.saved")
{ head -c $((size - 1)) "$work/blob.saved"; printf 'Z'; } >"$blob"
check 1 "the server sends another file under this name: its SHA-256 is not the one the release names; a launcher reports \"文件哈希不符\"" \
  --url "$nginx_feed"
cp "$work/blob.saved" "$blob"

# A feed signed with another key than the configuration's.
run_tool keygen --private "$work/other.key" >/dev/null
run_tool config --feed "$nginx_feed" --key "$work/other.key" --seed "$work/client-1.exe" --revision 26 \
  --version 1.0.0-native.26 --out "$work/other.json" >/dev/null
expect 1 "the feed was signed with another key" -- \
  check --config "$work/other.json" --url "$nginx_feed"

# The host tool loads libcurl only for --url: without it the other commands still run, and
# check --url says what to install.
if ((!windows)); then
  libcurl=$(/sbin/ldconfig -p | sed -n 's/^.*libcurl\.so\.4 (libc6,x86-64) => //p' | head -1)
  with_libcurl=("${runner[@]}")
  runner=(unshare -m sh -c 'mount --bind /dev/null "$0" && exec "$@"' "$libcurl" "${runner[@]}")
  check 0 "stage revision 28" --feed-dir "$work/local"
  check 1 "check --url fetches with libcurl, which is not installed here: install libcurl4" --url "$nginx_feed"
  runner=("${with_libcurl[@]}")
fi

# --- the programmable server: answers that nginx does not give ----------------------------------
control reset ""
check 0 "${relay_feed}latest.json: HTTP 200" --url "$relay_feed"
log=$(curl -sf "http://127.0.0.1:$FEED_PORT/_control/log?session=$session" | tr -d '\r')
checks=$((checks + 1))
[[ $log == *"GET latest.json"*"Accept-Encoding: identity"*"GET $blob_name"*"Accept-Encoding: identity"* ]] ||
  note_failure "check did not ask for latest.json and the executable with identity coding: $log"

control reset ""
control route "path=latest.json&status=301&location=https://elsewhere.example.test/feed/latest.json"
check 1 "the server answers with a redirect (HTTP 301 to https://elsewhere.example.test/feed/latest.json); launchers never follow a redirect" \
  --url "$relay_feed"
check 1 "a launcher reports \"更新源 HTTP 301\"" --url "$relay_feed"
control route "path=$blob_name&status=302&location=${relay_feed}moved.exe"
control route "path=latest.json&status=200"
check 1 "the server answers with a redirect (HTTP 302 to ${relay_feed}moved.exe)" --url "$relay_feed"
log=$(curl -sf "http://127.0.0.1:$FEED_PORT/_control/log?session=$session")
checks=$((checks + 1))
[[ $log != *"moved.exe"* ]] || note_failure "check followed a redirect: $log"

control reset ""
control route "path=latest.json&gzip=1"
check 1 "the server sends it with the content coding \"gzip\" although the request asks for \"identity\"" \
  --url "$relay_feed"

# A body shorter than the release without a declared length: the download's own length test.
control reset ""
head -c 100 "$work/blob.saved" >"$feed/short.exe"
control route "path=$blob_name&file=short.exe&length=none"
check 1 "the server sends 100 bytes, fewer than the $size the release names: the file on the server is cut short; a launcher reports \"下载长度不符\"" \
  --url "$relay_feed"
# A body longer than the release: at most Size + 1 bytes are read.
control route "path=$blob_name&length=none&endless=1"
check 1 "the server sends more than the $size bytes the release names" --url "$relay_feed"

# A cache in front that still answers with what the server had before the upload.
control reset ""
cp "$feed/latest.json" "$work/latest.28"
run_tool publish --key "$key" --feed-dir "$work/local" --client "$work/client-1.exe" --revision 29 \
  --version 1.3.0-native.29 >/dev/null
control route "path=latest.json&file=latest.json&header=Age:600&header=X-Cache:HIT%20from%20cdn"
check 1 "the server sends another latest.json than $work/local${sep}latest.json (revision 28 served, revision 29 in the folder): a cache in front of the server answers (Age: 600, X-Cache: HIT from cdn) and still holds the old one" \
  --url "$relay_feed" --feed-dir "$work/local"
check 0 "note: a cache in front of the server answered latest.json (Age: 600, X-Cache: HIT from cdn)" --url "$relay_feed"
control route "path=$blob_name&status=404&body=gone&header=X-Cache:HIT"
check 1 "the answer comes from a cache in front of the server (X-Cache: HIT), which may still hold what the server had before the upload" \
  --url "$relay_feed"
control reset ""

finish
