#!/usr/bin/python3
"""An HTTPS front for the programmable feed server of tests/servers, for end-to-end tests.

A launcher accepts only an HTTPS feed, while the programmable feed server (slow bodies, request
logs, stalls) speaks plain HTTP. The relay accepts TLS connections on 127.0.0.1 with the
certificate for localhost that tests/servers made from its test CA (which the tests' wine
trusts), and passes every byte on to the feed server, in both directions, unchanged.

Commands:
  tls_relay.py start SERVERS_ENV STATE   start in the background; writes STATE/relay.env
                                          (RELAY_PORT=N) once it listens
  tls_relay.py stop STATE
It stops by itself after --max-seconds (default one hour) if nobody stops it.
"""

import argparse
import asyncio
import os
import signal
import ssl
import subprocess
import sys
import time


def read_env(path):
    values = {}
    with open(path) as source:
        for line in source:
            key, _, value = line.strip().partition("=")
            if key:
                values[key] = value
    return values


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, ssl.SSLError, OSError):
        pass
    finally:
        try:
            writer.close()
        except (ConnectionError, ssl.SSLError, OSError):
            pass


async def relay(feed_port, certificate, key, ports_file, max_seconds):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)

    async def connection(client_reader, client_writer):
        try:
            feed_reader, feed_writer = await asyncio.open_connection("127.0.0.1", feed_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, feed_writer), pipe(feed_reader, client_writer))

    server = await asyncio.start_server(connection, "127.0.0.1", 0, ssl=context)
    port = server.sockets[0].getsockname()[1]
    partial = ports_file + ".tmp"
    with open(partial, "w") as out:
        out.write("RELAY_PORT=%d\n" % port)
    os.replace(partial, ports_file)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.call_later(max_seconds, stop.set)
    await stop.wait()
    server.close()


def serve(args):
    servers = read_env(args.servers_env)
    tls = os.path.join(os.path.dirname(os.path.realpath(args.servers_env)), "tls")
    asyncio.run(relay(int(servers["FEED_PORT"]), os.path.join(tls, "server.pem"),
                      os.path.join(tls, "server.key"), args.ports_file, args.max_seconds))
    os._exit(0)  # do not wait for connections still open


def start(args):
    stop(args)
    os.makedirs(args.state, exist_ok=True)
    ports_file = os.path.join(args.state, "relay.env")
    if os.path.exists(ports_file):
        os.remove(ports_file)
    log = open(os.path.join(args.state, "relay.log"), "w")
    child = subprocess.Popen(
        [sys.executable, os.path.abspath(__file__), "serve", args.servers_env, "--ports-file",
         ports_file, "--max-seconds", str(args.max_seconds)],
        stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    with open(os.path.join(args.state, "relay.pid"), "w") as out:
        out.write("%d\n" % child.pid)
    until = time.monotonic() + 20
    while not os.path.exists(ports_file):
        if child.poll() is not None or time.monotonic() > until:
            sys.exit("TLS relay did not start; see %s" % log.name)
        time.sleep(0.05)
    sys.stdout.write(open(ports_file).read())


def stop(args):
    pid_file = os.path.join(args.state, "relay.pid")
    try:
        pid = int(open(pid_file).read())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
        until = time.monotonic() + 5
        while time.monotonic() < until:
            os.kill(pid, 0)
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.remove(pid_file)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    serve_command = commands.add_parser("serve")
    serve_command.add_argument("servers_env")
    serve_command.add_argument("--ports-file", required=True)
    serve_command.add_argument("--max-seconds", type=float, default=3600)
    start_command = commands.add_parser("start")
    start_command.add_argument("servers_env")
    start_command.add_argument("state")
    start_command.add_argument("--max-seconds", type=float, default=3600)
    stop_command = commands.add_parser("stop")
    stop_command.add_argument("state")
    args = parser.parse_args()
    {"serve": serve, "start": start, "stop": stop}[args.command](args)


if __name__ == "__main__":
    main()
