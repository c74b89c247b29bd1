#!/usr/bin/env bash
# Stages a 256 MiB and a 16 MiB release from nginx over HTTPS on loopback with the launcher's own
# code under wine, and prints, for each, Stage's throughput beside curl fetching the same file
# from the same server, and the peak working set of the staging process: the two peaks should be
# close, since the executable is streamed to disk and never held whole.
#   bench/stage_bench.sh [BUILD_DIR]     (default build/windows; needs qolu-stage-bench built)
# Not a test: nothing is asserted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/windows}")
bench=$build/bench/qolu-stage-bench.exe
[[ -f $bench ]] || { echo "missing $bench: build the Windows preset first" >&2; exit 1; }

state=$(mktemp -d /tmp/qolu-stage-bench.XXXXXX)
cleanup() {
  bash "$root/tests/servers/nginx_feed.sh" stop "$state" || true
  rm -rf "$state"
}
trap cleanup EXIT
eval "$(bash "$root/tests/servers/nginx_feed.sh" start "$state" "$state/feeds")"

printf '%-8s %14s %14s %18s\n' release stage_MiB/s curl_MiB/s peak_working_set
for size_mib in 256 16; do
  feed=$state/feeds/r$size_mib
  executable=$("$build/wine-run" "$bench" prepare "--feed=$feed" "--size=$((size_mib << 20))" |
    tr -d '\r' | awk '/^executable / { print $2 }')
  url=https://localhost:$HTTPS_PORT/r$size_mib/
  curl_speed=$(curl -s -o /dev/null --cacert "$CA_BUNDLE" -w '%{speed_download}' "$url$executable")
  output=$(QOLU_CA_BUNDLE=$CA_BUNDLE "$build/wine-run" "$bench" stage "--feed=$url" \
    "--root=$state/cache-$size_mib" | tr -d '\r')
  speed=$(awk '/^stage_mib_per_s / { print $2 }' <<<"$output")
  peak=$(awk '/^peak_working_set / { print $2 }' <<<"$output")
  printf '%-8s %14s %14.1f %18s\n' "${size_mib}MiB" "$speed" "$(awk -v b="$curl_speed" 'BEGIN { print b / 1048576 }')" "$peak"
done
