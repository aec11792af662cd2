#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds, and shows
# the demo account's magnets with the tvadb host program.
set -euo pipefail
cd "$(dirname "$0")/.."

# It asks for sudo itself, and only when something is missing.
bash scripts/bootstrap.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/plain -j"$jobs" --target tvadb

tvadb=build/plain/tvadb
echo
echo "\$ $tvadb list torrents"
"$tvadb" list torrents
cat <<TEXT

That is the built-in demo account (--transport fake, the default): offline,
no settings needed. To go on:

  # the files of one magnet; the ID column is what to pass on
  $tvadb list m1001
  # a direct URL for a file, by name or by the m<id>/PATH of the ID column
  $tvadb stream English.srt
  $tvadb stream m1001/Night.Harbor.S01.1080p.WEB/Night.Harbor.S01E02.1080p.WEB.mkv
  # add a magnet; the service holds it, so an instant URL comes back
  $tvadb download 'magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1001&dn=Night.Harbor.S01.1080p.WEB'
  # every command, option and exit status
  $tvadb --help

With a real account: $tvadb --transport http login, then
$tvadb --transport http list torrents (see tools/README.md).
TEXT
