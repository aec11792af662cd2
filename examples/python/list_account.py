#!/usr/bin/env python3
"""Validates an AllDebrid account and lists its magnets through the handler
library and its HTTP transport, with Python's standard library alone.

    TVADB_API_KEY=... python3 list_account.py [API_BASE]

API_BASE (else TVADB_API_BASE) sends the requests to another base, such as a
local stand-in. The key is read from TVADB_API_KEY and never printed. The
dynamic linker finds both libraries (LD_LIBRARY_PATH=PREFIX/lib for a
private prefix).
"""
import ctypes
import json
import os
import sys


def load(name):
    """The library `name`, or an end with one line that says how to find it."""
    try:
        return ctypes.CDLL(name)
    except OSError as e:
        sys.exit("cannot load %s (%s): install it, or set LD_LIBRARY_PATH to the directory "
                 "that holds it" % (name, e))


core = load("libtavrin-moravel-alldebrid-client.so.1")
http = load("libtavrin-moravel-alldebrid-client-http.so.1")
http.tavrin_http_new.restype = ctypes.c_void_p
http.tavrin_http_free.argtypes = core.tvadb_set_io.argtypes = [ctypes.c_void_p]
core.tvadb_result_json.restype = core.tvadb_last_error.restype = ctypes.c_char_p


def show(label, rc):
    """Prints the document of the call that returned `rc`, or ends with its error."""
    if rc != 0:
        sys.exit("error %d: %s" % (rc, core.tvadb_last_error().decode()))
    print(label + ":", core.tvadb_result_json().decode())


key = os.environ.get("TVADB_API_KEY") or sys.exit("set TVADB_API_KEY to your API key")
base = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("TVADB_API_BASE")
settings = json.dumps({"APIKey": key}).encode()
err = ctypes.create_string_buffer(512)
io = http.tavrin_http_new(json.dumps({"APIBase": base} if base else {}).encode(), err, len(err))
if not io:
    sys.exit("transport: " + err.value.decode(errors="replace"))
core.tvadb_set_io(io)
try:
    # No output buffer (None, 0): the document is read from tvadb_result_json().
    show("validated", core.tvadb_validate(settings, None, 0))
    show("torrents", core.tvadb_list(settings, b"torrents", None, 0))
finally:
    core.tvadb_set_io(None)  # no operation uses the transport any more
    http.tavrin_http_free(io)
