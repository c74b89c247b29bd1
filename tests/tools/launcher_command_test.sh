#!/usr/bin/env bash
# `qolu-publish launcher` run as a publisher runs it, with the Windows build of the tool under wine
# and with the host build: launchers written from the launcher template, read back by pefile
# beside the launcher that the build links from the same inputs; inputs that the launcher would
# refuse, refused unless --allow-refused writes them with a warning; refused templates; the
# template found beside the tool, and none taken from the build tree by a copy of the tool; and
# scripts/build-launcher started from a folder of one's own with relative paths.
#   launcher_command_test.sh SOURCE-DIR E2E-DIR WINE-RUN WINDOWS-TOOL TEMPLATE HOST-TOOL
# E2E-DIR holds the documents, seeds and launcher builds of tests/e2e. The host tool is the host
# preset's build; its cases are reported as skipped when it has not been built.
set -uo pipefail
source_dir=$1 dir=$2 wine_run=$3 windows_tool=$4 template=$5 host_tool=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
note_failure() { echo "FAIL: $*"; failures=$((failures + 1)); }
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }

# run_tool windows|host ARGS...: the tool's standard output and error together, line ends as on
# Linux; its exit code.
run_tool() {
  local kind=$1
  shift
  if [[ $kind == windows ]]; then
    WINEDEBUG=-all "$wine_run" "$windows_tool" "$@" 2>&1 | tr -d '\r'
  else
    "$host_tool" "$@" 2>&1
  fi
  return "${PIPESTATUS[0]}"
}

# Paths as each build of the tool takes them.
arg_path() { if [[ $1 == windows ]]; then windows_path "$2"; else echo "$2"; fi; }

tools=(windows)
if [[ -x $host_tool ]]; then
  tools+=(host)
else
  echo "SKIP the host tool's cases: $host_tool is not built"
fi
# Under wine the first program of a run may start the wine server and its services; one run
# whose outcome does not count comes first.
WINEDEBUG=-all "$wine_run" "$windows_tool" --help >/dev/null 2>&1

pefile_sections=()
for section in .text:0x60000060 .data:0xC0000040 .rdata:0x40000040 .eh_fram:0x40000040 \
    .pdata:0x40000040 .xdata:0x40000040 .bss:0xC0000080 .idata:0xC0000040 .CRT:0xC0000040 \
    .tls:0xC0000040 .rsrc:0xC0000040 .reloc:0x42000040; do
  pefile_sections+=(--section "$section")
done

# --- launchers written from the template ----------------------------------------------------------
for kind in "${tools[@]}"; do
  out=$work/$kind/dist/QoluTolvo.exe
  # Without --template, each build finds the Windows build tree's template.
  output=$(run_tool "$kind" launcher --config "$(arg_path "$kind" "$dir/good.json")" \
    --seed "$(arg_path "$kind" "$dir/seed-client.exe")" --out "$(arg_path "$kind" "$out")")
  status=$?
  if [[ $status -ne 0 || $output != "wrote "*"QoluTolvo-template.exe"* || $output == *warning* ]]; then
    note_failure "$kind tool: exit $status: $output"
    continue
  fi
  /usr/bin/python3 "$source_dir/tests/tools/check_published_launcher.py" "$template" "$out" \
    "$dir/e2e-good.exe" || note_failure "$kind tool: the launcher is not the template's image with the build's resources"
  /usr/bin/python3 "$source_dir/tests/support/pefile_check.py" --machine 0x8664 --magic 0x20B \
    --characteristics 0x022E --image-base 0x140000000 "${pefile_sections[@]}" "$out" >/dev/null ||
    note_failure "$kind tool: pefile does not read the launcher as a launcher build"
  /usr/bin/python3 "$source_dir/tests/e2e/check_launcher_image.py" "$out" "$dir/good.json" \
    "$dir/seed-client.exe" /usr/share/common-licenses/Apache-2.0 >/dev/null ||
    note_failure "$kind tool: the launcher does not carry what a launcher must"
done
if [[ -x $host_tool ]]; then
  cmp -s "$work/windows/dist/QoluTolvo.exe" "$work/host/dist/QoluTolvo.exe" ||
    note_failure "the two builds of the tool wrote different launchers from the same inputs"
fi

# --- inputs that the launcher refuses, judged by the launcher's own checks -------------------------
# Refused with exit code 1 and nothing written; with --allow-refused written, with a warning. Both
# say in English what is wrong and what to do, and quote the error box that users would see.
refused_inputs() {  # refused_inputs CONFIG SEED ENGLISH BOX (ENGLISH a pattern; empty: accepted)
  local kind
  for kind in "${tools[@]}"; do
    local out=$work/refused-inputs.exe output status
    local args=(launcher --config "$(arg_path "$kind" "$dir/$1")" --seed "$(arg_path "$kind" "$dir/$2")"
      --out "$(arg_path "$kind" "$out")" --template "$(arg_path "$kind" "$template")")
    rm -f "$out"
    output=$(run_tool "$kind" "${args[@]}")
    status=$?
    local box="error box \"$4\""
    if [[ -z $3 ]]; then
      [[ $status -eq 0 && -f $out && $output != *warning* ]] ||
        note_failure "$kind tool, $1 + $2: exit $status: $output"
      continue
    fi
    if [[ $status -ne 1 || -e $out || $output != *$3*"$box"*"Nothing was written; --allow-refused"* ]]; then
      note_failure "$kind tool, $1 + $2: exit $status, '$output'; expected exit 1, no file, '$3' and the $box"
    fi
    output=$(run_tool "$kind" "${args[@]}" --allow-refused)
    status=$?
    if [[ $status -ne 0 || ! -f $out ||
      $output != *"qolu-publish: warning: writing a launcher that refuses to start (--allow-refused): "*$3*"$box"* ]]; then
      note_failure "$kind tool, $1 + $2 --allow-refused: exit $status, '$output'; expected the warning '$3'"
    fi
  done
}
refused_inputs good.json seed-client.exe "" ""
refused_inputs broken.json seed-client.exe "with" "unexpected end of JSON input"
refused_inputs http-feed.json seed-client.exe "a stable launcher fetches its feed over HTTPS only; serve the feed over HTTPS" \
  "正式更新地址必须使用 HTTPS"
refused_inputs preview.json seed-client.exe "the channel is \"preview\", which the records allow but every launcher refuses at start" \
  "客户端更新通道无效"
seed_size=$(stat -c %s "$dir/seed-client.exe")
refused_inputs good.json demo-client.exe "demo-client.exe ($(stat -c %s "$dir/demo-client.exe") bytes, sha256 $(sha256sum "$dir/demo-client.exe" | cut -c1-64)) is not the seed that*good.json describes ($seed_size bytes, sha256 $(sha256sum "$dir/seed-client.exe" | cut -c1-64)): the file's size is not the one its release record gives; give the very file that the record was made from" \
  "无法在本机应用数据目录准备客户端：下载长度不符"
refused_inputs wrong-digest.json seed-client.exe "is not the seed that*wrong-digest.json describes ($seed_size bytes, sha256 0000000000000000000000000000000000000000000000000000000000000000): the file's SHA-256 digest is not the one" \
  "无法在本机应用数据目录准备客户端：文件哈希不符"
refused_inputs launcher-seed.json QoluTolvo.exe "the file is a launcher built from this kit, not a client; give the client's own .exe" \
  "无法在本机应用数据目录准备客户端：升级文件必须为原生业务程序，不能是启动器"

# --- templates that are refused, with no launcher written -----------------------------------------
head -c $(($(stat -c %s "$template") / 2)) "$template" >"$work/half-template.exe"
# The resource directory's first entry count made enormous: its entries run past the section.
cp "$template" "$work/bad-resources.exe"
rsrc_offset=$(/usr/bin/python3 -c "import pefile,sys; pe=pefile.PE(sys.argv[1], fast_load=True)
print(next(s.PointerToRawData for s in pe.sections if s.Name.startswith(b'.rsrc')))" "$template")
printf '\xff\xff' | dd of="$work/bad-resources.exe" bs=1 seek=$((rsrc_offset + 14)) conv=notrunc 2>/dev/null
# A signature as signing tools add one: a certificate table after the last section, named by the
# optional header's security directory.
cp "$template" "$work/signed-template.exe"
/usr/bin/python3 -c 'import pefile, sys
pe = pefile.PE(sys.argv[1])
entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
entry.VirtualAddress, entry.Size = len(pe.__data__), 16
image = pe.write() + bytes(16)
pe.close()
open(sys.argv[1], "wb").write(image)' "$work/signed-template.exe"
refuses() {  # refuses TEMPLATE MESSAGE
  local kind
  for kind in "${tools[@]}"; do
    local out=$work/refused.exe output status
    rm -f "$out"
    output=$(run_tool "$kind" launcher --config "$(arg_path "$kind" "$dir/good.json")" \
      --seed "$(arg_path "$kind" "$dir/seed-client.exe")" --out "$(arg_path "$kind" "$out")" \
      --template "$(arg_path "$kind" "$1")")
    status=$?
    if [[ $status -ne 1 || $output != *"$2"* ]]; then
      note_failure "$kind tool, template $1: exit $status, '$output'; expected exit 1 and '$2'"
    fi
    [[ -e $out ]] && note_failure "$kind tool, template $1: a launcher was written"
  done
}
refuses "$dir/seed-client.exe" "seed-client.exe: not a launcher build: it has no build-information record"
refuses "$work/half-template.exe" "half-template.exe: damaged: its section .text runs past the end of the file"
refuses "$work/bad-resources.exe" "bad-resources.exe: damaged: resources: a directory's entries lie outside"
refuses "$work/missing-template.exe" "missing-template.exe"
refuses "$work/signed-template.exe" "signed-template.exe: a launcher build that cannot be rewritten: it is signed"

# A launcher that the build linked has no LauncherTemplate: it serves as a template, with a
# warning that it comes from no known kit.
for kind in "${tools[@]}"; do
  out=$work/from-build.exe
  output=$(run_tool "$kind" launcher --config "$(arg_path "$kind" "$dir/good.json")" \
    --seed "$(arg_path "$kind" "$dir/seed-client.exe")" --out "$(arg_path "$kind" "$out")" \
    --template "$(arg_path "$kind" "$dir/e2e-good.exe")")
  status=$?
  [[ $status -eq 0 && -f $out && $output == *"qolu-publish: warning: "*"e2e-good.exe does not say which kit built it (no LauncherTemplate in its version block): use the QoluTolvo-template.exe that came with this tool"* &&
    $output == *"(a template of no known kit)"* ]] ||
    note_failure "$kind tool, a launcher build as the template: exit $status: $output"
  rm -f "$out"
done

# inspect reads the inputs of a signed launcher all the same (a publisher signs what ships).
mkdir -p "$work/cache-root"
output=$(run_tool windows inspect --cache-root "$(windows_path "$work/cache-root")" \
  --launcher "$(windows_path "$work/signed-template.exe")")
status=$?
[[ $status -eq 3 && $output == *"the launcher refuses its configuration and shows: 未知更新通道"* ]] ||
  note_failure "inspect --launcher of the signed template: exit $status: $output"

# --- the template beside the tool, and build-launcher from a folder of one's own --------------------
if [[ -x $host_tool ]]; then
  mkdir -p "$work/kit" "$work/publisher"
  cp "$host_tool" "$template" "$work/kit/"
  cp "$dir/good.json" "$work/publisher/config.json"
  cp "$dir/seed-client.exe" "$work/publisher/MyClient.exe"
  output=$(cd "$work/publisher" && "$work/kit/qolu-publish" launcher --config config.json \
    --seed MyClient.exe --out dist/QoluTolvo.exe 2>&1)
  kit=$(/usr/bin/python3 -c 'import pefile, sys
pe = pefile.PE(sys.argv[1])
print(next(t.entries[b"LauncherTemplate"].decode() for i in pe.FileInfo[0] for t in getattr(i, "StringTable", [])))' "$template")
  [[ $output == "wrote dist/QoluTolvo.exe from $work/kit/QoluTolvo-template.exe ($kit) with qolu-publish "* ]] ||
    note_failure "the tool beside its template: $output"
  cmp -s "$work/publisher/dist/QoluTolvo.exe" "$work/host/dist/QoluTolvo.exe" ||
    note_failure "the tool beside its template wrote another launcher"

  output=$(cd "$work/publisher" && "$source_dir/scripts/build-launcher" --config config.json \
    --seed MyClient.exe --out built/QoluTolvo.exe --build-dir "$(dirname "$template")" 2>&1)
  status=$?
  [[ $status -eq 0 ]] || note_failure "build-launcher from the publisher's folder: exit $status: $output"
  cmp -s "$work/publisher/built/QoluTolvo.exe" "$work/host/dist/QoluTolvo.exe" ||
    note_failure "build-launcher wrote another launcher than the tool"
  # build-launcher passes --allow-refused on.
  output=$(cd "$work/publisher" && "$source_dir/scripts/build-launcher" --config config.json \
    --seed "$dir/demo-client.exe" --out refused/QoluTolvo.exe --build-dir "$(dirname "$template")" 2>&1)
  status=$?
  [[ $status -eq 1 && ! -e $work/publisher/refused ]] ||
    note_failure "build-launcher with a seed that does not match: exit $status: $output"
  output=$(cd "$work/publisher" && "$source_dir/scripts/build-launcher" --config config.json \
    --seed "$dir/demo-client.exe" --out refused/QoluTolvo.exe --build-dir "$(dirname "$template")" \
    --allow-refused 2>&1)
  status=$?
  [[ $status -eq 0 && -f $work/publisher/refused/QoluTolvo.exe && $output == *"--allow-refused"* ]] ||
    note_failure "build-launcher --allow-refused: exit $status: $output"
fi

# --- a copy of the tool away from its build tree takes no template of it ------------------------------
# Each build finds the build tree's template when run from its build folder (above); a copy of it in
# a folder of its own without a template beside it must say so, not fall back to that template.
mkdir -p "$work/lonely"
cp "$windows_tool" "$work/lonely/"
lonely=("$work/lonely/$(basename "$windows_tool")")
[[ -x $host_tool ]] && cp "$host_tool" "$work/lonely/" && lonely+=("$work/lonely/qolu-publish")
for copy in "${lonely[@]}"; do
  if [[ $copy == *.exe ]]; then
    output=$(WINEDEBUG=-all "$wine_run" "$copy" launcher --config "$(windows_path "$dir/good.json")" \
      --seed "$(windows_path "$dir/seed-client.exe")" --out "$(windows_path "$work/lonely/out.exe")" 2>&1 | tr -d '\r')
    expected="no launcher template: $(windows_path "$work/lonely/QoluTolvo-template.exe") does not exist"
  else
    output=$("$copy" launcher --config "$dir/good.json" --seed "$dir/seed-client.exe" \
      --out "$work/lonely/out.exe" 2>&1)
    expected="no launcher template: $work/lonely/QoluTolvo-template.exe does not exist"
  fi
  [[ $output == *"$expected"* && ! -e $work/lonely/out.exe ]] ||
    note_failure "$copy without a template beside it: '$output', expected '$expected'"
done

echo "$failures failed"
exit $((failures > 0))
