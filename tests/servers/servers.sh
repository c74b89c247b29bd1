#!/usr/bin/env bash
# Starts or stops every server that the network tests talk to, and describes them in one file.
#   servers.sh start STATE   feed server and nginx; writes STATE/servers.env
#   servers.sh stop STATE
# servers.env holds KEY=VALUE lines: FEED_ROOT (the feed folder both servers serve, one
# sub-folder per test session), FEED_PORT, SILENT_PORT, BLACKHOLE_PORT (feed_server.py),
# HTTPS_PORT, UNTRUSTED_PORT and CA_BUNDLE (nginx_feed.sh).
set -euo pipefail
here=$(dirname "$(realpath "$0")")
command=${1:?usage: servers.sh start|stop STATE}
state=$(realpath -m "${2:?state folder missing}")

case $command in
  start)
    mkdir -p "$state"
    rm -f "$state/servers.env"
    feed_root=$state/feeds
    /usr/bin/python3 "$here/feed_server.py" start --state "$state" --feed-root "$feed_root" >/dev/null
    bash "$here/nginx_feed.sh" start "$state" "$feed_root" >/dev/null
    { echo "FEED_ROOT=$feed_root"; cat "$state/feed.env" "$state/nginx.env"; } >"$state/servers.env.tmp"
    mv "$state/servers.env.tmp" "$state/servers.env"
    cat "$state/servers.env"
    ;;
  stop)
    status=0
    /usr/bin/python3 "$here/feed_server.py" stop --state "$state" || status=1
    bash "$here/nginx_feed.sh" stop "$state" || status=1
    rm -f "$state/servers.env"
    exit $status
    ;;
  *) echo "unknown command: $command" >&2; exit 2 ;;
esac
