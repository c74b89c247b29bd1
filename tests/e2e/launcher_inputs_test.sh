#!/usr/bin/env bash
# The check behind scripts/build-launcher's warnings: for each pair of inputs, the message that a
# launcher built with them would show at start, or nothing for inputs it accepts.
#   launcher_inputs_test.sh WINE-RUN qolu-launcher-inputs.exe DIR   (DIR: the e2e build folder)
set -uo pipefail
wine_run=$1 checker=$2 dir=$3
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }
failures=0

expect() {  # expect CONFIG SEED EXIT-CODE MESSAGE
  local out status
  out=$(WINEDEBUG=-all "$wine_run" "$checker" "$(windows_path "$dir/$1")" "$(windows_path "$dir/$2")" 2>/dev/null)
  status=$?
  if [[ $status -ne $3 || $out != "$4" ]]; then
    echo "FAIL $1 + $2: exit $status, output '$out'; expected exit $3, output '$4'"
    failures=$((failures + 1))
  else
    echo "ok   $1 + $2"
  fi
}

expect good.json seed-client.exe 0 ""
expect broken.json seed-client.exe 1 "unexpected end of JSON input"
expect http-feed.json seed-client.exe 1 "正式更新地址必须使用 HTTPS"
expect preview.json seed-client.exe 1 "客户端更新通道无效"
expect good.json demo-client.exe 1 "无法在本机应用数据目录准备客户端：下载长度不符"
expect wrong-digest.json seed-client.exe 1 "无法在本机应用数据目录准备客户端：文件哈希不符"
expect launcher-seed.json QoluTolvo.exe 1 "无法在本机应用数据目录准备客户端：升级文件必须为原生业务程序，不能是启动器"
exit $((failures > 0))
