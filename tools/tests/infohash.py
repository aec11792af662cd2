#!/usr/bin/env python3
"""Prints the info hashes of a torrent file, computed over the exact bytes of
its info dictionary: "btih <SHA-1 hex>" and "btmh <SHA-256 hex>" (whether or
not the file is a v1 or v2 torrent: the reader of the output knows which it
made), then "nul yes|no" for whether the file holds a zero byte.

    python3 infohash.py FILE
"""

import hashlib
import sys


def value_end(data, i):
    """The index just past the bencoded value that starts at i."""
    c = data[i:i + 1]
    if c == b"i":
        return data.index(b"e", i) + 1
    if c in (b"l", b"d"):
        i += 1
        while data[i:i + 1] != b"e":
            i = value_end(data, i)
        return i + 1
    colon = data.index(b":", i)
    return colon + 1 + int(data[i:colon])


def info_bytes(data):
    if data[:1] != b"d":
        raise ValueError("not a dictionary")
    i = 1
    while data[i:i + 1] != b"e":
        key_end = value_end(data, i)
        key = data[data.index(b":", i) + 1:key_end]
        end = value_end(data, key_end)
        if key == b"info":
            return data[key_end:end]
        i = end
    raise ValueError("no info dictionary")


def main():
    data = open(sys.argv[1], "rb").read()
    info = info_bytes(data)
    print("btih", hashlib.sha1(info).hexdigest())
    print("btmh", hashlib.sha256(info).hexdigest())
    print("nul", "yes" if b"\0" in data else "no")


if __name__ == "__main__":
    main()
