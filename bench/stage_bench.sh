#!/usr/bin/env bash
# Staging beside its peers, from nginx over HTTPS on loopback: in each round, a 256 MiB release
# is fetched by the bare WinHTTP downloader (qolu-bare-download: what Wine's WinHTTP allows),
# staged by Stage (qolu-stage-bench: the launcher's own code) and fetched by curl, the three in a
# rotating order, so that a drift of the machine's speed falls on all alike. Then a 16 MiB release
# is staged once, for the peak working set, which should not grow with the release.
#   bench/stage_bench.sh [BUILD_DIR] [ROUNDS]     (default build/windows, 3 rounds)
# Prints per round "round N stage_mib_per_s|bare_mib_per_s|curl_mib_per_s VALUE" and
# "round N stage_cpu_ms_per_mib|bare_cpu_ms_per_mib|curl_cpu_ms_per_mib VALUE" (CPU time, user
# and kernel: for the Windows programs their own from GetProcessTimes plus the wineserver's over
# the run, for curl its own), then "peak_working_set RELEASE BYTES". Not a test: nothing is
# asserted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/windows}")
rounds=${2:-3}
bench=$build/bench/qolu-stage-bench.exe
bare=$build/bench/qolu-bare-download.exe
for program in "$bench" "$bare"; do
  [[ -f $program ]] || { echo "missing $program: build the Windows preset first" >&2; exit 1; }
done

state=$(mktemp -d /tmp/qolu-stage-bench.XXXXXX)
cleanup() {
  bash "$root/tests/servers/nginx_feed.sh" stop "$state" || true
  rm -rf "$state"
}
trap cleanup EXIT
eval "$(bash "$root/tests/servers/nginx_feed.sh" start "$state" "$state/feeds")"
export QOLU_CA_BUNDLE=$CA_BUNDLE
wine_run() { "$build/wine-run" "$@" | tr -d '\r'; }
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }

# The wineserver of this prefix kept running for the whole script, so that its CPU time can be
# read before and after each Windows run: the time it spends serving the program's requests is
# part of what a download costs under Wine.
wine_run cmd /c exit 0 >/dev/null 2>&1 || true
wineserver -p 2>/dev/null || true
server_pid=
prefix=${WINEPREFIX:-$build/wineprefix}
for environ in /proc/[0-9]*/environ; do
  pid=${environ#/proc/}
  pid=${pid%/environ}
  [[ $(cat "/proc/$pid/comm" 2>/dev/null) == wineserver ]] || continue
  if tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then server_pid=$pid; fi
done
ticks=$(getconf CLK_TCK)
# The wineserver's user and kernel time so far, in seconds; 0 when it was not found.
server_cpu() {
  [[ -n $server_pid ]] || { echo 0; return; }
  awk -v t="$ticks" '{ sub(/.*\) /, ""); print ($12 + $13) / t }' "/proc/$server_pid/stat"
}

mib=256
bytes=$((mib << 20))
feed=$state/feeds/r$mib
executable=$(wine_run "$bench" prepare "--feed=$(windows_path "$feed")" "--size=$bytes" |
  awk '/^executable / { print $2 }')
url=https://localhost:$HTTPS_PORT/r$mib/

# "MIB_PER_S CPU_MS_PER_MIB" of one run of each.
run_stage() {
  local before after output
  rm -rf "$state/cache"
  before=$(server_cpu)
  output=$(wine_run "$bench" stage "--feed=$url" "--root=$(windows_path "$state/cache")")
  after=$(server_cpu)
  awk -v b="$before" -v a="$after" -v m="$mib" '
    /^stage_mib_per_s / { speed = $2 } /^stage_cpu_seconds / { cpu = $2 }
    END { printf "%s %.2f\n", speed, (cpu + a - b) * 1000 / m }' <<<"$output"
}
run_bare() {
  local before after output
  before=$(server_cpu)
  output=$(wine_run "$bare" "--url=$url$executable" "--out=$(windows_path "$state/bare.exe")")
  after=$(server_cpu)
  rm -f "$state/bare.exe"
  awk -v b="$before" -v a="$after" -v m="$mib" '
    /^bare_mib_per_s / { speed = $2 } /^bare_cpu_seconds / { cpu = $2 }
    END { printf "%s %.2f\n", speed, (cpu + a - b) * 1000 / m }' <<<"$output"
}
run_curl() {
  local output
  output=$( { TIMEFORMAT='%U %S'; time curl -s -o "$state/curl.exe" --cacert "$CA_BUNDLE" \
    -w '%{speed_download}\n' "$url$executable"; } 2>&1)
  rm -f "$state/curl.exe"
  awk -v m="$mib" 'NR == 1 { speed = $1 / 1048576 } NR == 2 { cpu = $1 + $2 }
    END { printf "%.1f %.2f\n", speed, cpu * 1000 / m }' <<<"$output"
}

programs=(stage bare curl)
for round in $(seq "$rounds"); do
  for turn in 0 1 2; do
    who=${programs[$(((round + turn) % 3))]}
    read -r speed cpu < <("run_$who")
    echo "round $round ${who}_mib_per_s $speed"
    echo "round $round ${who}_cpu_ms_per_mib $cpu"
  done
done

for size_mib in 256 16; do
  feed=$state/feeds/w$size_mib
  wine_run "$bench" prepare "--feed=$(windows_path "$feed")" "--size=$((size_mib << 20))" >/dev/null
  rm -rf "$state/cache"
  peak=$(wine_run "$bench" stage "--feed=https://localhost:$HTTPS_PORT/w$size_mib/" \
    "--root=$(windows_path "$state/cache")" | awk '/^peak_working_set / { print $2 }')
  echo "peak_working_set ${size_mib}MiB $peak"
done
