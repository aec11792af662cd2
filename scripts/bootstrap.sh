#!/usr/bin/env bash
# Installs what a job needs on a Debian machine, as root, and no more:
#
#   scripts/bootstrap.sh [build|test|fuzz]...
#
#   build  the library and tvadb: compiler, CMake, pkg-config, libcurl,
#          libtorrent-rasterbar and yyjson 0.10.0 (scripts/demo.sh, the
#          README's install build)
#   test   build, and GoogleTest, Python 3 (the loopback service stand-in),
#          mktorrent (torrent files for the tests), openssl (a throwaway
#          certificate), groff (the manual page's check) and g++'s
#          ThreadSanitizer runtime (scripts/test.sh; the default)
#   fuzz   the library with clang 14 and its runtime libraries (libFuzzer and
#          the sanitizers; scripts/fuzz.sh)
#
# Debian 12 ships no yyjson; Debian 13 ships libyyjson0/libyyjson-dev 0.10.0, which
# depend only on libc6 and work on 12. They are taken from the mirror this machine
# already uses, through a private apt directory that never touches the system's
# own sources. A second run installs nothing.
set -euo pipefail

base_pkgs=(g++ cmake make pkg-config)
need_pkgs=()
[ $# -gt 0 ] || set -- test
for job in "$@"; do
  case $job in
  build) need_pkgs+=("${base_pkgs[@]}" libcurl4-openssl-dev libtorrent-rasterbar-dev ca-certificates) ;;
  test)
    need_pkgs+=("${base_pkgs[@]}" libcurl4-openssl-dev libtorrent-rasterbar-dev ca-certificates
                libgtest-dev libgmock-dev mktorrent python3 openssl groff-base libtsan2) ;;
  fuzz) need_pkgs+=("${base_pkgs[@]}" clang-14 libclang-rt-14-dev) ;;
  *) echo "bootstrap: unknown job $job (build, test or fuzz)" >&2; exit 2 ;;
  esac
done
YYJSON_VERSION=0.10.0

SUDO=
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "bootstrap: run as root (or install sudo)" >&2; exit 1; fi
fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in $(printf '%s\n' "${need_pkgs[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# A pyenv or other python3 on PATH is as good as Debian's.
if [[ " ${missing[*]-} " == *" python3 "* ]] && command -v python3 >/dev/null 2>&1; then
  missing=("${missing[@]/python3}")
fi
pkgs=()
for p in "${missing[@]-}"; do [ -n "$p" ] && pkgs+=("$p"); done

apt_updated=0
if [ "${#pkgs[@]}" -gt 0 ]; then
  echo "bootstrap: installing ${pkgs[*]}"
  $SUDO apt-get update -qq
  apt_updated=1
  $SUDO apt-get install -y -qq --no-install-recommends "${pkgs[@]}"
fi

yyjson_ok() {
  local v
  v=$(dpkg-query -W -f='${Version}' libyyjson-dev 2>/dev/null || true)
  [[ "$v" == "$YYJSON_VERSION"* ]]
}

if yyjson_ok; then
  exit 0
fi

# The distribution's own package, where it has one.
if [ "$apt_updated" -eq 0 ]; then $SUDO apt-get update -qq; apt_updated=1; fi
cand=$(apt-cache policy libyyjson-dev 2>/dev/null | awk '/Candidate:/ {print $2}')
if [[ -n "$cand" && "$cand" != "(none)" ]]; then
  echo "bootstrap: installing libyyjson-dev $cand from the distribution"
  $SUDO apt-get install -y -qq --no-install-recommends libyyjson-dev
  yyjson_ok && exit 0
  echo "bootstrap: the distribution's libyyjson-dev is $cand, not $YYJSON_VERSION; taking trixie's" >&2
fi

# Otherwise: trixie's packages from this machine's own Debian mirror.
priv=$(mktemp -d /tmp/tvadb-apt.XXXXXX)
trap 'rm -rf "$priv"' EXIT
mkdir -p "$priv/sources.list.d" "$priv/lists/partial" "$priv/archives/partial" "$priv/debs"
chmod 755 "$priv"
# apt drops to the _apt user for downloads; let it write into the private directories.
if id _apt >/dev/null 2>&1; then
  $SUDO chown -R _apt:root "$priv/lists" "$priv/archives" "$priv/debs" 2>/dev/null || true
fi

mirror=""
keyring=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  # deb822: the first stanza whose URIs point at a Debian archive other than security.
  read -r mirror keyring < <(awk '
    BEGIN { RS=""; FS="\n" }
    {
      uri=""; key=""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^URIs:/)      { sub(/^URIs:[ \t]*/, "", $i); split($i, u, /[ \t]+/); uri=u[1] }
        if ($i ~ /^Signed-By:/) { sub(/^Signed-By:[ \t]*/, "", $i); key=$i }
      }
      if (uri != "" && uri !~ /security/) { print uri, (key == "" ? "-" : key); exit }
    }' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ]; then
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($i !~ /security/) { print $i; exit } } }' "$f")
    [ -n "$mirror" ] && break
  done
  keyring="-"
fi
if [ -z "$mirror" ]; then
  echo "bootstrap: cannot find this machine's Debian mirror in /etc/apt; install yyjson $YYJSON_VERSION by hand" >&2
  exit 1
fi
[ "$keyring" = "-" ] && keyring=/usr/share/keyrings/debian-archive-keyring.gpg

cat >"$priv/sources.list.d/trixie.sources" <<SRC
Types: deb
URIs: $mirror
Suites: trixie
Components: main
Signed-By: $keyring
SRC

aptopts=(-o Dir::Etc::sourcelist=/dev/null
         -o Dir::Etc::sourceparts="$priv/sources.list.d"
         -o Dir::State::Lists="$priv/lists"
         -o Dir::Cache::archives="$priv/archives"
         -o Dir::State::status=/var/lib/dpkg/status
         -o APT::Get::List-Cleanup=0)
echo "bootstrap: fetching libyyjson0 and libyyjson-dev from trixie ($mirror)"
$SUDO apt-get "${aptopts[@]}" update -qq
(cd "$priv/debs" && $SUDO apt-get "${aptopts[@]}" download libyyjson0 libyyjson-dev)
$SUDO dpkg -i "$priv"/debs/*.deb
yyjson_ok || { echo "bootstrap: yyjson $YYJSON_VERSION did not install" >&2; exit 1; }
echo "bootstrap: yyjson $(dpkg-query -W -f='${Version}' libyyjson-dev) installed"
