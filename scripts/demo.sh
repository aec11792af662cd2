#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds, and shows
# the demo account's magnets with the tvadb host program.
set -euo pipefail
cd "$(dirname "$0")/.."

# It asks for sudo itself, and only when something is missing: the build
# job's packages, not the tests' or the fuzzers'.
bash scripts/bootstrap.sh build

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4
# The program alone: no tests, no benchmark (they need more packages).
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTVADB_BUILD_TESTS=OFF -DTVADB_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo -j"$jobs" --target tvadb

tvadb=build/demo/tvadb
echo
echo "\$ $tvadb --demo list torrents"
"$tvadb" --demo list torrents
cat <<TEXT

That is the built-in demo account (--demo): offline, no settings needed.
To go on:

  # the files of one magnet; the ID column is what to pass on
  $tvadb --demo list m1001
  # a direct URL for a file, by name or by the m<id>/PATH of the ID column
  $tvadb --demo stream English.srt
  $tvadb --demo stream m1001/Night.Harbor.S01.1080p.WEB/Night.Harbor.S01E02.1080p.WEB.mkv
  # add a magnet; the service holds it, so an instant URL comes back
  $tvadb --demo download 'magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1001&dn=Night.Harbor.S01.1080p.WEB'
  # every command, option and exit status
  $tvadb --help

With your own account: $tvadb login, then $tvadb list torrents: once a
key is saved, tvadb talks to the service (see tools/README.md).
TEXT
