#!/usr/bin/python3
"""A programmable update-feed server for tests, on 127.0.0.1 over plain HTTP.

Requests are /<session>/<name>: each test works in a session of its own, so tests running in
parallel share one server. By default a request is served from the file <feed root>/<session>/
<name> (404 when missing). A route programmed for (session, name) replaces that answer with any
status, headers and body, and with the faults a feed can show: a missing or wrong Content-Length,
a gzip content coding, a body too long or never ending, a slow body, a stall. Every request is
logged (method, name, headers).

The control endpoint uses plain GET requests, so Windows tests can drive it with their own client:
  /_control/route?session=S&path=NAME&...   program one answer (options below)
  /_control/reset?session=S                 forget the session's routes and log
  /_control/log?session=S                   the session's requests: per request a line
                                            "METHOD NAME", its header lines, an empty line
  /_control/wait?session=S&path=NAME&phase=P[&bytes=N][&timeout_ms=M]
                                            blocks until the answer for NAME has reached phase
                                            P, then says "reached" (else "not reached" after M
                                            ms, default 10000): "held" (it holds the answer
                                            before its status line: hold=1 or stall=headers),
                                            "body" (it has sent N body bytes) or "abandoned" (the
                                            client closed it before its end)
                                            (counted from the answer's last routing)
  /_control/release?session=S&path=NAME      lets an answer held by hold=1 go on
  /_control/listen?session=S&kind=K         opens a listener of the session's own and says its
                                            port: K is "silent" or "blackhole" (see below); wait
                                            with path=port:PORT then knows phase "body" (bytes
                                            the silent listener received) and, for a blackhole,
                                            "connecting" (a connection to it waits for its
                                            handshake)
Route options: status=N; body=TEXT or file=NAME (relative to the session folder; default: the
requested file, if any); header=NAME:VALUE (repeatable); length=auto|none|N (declared Content-Length; none closes the connection
after the body); location=URL; gzip=1; delay_ms=N (before the status line); stall=headers (never
answer); hold=1 (answer once released by the control endpoint); stall_after=N (send N body
bytes, then stall); chunk=N and pace_ms=M (send the body N
bytes at a time, M ms apart); endless=1 (after the body, send filler without end);
endless_headers=1 (after the status line, send header lines without end).

Two more listeners serve cancellation tests: "silent" accepts connections and never says a word
(a TLS handshake against it hangs), "blackhole" has a full accept queue, so connecting to it hangs.
Stalls, endless bodies and silent connections end by themselves after --stall-seconds, and the
server stops by itself after --max-seconds.

Commands: serve (foreground), start (in the background, waiting until it listens), stop.
"""

import argparse
import gzip
import http.server
import os
import select
import signal
import socket
import sys
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # keep the source folder clean
import background  # noqa: E402

FILLER = b"\0" * 65536
HEADER_FILLER = b"a" * 1000


class Route:
    def __init__(self, query):
        def one(key, default=None):
            values = query.get(key)
            return values[-1] if values else default

        self.status = int(one("status", "200"))
        self.body = one("body")
        self.file = one("file")
        self.length = one("length", "auto")
        self.location = one("location")
        self.gzip = one("gzip") == "1"
        self.delay_ms = int(one("delay_ms", "0"))
        self.stall = one("stall")
        self.hold = one("hold") == "1"
        self.stall_after = int(one("stall_after", "-1"))
        self.chunk = int(one("chunk", "0"))
        self.pace_ms = int(one("pace_ms", "0"))
        self.endless = one("endless") == "1"
        self.endless_headers = one("endless_headers") == "1"
        self.headers = [h.split(":", 1) for h in query.get("header", []) if ":" in h]


class State:
    def __init__(self, feed_root, stall_seconds):
        self.feed_root = os.path.realpath(feed_root)
        self.stall_seconds = stall_seconds
        self.lock = threading.Lock()
        self.routes = {}  # (session, name) -> Route
        self.logs = {}  # session -> [text block]
        self.abandoned = {}  # session -> [name]
        # How far each programmed answer has got, for tests that act at a given phase of it.
        self.changed = threading.Condition(self.lock)
        self.progress = {}  # (session, name) -> {"held": bool, "body": bytes sent}
        self.released = set()  # (session, name)
        self.listeners = []  # kept open for the server's life
        self.blackholes = {}  # port -> local ports of its own filler connections

    def advance(self, session, name, held=None, body=0):
        with self.changed:
            phase = self.progress.setdefault((session, name), {"held": False, "body": 0})
            if held is not None:
                phase["held"] = held
            phase["body"] += body
            self.changed.notify_all()

    def reached(self, session, name, phase, count):
        if phase == "connecting":
            port = int(name.split(":", 1)[1])
            return port in self.blackholes and connecting_to(port, self.blackholes[port])
        if phase == "abandoned":
            return name in self.abandoned.get(session, [])
        progress = self.progress.get((session, name), {"held": False, "body": 0})
        return progress["held"] if phase == "held" else progress["body"] >= count

    def listen(self, session, kind):
        """A listener of the session's own, for tests that must see their own connection."""
        if kind == "blackhole":
            listener, fillers = blackhole_listener()
            port = listener.getsockname()[1]
            self.blackholes[port] = {f.getsockname()[1] for f in fillers}
            self.listeners.append((listener, fillers))
            return port
        port_of = {}
        listener = silent_listener(
            self.stall_seconds, lambda n: self.advance(session, "port:%d" % port_of["port"], body=n))
        port_of["port"] = listener.getsockname()[1]
        self.listeners.append((listener, []))
        return port_of["port"]

    def hold(self, session, name):
        """Waits until the test releases the answer, at most the stall time."""
        self.advance(session, name, held=True)
        with self.changed:
            self.changed.wait_for(lambda: (session, name) in self.released, self.stall_seconds)
        self.advance(session, name, held=False)

    def note_abandoned(self, session, name):
        with self.changed:
            self.abandoned.setdefault(session, []).append(name)
            self.changed.notify_all()

    def session_file(self, session, name):
        """The file for a name inside the session's folder, or None outside it."""
        folder = os.path.realpath(os.path.join(self.feed_root, session))
        path = os.path.realpath(os.path.join(folder, name))
        if not path.startswith(folder + os.sep):
            return None
        return path


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "feed-server"

    def log_message(self, format, *args):  # requests are logged in the session, not on stderr
        pass

    @property
    def state(self):
        return self.server.state

    def do_GET(self):
        self.answer()

    def do_HEAD(self):
        self.answer()

    def answer(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.lstrip("/").split("/", 1)
        if parts[0] == "_control":
            self.control(parts[1] if len(parts) > 1 else "", urllib.parse.parse_qs(url.query))
            return
        session = parts[0]
        name = urllib.parse.unquote(parts[1]) if len(parts) > 1 else ""
        if url.query:
            name += "?" + url.query
        block = "%s %s\n" % (self.command, name)
        block += "".join("%s: %s\n" % (key, value) for key, value in self.headers.items())
        with self.state.lock:
            self.state.logs.setdefault(session, []).append(block + "\n")
            route = self.state.routes.get((session, name))
        if route is None:
            self.serve_file(session, name)
        else:
            self.serve_route(session, name, route)

    def control(self, verb, query):
        session = (query.get("session") or [""])[-1]
        if not session:
            self.plain(400, b"session missing\n")
            return
        with self.state.lock:
            if verb == "route":
                name = (query.get("path") or [""])[-1]
                self.state.routes[(session, name)] = Route(query)
                # An answer routed anew starts its phases afresh: a test that waits for N body
                # bytes of the next request must not count what earlier requests were sent.
                self.state.progress.pop((session, name), None)
                text = "ok\n"
            elif verb == "reset":
                self.state.routes = {k: v for k, v in self.state.routes.items() if k[0] != session}
                self.state.logs.pop(session, None)
                self.state.abandoned.pop(session, None)
                self.state.progress = {k: v for k, v in self.state.progress.items()
                                       if k[0] != session}
                self.state.released = {k for k in self.state.released if k[0] != session}
                text = "ok\n"
            elif verb == "log":
                text = "".join(self.state.logs.get(session, []))
            elif verb == "wait":
                name = (query.get("path") or [""])[-1]
                phase = (query.get("phase") or ["body"])[-1]
                count = int((query.get("bytes") or ["1"])[-1])
                seconds = int((query.get("timeout_ms") or ["10000"])[-1]) / 1000
                # Connections are watched in the kernel's table, which says nothing when it
                # changes: every phase is looked at again at least every 10 ms.
                until = time.monotonic() + seconds
                reached = self.state.reached(session, name, phase, count)
                while not reached and time.monotonic() < until:
                    self.state.changed.wait(min(0.01, max(0, until - time.monotonic())))
                    reached = self.state.reached(session, name, phase, count)
                text = "reached\n" if reached else "not reached\n"
            elif verb == "listen":
                kind = (query.get("kind") or [""])[-1]
                text = "%d\n" % self.state.listen(session, kind) if kind in (
                    "silent", "blackhole") else None
            elif verb == "release":
                self.state.released.add((session, (query.get("path") or [""])[-1]))
                self.state.changed.notify_all()
                text = "ok\n"
            else:
                text = None
        if text is None:
            self.plain(404, b"unknown control\n")
        else:
            self.plain(200, text.encode("utf-8"))

    def plain(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve_file(self, session, name):
        path = self.state.session_file(session, name)
        if path is None or not os.path.isfile(path):
            self.plain(404, b"not found\n")
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command == "HEAD":
            return
        with open(path, "rb") as source:
            while True:
                piece = source.read(1 << 20)
                if not piece:
                    break
                self.wfile.write(piece)

    def route_body(self, session, name, route):
        if route.body is not None:
            return route.body.encode("utf-8")
        path = self.state.session_file(session, route.file or name)
        if path is not None and os.path.isfile(path):
            with open(path, "rb") as source:
                return source.read()
        return b""

    def serve_route(self, session, name, route):
        body = self.route_body(session, name, route)
        if route.gzip:
            body = gzip.compress(body)
        if route.delay_ms:
            time.sleep(route.delay_ms / 1000)
        if route.hold:
            self.state.hold(session, name)
        if route.stall == "headers":
            self.state.advance(session, name, held=True)
            if self.stall():
                self.state.note_abandoned(session, name)
            return
        self.send_response(route.status)
        if route.endless_headers:
            if not self.send_endless_headers():
                self.state.note_abandoned(session, name)
            return
        if route.location:
            self.send_header("Location", route.location)
        if route.gzip:
            self.send_header("Content-Encoding", "gzip")
        for key, value in route.headers:
            self.send_header(key.strip(), value.strip())
        closes = route.length != "auto" or route.endless
        if route.length == "auto" and not route.endless:
            self.send_header("Content-Length", str(len(body)))
        elif route.length not in ("auto", "none"):
            self.send_header("Content-Length", route.length)
        if closes:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        try:
            finished = self.send_body(body, route, lambda n: self.state.advance(session, name, body=n))
        except OSError:
            finished = False
        if not finished:
            self.close_connection = True
            self.state.note_abandoned(session, name)

    def send_body(self, body, route, sent):
        """False when the client closed the connection before the body's end. `sent` learns the
        count of each piece of the body once it has gone out."""
        if route.stall_after >= 0:
            self.wfile.write(body[: route.stall_after])
            self.wfile.flush()
            sent(len(body[: route.stall_after]))
            return not self.stall()
        step = route.chunk if route.chunk > 0 else len(body) or 1
        for at in range(0, len(body), step):
            self.wfile.write(body[at : at + step])
            self.wfile.flush()
            sent(len(body[at : at + step]))
            if route.pace_ms:
                time.sleep(route.pace_ms / 1000)
        if route.endless:
            until = time.monotonic() + self.state.stall_seconds
            while time.monotonic() < until:
                self.wfile.write(FILLER)
                self.wfile.flush()
                time.sleep(route.pace_ms / 1000 if route.pace_ms else 0.002)
        return True

    def send_endless_headers(self):
        """Header lines without end after the status line, until the client closes (False) or
        the stall time is over (True)."""
        self.close_connection = True
        until = time.monotonic() + self.state.stall_seconds
        number = 0
        try:
            self.flush_headers()
            while time.monotonic() < until:
                self.wfile.write(b"X-Filler-%d: %s\r\n" % (number, HEADER_FILLER))
                number += 1
                if number % 64 == 0:
                    self.wfile.flush()
        except OSError:
            return False
        return True

    def stall(self):
        """Says nothing more until the client closes (True) or the stall time is over."""
        self.close_connection = True
        return hold(self.connection, self.state.stall_seconds)


def hold(connection, seconds, received=lambda n: None):
    """Reads and drops what the peer sends until it closes (True) or `seconds` pass (False);
    `received` learns the count of each piece."""
    until = time.monotonic() + seconds
    while True:
        left = until - time.monotonic()
        if left <= 0:
            return False
        readable, _, _ = select.select([connection], [], [], min(left, 1.0))
        if readable:
            try:
                piece = connection.recv(65536)
            except OSError:
                return True
            if not piece:
                return True
            received(len(piece))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def silent_listener(seconds, received=lambda n: None):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def accept():
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=lambda c=connection: (hold(c, seconds, received), c.close()),
                             daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener


def blackhole_listener():
    """A listener whose accept queue is full: the kernel then drops new connection requests, so a
    client's connect hangs. The queue is filled by our own connections and never accepted."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    fillers = []
    for _ in range(4):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect(listener.getsockname())
        except BlockingIOError:
            pass
        fillers.append(filler)
    time.sleep(0.2)
    return listener, fillers


def connecting_to(port, ignored):
    """True while a connection to 127.0.0.1:`port` from a local port not in `ignored` waits for
    its handshake (SYN_SENT in the kernel's table)."""
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            local, remote, state = fields[1], fields[2], fields[3]
            if (state == "02" and remote == "0100007F:%04X" % port
                    and int(local.split(":")[1], 16) not in ignored):
                return True
    return False


def serve(args):
    os.makedirs(args.feed_root, exist_ok=True)
    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(args.feed_root, args.stall_seconds)
    silent = silent_listener(args.stall_seconds)
    blackhole, fillers = blackhole_listener()
    ports = {
        "FEED_PORT": server.server_address[1],
        "SILENT_PORT": silent.getsockname()[1],
        "BLACKHOLE_PORT": blackhole.getsockname()[1],
    }
    threading.Timer(args.max_seconds, server.shutdown).start()
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    partial = args.ports_file + ".tmp"
    with open(partial, "w") as out:
        out.write("".join("%s=%s\n" % item for item in ports.items()))
    os.replace(partial, args.ports_file)
    server.serve_forever()
    os._exit(0)  # do not wait for stalled handler threads


def start(args):
    ports_file = os.path.join(args.state, "feed.env")
    command = [sys.executable, os.path.abspath(__file__), "serve", "--feed-root", args.feed_root,
               "--ports-file", ports_file, "--max-seconds", str(args.max_seconds),
               "--stall-seconds", str(args.stall_seconds)]
    sys.stdout.write(background.start(args.state, "feed-server", command, ports_file))


def stop(args):
    background.stop(args.state, "feed-server")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("serve", "start", "stop"):
        command = commands.add_parser(name)
        if name != "stop":
            command.add_argument("--feed-root", required=True)
            command.add_argument("--max-seconds", type=float, default=3600)
            command.add_argument("--stall-seconds", type=float, default=60)
        if name == "serve":
            command.add_argument("--ports-file", required=True)
        else:
            command.add_argument("--state", required=True, help="folder for pid, log and ports")
    args = parser.parse_args()
    {"serve": serve, "start": start, "stop": stop}[args.command](args)


if __name__ == "__main__":
    main()
