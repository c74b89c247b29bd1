#!/usr/bin/env bash
# Serves a feed folder over HTTPS with nginx on 127.0.0.1, for tests and benchmarks.
#   nginx_feed.sh start STATE FEED_ROOT   make the certificates (once), start nginx, print the env
#   nginx_feed.sh stop STATE              stop it
# STATE receives everything: a test CA and a certificate for the DNS name localhost signed by it
# (Wine's WinHTTP refuses a certificate for an IP address), a second certificate from a CA that
# nobody trusts, the CA bundle "system bundle + test CA" (ca-bundle.pem), nginx's private prefix
# (configuration, pid, logs, temp folders) and nginx.env with HTTPS_PORT (trusted certificate),
# UNTRUSTED_PORT (the other one) and CA_BUNDLE. nginx runs in the foreground under `timeout`, so
# it ends by itself after QOLU_NGINX_SECONDS (default one hour) if nobody stops it.
set -euo pipefail

command=${1:?usage: nginx_feed.sh start STATE FEED_ROOT | stop STATE}
state=$(realpath -m "${2:?state folder missing}")
prefix=$state/nginx
tls=$state/tls
nginx=$(command -v nginx || echo /usr/sbin/nginx)

# True while the process runs; a zombie waiting for its reaper counts as gone.
alive() {
  local state
  state=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

stop() {
  local pid_file=$prefix/supervisor.pid
  [[ -f $pid_file ]] || return 0
  local pid
  pid=$(cat "$pid_file")
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 100); do
      alive "$pid" || break
      sleep 0.05
    done
    if alive "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$pid_file"
}

# A CA ($1) and a server certificate for localhost signed by it ($2).
make_pair() {
  local ca=$1 server=$2
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Qolu test CA $ca" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$tls/$ca.key" -out "$tls/$ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$tls/$server.key" -out "$tls/$server.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" "subjectAltName=DNS:localhost" >"$tls/$server.ext"
  openssl x509 -req -in "$tls/$server.csr" -CA "$tls/$ca.pem" -CAkey "$tls/$ca.key" \
    -CAcreateserial -days 3650 -extfile "$tls/$server.ext" -out "$tls/$server.pem" 2>/dev/null
}

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start() {
  local feed_root
  feed_root=$(realpath -m "${1:?feed root missing}")
  stop
  mkdir -p "$tls" "$prefix/logs" "$prefix/temp" "$feed_root"
  if [[ ! -f $tls/server.pem || ! -f $tls/untrusted-server.pem ]]; then
    make_pair ca server
    make_pair untrusted-ca untrusted-server
  fi
  if [[ -f /etc/ssl/certs/ca-certificates.crt ]]; then
    cat /etc/ssl/certs/ca-certificates.crt "$tls/ca.pem" >"$state/ca-bundle.pem"
  else
    cp "$tls/ca.pem" "$state/ca-bundle.pem"
  fi

  # A free port can be taken by someone else before nginx binds it: then try other ports.
  for _ in 1 2 3; do
    if launch "$feed_root"; then return 0; fi
  done
  echo "nginx did not start; see $prefix/logs" >&2
  return 1
}

# Starts nginx on two free ports and waits until it answers; false when it does not.
launch() {
  local feed_root=$1 https_port untrusted_port
  https_port=$(free_port)
  untrusted_port=$(free_port)
  while [[ $untrusted_port == "$https_port" ]]; do untrusted_port=$(free_port); done
  cat >"$prefix/nginx.conf" <<CONF
daemon off;
master_process off;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log warn;
events { worker_connections 256; }
http {
  access_log $prefix/logs/access.log;
  client_body_temp_path $prefix/temp/body;
  proxy_temp_path $prefix/temp/proxy;
  fastcgi_temp_path $prefix/temp/fastcgi;
  uwsgi_temp_path $prefix/temp/uwsgi;
  scgi_temp_path $prefix/temp/scgi;
  types { application/json json; application/octet-stream exe; }
  default_type application/octet-stream;
  sendfile on;
  gzip off;
  etag off;
  server {
    listen 127.0.0.1:$https_port ssl;
    server_name localhost;
    ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
    root $feed_root;
  }
  server {
    listen 127.0.0.1:$untrusted_port ssl;
    server_name localhost;
    ssl_certificate $tls/untrusted-server.pem;
    ssl_certificate_key $tls/untrusted-server.key;
    root $feed_root;
  }
}
CONF
  "$nginx" -t -q -p "$prefix" -c "$prefix/nginx.conf"
  setsid timeout "${QOLU_NGINX_SECONDS:-3600}" "$nginx" -p "$prefix" -c "$prefix/nginx.conf" \
    </dev/null >"$prefix/logs/stdout.log" 2>&1 &
  echo $! >"$prefix/supervisor.pid"

  for _ in $(seq 200); do
    if curl -s -o /dev/null --cacert "$tls/ca.pem" "https://localhost:$https_port/"; then
      printf 'HTTPS_PORT=%s\nUNTRUSTED_PORT=%s\nCA_BUNDLE=%s\n' "$https_port" "$untrusted_port" \
        "$state/ca-bundle.pem" | tee "$state/nginx.env"
      return 0
    fi
    alive "$(cat "$prefix/supervisor.pid")" || break
    sleep 0.05
  done
  stop
  return 1
}

case $command in
  start) start "${3:-}" ;;
  stop) stop ;;
  *) echo "unknown command: $command" >&2; exit 2 ;;
esac
