#!/usr/bin/env python3
"""A small local stand-in for the AllDebrid API, for tests over real HTTP.

It answers the endpoints the handler library and `tvadb login` use, with the
envelope and data shapes the service sends, on a loopback port the system
picks. The first line it prints on standard output is the port number.

    python3 standin.py [--key KEY] [--fault MODE] [--log FILE] ...

Fault modes (for every API request, or only for paths under --fault-path;
with --fault-times N only for the first N of them):
    500            answer HTTP 500 with a plain-text body
    429, 503       answer HTTP 429 or 503 (with --retry-after, a Retry-After header)
    reset          close the connection with a reset, answering nothing
    stall          wait --stall-seconds before answering
    huge           answer --huge-bytes bytes, with a Content-Length
    huge-nolength  the same without a Content-Length (ends at close)
    code           answer the service's error --fault-code CODE (MAINTENANCE, ...)

States that change from request to request:
    --fetch-after N          m503 is ready after N listings of the magnets
                             (its download advancing with each), then holds
                             its file; --fail-after N: the service gives up
                             on it instead ("No peer after 30 minutes")
    --delayed-ready-after N  link/unlock answers delayed links, which the
                             N-th ask of link/delayed finds ready;
                             --delayed-never: never

    endless        answer a body that never ends (chunked)
    big-header     answer with a header of --huge-bytes bytes
    bad-chunk      answer a chunked body whose chunk sizes are broken

The API key is taken from an "Authorization: Bearer KEY" header, else from the
apikey parameter of the query string; each line of --log shows which came:
"apikey=***" in the query, " form-apikey=***" after the request for a form
body that holds it, " bearer=***" for the header.

Connections are kept open between requests (HTTP/1.1); --connections FILE
records each one accepted. --arrivals FILE records the time (a monotonic
clock, in seconds) at which each API request arrived, one a line.

As a proxy, the stand-in forwards no tunnel: a CONNECT is answered 403.

Only the Python standard library is used.
"""

import argparse
import hashlib
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BOUNDARY = "tvadbtorrent"


def bencode_str(s):
    b = s.encode() if isinstance(s, str) else s
    return str(len(b)).encode() + b":" + b


def bencode(v):
    if isinstance(v, int):
        return b"i" + str(v).encode() + b"e"
    if isinstance(v, (str, bytes)):
        return bencode_str(v)
    if isinstance(v, list):
        return b"l" + b"".join(bencode(x) for x in v) + b"e"
    if isinstance(v, dict):
        out = b"d"
        for k in sorted(v):
            out += bencode_str(k) + bencode(v[k])
        return out + b"e"
    raise TypeError(v)


def bdecode(data):
    """Decodes one whole bencoded value; ValueError when it is not exactly one."""

    def item(i):
        if i >= len(data):
            raise ValueError("cut short")
        c = data[i:i + 1]
        if c == b"i":
            end = data.index(b"e", i)
            return int(data[i + 1:end]), end + 1
        if c == b"l":
            i += 1
            out = []
            while data[i:i + 1] != b"e":
                v, i = item(i)
                out.append(v)
            return out, i + 1
        if c == b"d":
            i += 1
            out = {}
            while data[i:i + 1] != b"e":
                k, i = item(i)
                if not isinstance(k, bytes):
                    raise ValueError("dictionary key is not a string")
                out[k], i = item(i)
            return out, i + 1
        if c.isdigit():
            colon = data.index(b":", i)
            n = int(data[i:colon])
            if colon + 1 + n > len(data):
                raise ValueError("cut short")
            return data[colon + 1:colon + 1 + n], colon + 1 + n
        raise ValueError("not bencode")

    try:
        v, end = item(0)
    except (IndexError, ValueError) as e:
        raise ValueError(str(e))
    if end != len(data):
        raise ValueError("trailing bytes")
    return v


# The account. Paths use "/" between folders; the file tree is rebuilt from them.
MAGNETS = [
    {"id": 501, "filename": "Harbor.Lights.S02.720p", "ready": True,
     "hash": "5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1a501",
     "files": [("Harbor.Lights.S02.720p/Harbor.Lights.S02E01.720p.mkv", 734003200, "hl0201"),
               ("Harbor.Lights.S02.720p/Harbor.Lights.S02E02.720p.mkv", 786432000, "hl0202"),
               ("Harbor.Lights.S02.720p/Sample/sample.mkv", 10485760, "hl02sm")]},
    {"id": 502, "filename": "Tiny.Film.2019.1080p", "ready": True,
     "hash": None,  # the served torrent's info hash
     "files": [("Tiny.Film.2019.1080p.mkv", 2147483648, "tf2019")]},
    {"id": 503, "filename": "Being.Fetched.2024", "ready": False,
     "hash": "5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1a503", "files": []},
]
# What m503 holds once the service has fetched it (--fetch-after).
FETCHED_FILES = [("Being.Fetched.2024/Being.Fetched.2024.mkv", 3221225472, "bf2024")]
DELAYED_ID = "4242"

# A whole torrent: one 20-byte hash for each of its 512 pieces, binary like
# every real one (zero bytes among them).
TORRENT = bencode({
    "announce": "udp://tracker.standin.invalid:6969/announce",
    "info": {"length": 2147483648, "name": "Tiny.Film.2019.1080p.mkv",
             "piece length": 4194304,
             "pieces": b"".join(hashlib.sha1(b"piece %d" % i).digest() for i in range(512))},
})
MAGNETS[1]["hash"] = hashlib.sha1(bencode(bdecode(TORRENT)[b"info"])).hexdigest()
# The same film as a torrent file that holds no zero byte (its pieces are not
# real hashes), as text through a transport record can carry it; an upload of
# it adds the same magnet.
TEXT_TORRENT = bencode({
    "announce": "udp://tracker.standin.invalid:6969/announce",
    "info": {"length": 2147483648, "name": "Tiny.Film.2019.1080p.mkv",
             "piece length": 4194304, "pieces": "STANDINPIECEHASH0001"},
})
TEXT_TORRENT_HASH = hashlib.sha1(bencode(bdecode(TEXT_TORRENT)[b"info"])).hexdigest()


def accepted_hash(link):
    """The v1 info hash of a well-formed magnet link, else None."""
    if not link.startswith("magnet:?"):
        return None
    for k, v in urllib.parse.parse_qsl(link[8:], keep_blank_values=True):
        if k == "xt" and v.startswith("urn:btih:"):
            h = v[9:]
            if len(h) == 40 and all(c in "0123456789abcdefABCDEF" for c in h):
                return h.lower()
            if len(h) == 32 and all(c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567" for c in h.upper()):
                return h.lower()
    return None


def magnet_link(m):
    return "magnet:?xt=urn:btih:%s&dn=%s" % (m["hash"], m["filename"])


def total_size(m):
    return sum(f[1] for f in m["files"]) if m["ready"] else 3221225472


def file_tree(m):
    root = []
    for path, size, token in m["files"]:
        level = root
        parts = path.split("/")
        for d in parts[:-1]:
            for node in level:
                if node.get("n") == d and "e" in node:
                    level = node["e"]
                    break
            else:
                node = {"n": d, "e": []}
                level.append(node)
                level = node["e"]
        level.append({"n": parts[-1], "s": size, "l": "https://alldebrid.com/f/" + token})
    return root


def upload_record(m):
    return {"magnet": magnet_link(m), "hash": m["hash"], "name": m["filename"],
            "filename_original": "", "size": total_size(m), "ready": m["ready"], "id": m["id"]}


def error(code, message):
    return {"status": "error", "error": {"code": code, "message": message}}


def success(data):
    return {"status": "success", "data": data}


class State:
    def __init__(self, opts):
        self.opts = opts
        self.lock = threading.Lock()
        self.pins = {}  # pin -> {"check", "polls"}
        self.next_pin = 1
        self.faults = 0  # faults served so far
        self.added = 0  # magnets added with --accept-magnets
        self.listings = 0  # listings of the magnets (--fetch-after, --fail-after)
        self.delayed_asks = 0  # asks of link/delayed
        self.log = open(opts.log, "a", buffering=1) if opts.log else None
        self.connections = open(opts.connections, "a", buffering=1) if opts.connections else None
        self.arrivals = open(opts.arrivals, "a", buffering=1) if opts.arrivals else None

    def connection_opened(self):
        if self.connections:
            with self.lock:
                self.connections.write("connection\n")

    def add_magnet(self, link):
        """--accept-magnets: a magnet not in the account becomes a new one, not ready."""
        params = dict(urllib.parse.parse_qsl(link[8:], keep_blank_values=True))
        with self.lock:
            self.added += 1
            ident = 900 + self.added
        return {"magnet": link, "hash": accepted_hash(link), "name": params.get("dn", ""),
                "filename_original": "", "size": 0, "ready": False, "id": ident}

    def take_fault(self):
        """Whether this request gets the fault: always, or the first --fault-times."""
        with self.lock:
            if self.opts.fault_times and self.faults >= self.opts.fault_times:
                return False
            self.faults += 1
            return True

    def record(self, line):
        if self.log:
            with self.lock:
                self.log.write(line + "\n")

    def arrived(self, when):
        if self.arrivals:
            with self.lock:
                self.arrivals.write("%.6f\n" % when)


def masked(query):
    parts = []
    for p in query.split("&") if query else []:
        k = p.split("=", 1)[0]
        parts.append(k + "=***" if k.lower() == "apikey" else p)
    return "&".join(parts)


class Handler(BaseHTTPRequestHandler):
    server_version = "standin/1"
    # HTTP/1.1 keeps a connection open for the next request, as the service
    # does; --connections counts them.
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; with Nagle's algorithm the
    # second waits for the client's delayed acknowledgement of the first,
    # some 40 ms on every answer of a kept-alive connection.
    disable_nagle_algorithm = True
    state = None  # set before serving

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        super().setup()
        self.state.connection_opened()

    # -- plumbing -------------------------------------------------------

    def send(self, code, body, ctype="application/json", length=True, headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body, separators=(",", ":"))
        if isinstance(body, str):
            body = body.encode()
        try:
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            for k, v in headers:
                self.send_header(k, v)
            if length:
                self.send_header("Content-Length", str(len(body)))
            else:
                # Without a length the answer ends when the connection does.
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def redirect(self, location):
        try:
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def handle_any(self, method):
        st = self.state
        o = st.opts
        arrived = time.monotonic()
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, url.query
        auth = self.headers.get("Authorization", "")
        bearer = auth[7:] if auth[:7].lower() == "bearer " else None
        # A request sent to a proxy names the whole URL; so does its line.
        origin = "%s://%s" % (url.scheme, url.netloc) if url.scheme else ""
        params = urllib.parse.parse_qs(query, keep_blank_values=True)
        body = self.body() if method == "POST" else b""
        # A form body may carry the key as the query string would.
        form_key = None
        if method == "POST" and self.headers.get("Content-Type", "").startswith(
                "application/x-www-form-urlencoded"):
            form = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
            form_key = form.get("apikey", [None])[0]
            for k, v in form.items():
                params.setdefault(k, v)
        st.record("%s %s%s%s%s%s" % (method, origin, path, "?" + masked(query) if query else "",
                                     " form-apikey=***" if form_key is not None else "",
                                     " bearer=***" if bearer is not None else ""))

        if path.startswith("/files/"):
            return self.serve_file(path)
        api = path.startswith("/v4/") or path.startswith("/v4.1/")
        if not api:
            return self.send(404, "The requested resource could not be found.", "text/plain")
        st.arrived(arrived)
        if o.redirect_api:
            return self.redirect(o.redirect_api + self.path)
        if o.fault != "none" and path.startswith(o.fault_path) and st.take_fault():
            return self.fault(o.fault)

        if not params.get("agent", [""])[0]:
            return self.send(200, error("AUTH_MISSING_AGENT", "You must send a meaningful agent parameter"))
        version, _, endpoint = path[1:].partition("/")
        if endpoint.startswith("pin/"):
            return self.pin(version, endpoint, method, body)

        key = bearer if bearer is not None else params.get("apikey", [form_key or ""])[0]
        if not key:
            return self.send(200, error("AUTH_MISSING_APIKEY", "The auth apikey was not sent"))
        if key != o.key:
            return self.send(200, error("AUTH_BAD_APIKEY", "The apikey is invalid"))
        if o.key_blocked:
            return self.send(200, error("AUTH_BLOCKED", "This apikey is geo-blocked or ip-blocked"))

        routes = {
            ("v4", "user"): self.user,
            ("v4", "magnet/status"): self.status_discontinued,
            ("v4.1", "magnet/status"): self.status,
            ("v4", "magnet/files"): self.files,
            ("v4", "link/unlock"): self.unlock,
            ("v4", "link/delayed"): self.delayed,
            ("v4", "magnet/upload"): self.upload,
            ("v4", "magnet/upload/file"): self.upload_file,
            ("v4", "magnet/delete"): self.delete,
        }
        fn = routes.get((version, endpoint))
        if not fn:
            return self.send(404, "The requested resource could not be found.", "text/plain")
        return fn(method, params, body)

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_CONNECT(self):
        self.state.record("CONNECT %s" % self.path)
        self.send(403, "No tunnels here", "text/plain")
        self.close_connection = True

    def fault(self, mode):
        o = self.state.opts
        if mode == "500":
            return self.send(500, "Internal Server Error", "text/plain")
        if mode in ("429", "503"):
            extra = [("Retry-After", o.retry_after)] if o.retry_after else []
            return self.send(int(mode), "Slow down", "text/plain", headers=extra)
        if mode == "reset":
            # A zero linger makes the close a reset instead of an orderly end.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()
            return None
        if mode == "stall":
            time.sleep(o.stall_seconds)
            return self.send(200, success({}))
        if mode == "code":
            return self.send(200, error(o.fault_code, "The service answered " + o.fault_code))
        if mode == "endless":
            try:
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                chunk = b"%x\r\n%s\r\n" % (65536, b"x" * 65536)
                while True:
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True
            return None
        if mode == "big-header":
            try:
                self.send_response(200)
                self.send_header("X-Pad", "x" * o.huge_bytes)
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"{}")
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True
            return None
        if mode == "bad-chunk":
            try:
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self.wfile.write(b"zz\r\n{}\r\n0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return None
        if mode in ("huge", "huge-nolength"):
            pad = "x" * max(0, o.huge_bytes - 40)
            return self.send(200, '{"status":"success","data":{"pad":"%s"}}' % pad,
                             length=(mode == "huge"))
        return self.send(500, "unknown fault " + mode, "text/plain")

    def serve_file(self, path):
        # /files/redirect/N answers with a chain of N redirects before "done".
        if path.startswith("/files/redirect/"):
            n = int(path.rsplit("/", 1)[-1] or 0)
            if n <= 0:
                return self.send(200, "done", "text/plain")
            return self.redirect("/files/redirect/%d" % (n - 1))
        # /files/status/N answers with the HTTP status N.
        if path.startswith("/files/status/"):
            return self.send(int(path.rsplit("/", 1)[-1]), "status page", "text/plain")
        if path == "/files/redirect-to-file":
            return self.redirect("file:///etc/hostname")
        if path == "/files/tiny.torrent":
            return self.send(200, TORRENT, "application/x-bittorrent")
        if path == "/files/text.torrent":
            return self.send(200, TEXT_TORRENT, "application/x-bittorrent")
        if path == "/files/harbor-lights":
            return self.send(200, magnet_link(MAGNETS[0]) + "\r\n", "text/plain")
        served = self.state.opts.files_dir
        name = path[len("/files/"):]
        if served and name and "/" not in name and not name.startswith("."):
            try:
                with open(os.path.join(served, name), "rb") as f:
                    return self.send(200, f.read(), "application/x-bittorrent")
            except OSError:
                pass
        return self.send(404, "The requested resource could not be found.", "text/plain")

    # -- endpoints ------------------------------------------------------

    def user(self, method, params, body):
        return self.send(200, success({"user": {
            "username": "standin", "email": "standin@standin.invalid", "isPremium": True,
            "premiumUntil": 1893456000, "lang": "en"}}))

    def status_discontinued(self, method, params, body):
        return self.send(200, error("DISCONTINUED",
                                    "This endpoint is discontinued, use /v4.1/magnet/status"))

    def advance(self):
        """One more listing: m503 moves on when its state is scripted."""
        st = self.state
        o = st.opts
        with st.lock:
            st.listings += 1
            n = st.listings
        m = MAGNETS[2]
        after = o.fetch_after or o.fail_after
        if not after or m["ready"] or m.get("failed"):
            return
        if n >= after and o.fail_after:
            m["failed"] = "No peer after 30 minutes"
        elif n >= after:
            m["ready"] = True
            m["files"] = FETCHED_FILES
        else:
            m["downloaded"] = 3221225472 * n // after

    def status(self, method, params, body):
        if not params.get("id"):
            self.advance()
        out = []
        for m in MAGNETS:
            item = {"id": m["id"], "filename": m["filename"], "size": total_size(m),
                    "status": "Ready" if m["ready"] else m.get("failed") or "Downloading",
                    "statusCode": 4 if m["ready"] else 7 if m.get("failed") else 1,
                    "uploadDate": 1700000000, "nbLinks": len(m["files"])}
            if "downloaded" in m and not m["ready"]:
                item["downloaded"] = m["downloaded"]
            out.append(item)
        return self.send(200, success({"magnets": out}))

    def find(self, ident):
        for m in MAGNETS:
            if str(m["id"]) == ident:
                return m
        return None

    def files(self, method, params, body):
        ident = params.get("id[]", [""])[0]
        m = self.find(ident)
        if not m or not m["ready"]:
            return self.send(200, success({"magnets": [{"id": ident, "error": {
                "code": "MAGNET_INVALID_ID", "message": "Magnet ID is invalid."}}]}))
        return self.send(200, success({"magnets": [{"id": str(m["id"]), "files": file_tree(m)}]}))

    def unlock(self, method, params, body):
        link = params.get("link", [""])[0]
        for m in MAGNETS:
            for path, size, token in m["files"]:
                if link == "https://alldebrid.com/f/" + token:
                    name = path.rsplit("/", 1)[-1]
                    o = self.state.opts
                    if o.delayed_ready_after or o.delayed_never:
                        return self.send(200, success({
                            "link": "", "host": "alldebrid", "filename": name, "filesize": size,
                            "delayed": DELAYED_ID}))
                    return self.send(200, success({
                        "link": "https://cdn.standin.invalid/dl/%s/%s" % (token, urllib.parse.quote(name)),
                        "host": "alldebrid", "filename": name, "filesize": size,
                        "streams": [], "paws": False}))
        return self.send(200, error("LINK_HOST_NOT_SUPPORTED", "This host or link is not supported"))

    def delayed(self, method, params, body):
        st = self.state
        o = st.opts
        if params.get("id", [""])[0] != DELAYED_ID:
            return self.send(200, error("DELAYED_INVALID_ID", "This delayed ID is invalid"))
        with st.lock:
            st.delayed_asks += 1
            n = st.delayed_asks
        if o.delayed_never or n < o.delayed_ready_after:
            return self.send(200, success({"status": 1, "time_left": 30, "link": ""}))
        return self.send(200, success({
            "status": 2, "time_left": 0,
            "link": "https://cdn.standin.invalid/dl/delayed/%s" % DELAYED_ID}))

    def upload(self, method, params, body):
        if method != "POST":
            return self.send(405, "POST only", "text/plain")
        links = params.get("magnets[]", [])
        if not links:
            return self.send(200, error("MAGNET_NO_URI", "No magnet sent"))
        out = []
        for link in links:
            m = next((m for m in MAGNETS if m["hash"] and ("btih:" + m["hash"]) in link.lower()), None)
            if m:
                out.append(upload_record(m))
            elif self.state.opts.accept_magnets and accepted_hash(link):
                out.append(self.state.add_magnet(link))
            else:
                out.append({"magnet": link, "error": {"code": "MAGNET_INVALID_URI",
                                                      "message": "This magnet is not valid"}})
        return self.send(200, success({"magnets": out}))

    def upload_file(self, method, params, body):
        if method != "POST":
            return self.send(405, "POST only", "text/plain")
        problem = check_multipart(self.headers.get("Content-Type", ""), body)
        if isinstance(problem, str):
            return self.send(400, error("MAGNET_INVALID_FILE", "Malformed upload: " + problem))
        name, content = problem
        try:
            meta = bdecode(content)
            info = meta[b"info"]
        except (ValueError, KeyError, TypeError) as e:
            return self.send(200, success({"files": [{"file": name, "error": {
                "code": "MAGNET_INVALID_FILE", "message": "The torrent file is not valid (%s)" % e}}]}))
        h = hashlib.sha1(bencode(info)).hexdigest()
        m = next((m for m in MAGNETS if m["hash"] == h), None)
        if h == TEXT_TORRENT_HASH:
            m = MAGNETS[1]
        if not m:
            return self.send(200, success({"files": [{"file": name, "error": {
                "code": "MAGNET_INVALID_FILE", "message": "Unknown torrent"}}]}))
        return self.send(200, success({"files": [upload_record(m)]}))

    def delete(self, method, params, body):
        if not self.find(params.get("id", [""])[0]):
            return self.send(200, error("MAGNET_INVALID_ID", "Magnet ID is invalid."))
        return self.send(200, success({"message": "Magnet was successfully deleted"}))

    # -- PIN flow -------------------------------------------------------

    def pin(self, version, endpoint, method, body):
        st = self.state
        o = st.opts
        if (version, endpoint) == ("v4.1", "pin/get") and method == "GET":
            with st.lock:
                pin = "P%03d" % st.next_pin
                st.next_pin += 1
                check = hashlib.sha1(pin.encode()).hexdigest()
                st.pins[pin] = {"check": check, "polls": 0}
            port = self.server.server_address[1]
            return self.send(200, success({
                "pin": pin, "check": check, "expires_in": o.pin_expires_in,
                "user_url": "http://127.0.0.1:%d/pin/?pin=%s" % (port, pin),
                "base_url": "http://127.0.0.1:%d/pin/" % port,
                "check_url": "http://127.0.0.1:%d/v4/pin/check" % port}))
        if (version, endpoint) == ("v4", "pin/check") and method == "POST":
            form = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
            pin = form.get("pin", [""])[0]
            check = form.get("check", [""])[0]
            with st.lock:
                entry = st.pins.get(pin)
                if not entry or entry["check"] != check:
                    return self.send(200, error("PIN_INVALID", "The pin is invalid"))
                entry["polls"] += 1
                polls = entry["polls"]
            if o.pin_invalid_after and polls >= o.pin_invalid_after:
                return self.send(200, error("PIN_INVALID", "The pin is invalid"))
            if o.pin_expire_after and polls >= o.pin_expire_after:
                return self.send(200, error("PIN_EXPIRED", "The pin has expired"))
            if o.activate_after and polls >= o.activate_after:
                return self.send(200, success({"activated": True, "apikey": o.key,
                                               "expires_in": o.pin_expires_in}))
            return self.send(200, success({"activated": False, "expires_in": o.pin_expires_in}))
        return self.send(404, "The requested resource could not be found.", "text/plain")


def check_multipart(ctype, body):
    """(file name, content) of a well-formed upload, else what is wrong with it."""
    main, _, rest = ctype.partition(";")
    if main.strip().lower() != "multipart/form-data":
        return "content type is %r, not multipart/form-data" % ctype
    params = dict(p.strip().split("=", 1) for p in rest.split(";") if "=" in p)
    if params.get("boundary", "").strip('"') != BOUNDARY:
        return "boundary is not %s" % BOUNDARY
    dash = b"--" + BOUNDARY.encode()
    if not body.startswith(dash + b"\r\n"):
        return "body does not open with the boundary line"
    closing = b"\r\n" + dash + b"--"
    end = body.find(closing)
    if end < 0:
        return "no closing delimiter"
    if body[end + len(closing):] not in (b"", b"\r\n"):
        return "bytes after the closing delimiter"
    part = body[len(dash) + 2:end]
    if (b"\r\n" + dash) in part:
        return "more than one part"
    head, sep, content = part.partition(b"\r\n\r\n")
    if not sep:
        return "part has no header end"
    headers = {}
    for line in head.split(b"\r\n"):
        k, colon, v = line.decode("utf-8", "replace").partition(":")
        if not colon:
            return "bad part header line %r" % line
        headers[k.strip().lower()] = v.strip()
    disp = headers.get("content-disposition", "")
    fields = [f.strip() for f in disp.split(";")]
    if not fields or fields[0] != "form-data":
        return "part is not form-data"
    attrs = dict(f.split("=", 1) for f in fields[1:] if "=" in f)
    if attrs.get("name") != '"files[]"':
        return "form field is not files[]"
    filename = attrs.get("filename", "").strip('"')
    if not filename.endswith(".torrent"):
        return "file name does not end in .torrent"
    return filename, content


class Server(ThreadingHTTPServer):
    # Python's backlog of 5 drops the connections of more clients than that
    # arriving at once, which then try again only a second later.
    request_queue_size = 64
    daemon_threads = True


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--key", default="standin-key", help="the one API key accepted")
    ap.add_argument("--fault", default="none",
                    choices=["none", "500", "429", "503", "reset", "stall", "huge", "huge-nolength",
                             "code", "endless", "big-header", "bad-chunk"])
    ap.add_argument("--fault-code", default="MAINTENANCE", help="the error code of --fault code")
    ap.add_argument("--retry-after", default="", help="Retry-After of the 429 and 503 faults")
    ap.add_argument("--key-blocked", action="store_true",
                    help="the key is blocked at this new location (AUTH_BLOCKED)")
    ap.add_argument("--fault-path", default="/", help="apply the fault to paths under this prefix")
    ap.add_argument("--fault-times", type=int, default=0,
                    help="apply the fault to the first N such requests only; 0 to all")
    ap.add_argument("--stall-seconds", type=float, default=30.0)
    ap.add_argument("--huge-bytes", type=int, default=2 << 20)
    ap.add_argument("--activate-after", type=int, default=3, help="PIN checks until activation; 0 never")
    ap.add_argument("--pin-expire-after", type=int, default=0, help="PIN checks until PIN_EXPIRED; 0 never")
    ap.add_argument("--pin-invalid-after", type=int, default=0, help="PIN checks until PIN_INVALID; 0 never")
    ap.add_argument("--pin-expires-in", type=int, default=600, help="the expires_in of pin/get")
    ap.add_argument("--accept-magnets", action="store_true",
                    help="add any well-formed v1 magnet link as a new magnet (not ready)")
    ap.add_argument("--fetch-after", type=int, default=0,
                    help="m503 is ready after N listings of the magnets; 0 never")
    ap.add_argument("--fail-after", type=int, default=0,
                    help="the service gives up on m503 after N listings; 0 never")
    ap.add_argument("--delayed-ready-after", type=int, default=0,
                    help="unlocked links are delayed, ready at the N-th ask of link/delayed")
    ap.add_argument("--delayed-never", action="store_true",
                    help="unlocked links are delayed and never get ready")
    ap.add_argument("--files-dir", help="serve the files of this directory under /files/NAME")
    ap.add_argument("--log", help="append one line per request to this file (apikey masked)")
    ap.add_argument("--connections", help="append one line per connection accepted to this file")
    ap.add_argument("--arrivals", help="append the arrival time of each API request to this file")
    ap.add_argument("--redirect-api", default="",
                    help="answer every API request with a redirect to this origin, same path")
    ap.add_argument("--tls-cert", help="serve HTTPS with this certificate (PEM) ...")
    ap.add_argument("--tls-key", help="... and this key (PEM)")
    opts = ap.parse_args()

    Handler.state = State(opts)
    server = Server(("127.0.0.1", 0), Handler)
    if opts.tls_cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(opts.tls_cert, opts.tls_key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
