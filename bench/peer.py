#!/usr/bin/env python3
"""The Python peer of the files listing: json.loads of a /magnet/files answer,
the tree flattened into the same items with the same key order, json.dumps.

    peer.py ANSWER OUT RUNS

Times the whole job (from the answer's bytes to the listing's bytes) RUNS
times inside this interpreter, so its start-up is not counted, writes the
last listing to OUT and prints the median in milliseconds.
"""
import json
import statistics
import sys
import time


def flatten(node, path, out):
    obj = isinstance(node, dict) and len(node) > 0
    n = node.get("n") if obj else None
    e = node.get("e") if obj else None
    if isinstance(n, str) and n:
        path = path + "/" + n if path else n
    if isinstance(e, list):
        for child in e:
            flatten(child, path, out)
        return
    s = node.get("s") if obj else None
    l = node.get("l") if obj else None
    name = path if path else None
    out.append({
        "name": name,
        "path": name,
        "folder": False,
        "size": s if isinstance(s, int) and not isinstance(s, bool) else -1,
        "locator": l if isinstance(l, str) else None,
        "id": name,
    })


def job(raw):
    data = json.loads(raw)["data"]
    items = []
    for node in data["magnets"][0]["files"]:
        flatten(node, "", items)
    return json.dumps(items, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def main():
    answer, out_path, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(answer, "rb") as f:
        raw = f.read()
    job(raw)
    times = []
    result = b""
    for _ in range(runs):
        t0 = time.perf_counter()
        result = job(raw)
        times.append((time.perf_counter() - t0) * 1000.0)
    with open(out_path, "wb") as f:
        f.write(result)
    print("%.3f" % statistics.median(times))


if __name__ == "__main__":
    main()
