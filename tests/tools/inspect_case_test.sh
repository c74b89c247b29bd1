#!/usr/bin/env bash
# inspect on hostile support cases, as a supporter runs it on a folder copied from a user: links
# that point out of the folder, status lines and names that carry line ends, terminal escapes and
# bytes that are not UTF-8, folders that are not there or have another name, and a launcher
# whose seed is judged from the image itself.
#   inspect_case_test.sh QOLU_PUBLISH WRITE_SAMPLE_IMAGES LAUNCHER EMULATOR
set -uo pipefail
here=$(dirname "$(realpath "$0")")
launcher=$3
set -- "$1" "$2" "${@:4}"
source "$here/tool_test_lib.sh"

"${runner[@]}" "$tool" --help >/dev/null 2>&1
"${runner[@]}" "$write_images" "$work" || exit 1
key=$work/release.key
run_tool keygen --private "$key" >/dev/null
config=$work/config.json
run_tool config --feed https://updates.example.test/qolu/ --key "$key" --seed "$work/client-1.exe" \
  --revision 26 --version 1.0.0-native.26 --out "$config" >/dev/null
root_name=$(run_tool inspect --cache-root "$work" --config "$config" --json |
  /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["expected_root_name"])')
root=$work/case/$root_name
mkdir -p "$root"
cp "$work/client-1.exe" "$root/$(sha "$work/client-1.exe").exe"

# report FOLDER: the text report, and the JSON report checked to parse; both end up in files.
report() {
  checks=$((checks + 1))
  run_tool inspect --cache-root "$1" --config "$config" >"$work/report.txt" 2>&1
  run_tool inspect --cache-root "$1" --config "$config" --json >"$work/report.json" 2>&1
  /usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' \
    "$work/report.json" 2>/dev/null || note_failure "inspect --json wrote invalid JSON: $(cat -v "$work/report.json")"
}
# json_holds PYTHON-EXPRESSION: true of the JSON report as `r`.
json_holds() {
  checks=$((checks + 1))
  /usr/bin/python3 -c 'import json, sys
r = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if eval(sys.argv[2]) else 1)' "$work/report.json" "$1" ||
    note_failure "the JSON report does not hold $1: $(cat "$work/report.json")"
}
text_has() {
  checks=$((checks + 1))
  grep -qF -- "$1" "$work/report.txt" || note_failure "the report lacks \"$1\": $(cat -v "$work/report.txt")"
}
text_lacks() {
  checks=$((checks + 1))
  ! grep -qF -- "$1" "$work/report.txt" || note_failure "the report holds \"$1\": $(cat -v "$work/report.txt")"
}

# --- the folder itself ----------------------------------------------------------------------
expect 1 "$work/nowhere: the folder does not exist" -- inspect --cache-root "$work/nowhere" --config "$config"
expect 1 'a variable such as %LOCALAPPDATA% is not expanded here' -- \
  inspect --cache-root '%LOCALAPPDATA%\QoluTolvoNative\'"$root_name" --config "$config"
expect 1 "$config: not a folder" -- inspect --cache-root "$config" --config "$config"
report "$root"
text_lacks "this folder is named"
json_holds 'r["root_name_matches"] and r["links"] == []'
mkdir -p "$work/case-1234"
report "$work/case-1234"
text_has "this folder is named \"case-1234\": it is not the cache root of a launcher with this configuration"
json_holds 'not r["root_name_matches"] and r["root_name"] == "case-1234"'

# --- untrusted text ---------------------------------------------------------------------------
# A status line with CR LF, a fake report line, a terminal escape and a byte that is not UTF-8.
printf '2026-01-02 03:04:05  ok\r\nthe launcher starts now: evil\x1b[2J\xff\n' >"$root/update-status.txt"
printf 'x' >"$root/$(printf 'evil\nseed: fake verifies\x1b]0;title\x07')"
report "$root"
text_has 'status line: "2026-01-02 03:04:05  ok\r\nthe launcher starts now: evil\x1b[2J\xff"'
text_has '  "evil\nseed: fake verifies\x1b]0;title\x07"'
checks=$((checks + 1))
[[ $(grep -c '^the launcher starts now' "$work/report.txt") == 1 ]] ||
  note_failure "a file's text made a report line: $(cat -v "$work/report.txt")"
checks=$((checks + 1))
! grep -qP '[\x00-\x08\x0b-\x1f\x7f]' "$work/report.txt" || note_failure "control characters reached the report"
json_holds '"\ufffd" in r["status_line"] and "\x1b" in r["status_line"]'
rm "$root/update-status.txt" "$root/$(printf 'evil\nseed: fake verifies\x1b]0;title\x07')"

# --- links are reported, never followed -------------------------------------------------------
secret=$work/outside.txt
printf 'root:x:0:0:the secret outside the case\n' >"$secret"
ln -s "$secret" "$root/update-status.txt"
ln -s "$secret" "$root/last-normal.txt"
report "$root"
text_lacks "the secret outside the case"
text_has 'status line: none'
text_has 'links, not followed:'
text_has '  "last-normal.txt"'
json_holds 'r["links"] == ["last-normal.txt", "update-status.txt"] and r["status_line"] is None'
json_holds 'r["next_check_not_judged"] == "last-normal.txt is a link, which inspect does not follow"'
rm "$root/update-status.txt" "$root/last-normal.txt"

# A receipt that is a link, pointing at a valid manifest outside: what starts is not judged.
run_tool publish --key "$key" --feed-dir "$work/feed" --client "$work/client-2.exe" --revision 30 \
  --version 1.3.0-native.30 >/dev/null
cp "$work/feed/files/$(sha "$work/client-2.exe").exe" "$root/"
ln -s "$work/feed/latest.json" "$root/release-0000000030.json"
report "$root"
text_has 'the launcher starts now: not judged: release-0000000030.json is a link, which inspect does not follow'
json_holds 'r["starts"] is None and r["receipts"][0]["decision"].startswith("not judged")'
rm "$root/release-0000000030.json"
cp "$work/feed/latest.json" "$root/release-0000000030.json"
report "$root"
text_has 'the launcher starts now: revision 30 (1.3.0-native.30)'

# --- a barred newest release is called barred -------------------------------------------------
printf '2\n' >"$root/startup-0000000030-$(sha "$work/client-2.exe").failures"
report "$root"
text_has 'skipped: barred: it failed at start-up twice in a row'
json_holds 'any("revision 30 is barred" in x["rule"] and "superseded" not in x["rule"] for x in r["next_check_removes"])'

# --- --launcher: the embedded seed judged from the image, nothing written ---------------------
empty=$work/launcher-case
mkdir -p "$empty"
expect 0 "the launcher writes it again from its embedded copy" -- inspect --cache-root "$empty" --launcher "$launcher"
checks=$((checks + 1))
[[ -z $(ls -A "$empty") ]] || note_failure "inspect wrote into the case folder: $(ls -A "$empty")"
expect 1 "$work/text.exe: damaged: PE: " -- inspect --cache-root "$empty" --launcher "$work/text.exe"
expect 1 "not a launcher build" -- inspect --cache-root "$empty" --launcher "$work/client-1.exe"

finish
