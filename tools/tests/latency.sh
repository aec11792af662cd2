#!/usr/bin/env bash
# Times a command of three requests (a magnet added, its files listed, one
# unlocked) over the stand-in behind a relay that delays each packet by 50 ms,
# for each tvadb program given; plain HTTP, and HTTPS when a certificate is
# given. Not a test: figures for people.
#
#   tools/tests/latency.sh [--tls CERT KEY] TVADB...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
standin=$here/../standin/standin.py
tls=()
if [ "${1:-}" = --tls ]; then
  tls=(--tls-cert "$2" --tls-key "$3")
  cert=$2
  shift 3
fi
[ $# -ge 1 ] || { echo "usage: $0 [--tls CERT KEY] TVADB..." >&2; exit 2; }

tmp=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"' EXIT

start() {  # start OUT COMMAND...: the first line of its output, the port
  "${@:2}" >"$tmp/$1" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$tmp/$1" ] && break
    sleep 0.05
  done
  head -1 "$tmp/$1"
}

sport=$(start standin python3 "$standin" "${tls[@]}" --connections "$tmp/connections")
pport=$(start relay python3 "$here/latency_proxy.py" "$sport" 50)
scheme=http
extra=()
if [ ${#tls[@]} -gt 0 ]; then
  scheme=https
  extra=(SSL_CERT_FILE= CURL_CA_BUNDLE="$cert")
fi
magnet='magnet:?xt=urn:btih:5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1a501&dn=Harbor.Lights.S02.720p'
for exe in "$@"; do
  : >"$tmp/connections"
  best=
  for run in 1 2 3; do
    t0=$EPOCHREALTIME
    env ${extra[@]+"${extra[@]}"} TVADB_API_KEY=standin-key "$exe" --transport http \
      --api-base "$scheme://127.0.0.1:$pport/v4" download "$magnet" >/dev/null
    t1=$EPOCHREALTIME
    ms=$(( (${t1/./} - ${t0/./}) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  conns=$(($(wc -l <"$tmp/connections") / 3))
  echo "$exe ($scheme): best of 3 runs ${best} ms, ${conns} connection(s) per run"
done
