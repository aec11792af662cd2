#!/usr/bin/env bash
# The installed package as its users meet it, one step per CTest test:
#   install BUILD PREFIX LIBDIR       cmake --install into a fresh prefix, then move
#                                     the prefix, so nothing may depend on where it
#                                     was installed
#   pkg-config PREFIX LIBDIR WORK     the README's host example through pkg-config
#   find-package PREFIX LIBDIR WORK   the same through find_package
#   tvadb PREFIX BINDIR LIBDIR WORK   the installed tvadb, run from elsewhere, and
#                                     with the library opened by its plain .so name
#   http PREFIX LIBDIR WORK SOURCE    the HTTP transport library: its links, and the
#                                     C program SOURCE built against it through
#                                     pkg-config and through find_package's "http"
#                                     component
# CC and CFLAGS (for example the sanitizer flags of the build) come from the
# environment; EXAMPLES is the directory of the example sources.
set -euo pipefail

SONAME=libtavrin-moravel-alldebrid-client.so.1

fail() {
  echo "check_install: $*" >&2
  exit 1
}

# The example's stub transport answers success, so validate succeeds.
check_host_output() {
  local out=$1
  [[ "$out" =~ ^validated:\ \{\"ClientId\":\"moravel\",\"RuntimeType\":\"ALLDEBRID\",\"ID\":\"[0-9a-f-]{36}\"\}$ ]] ||
    fail "unexpected output of the host example: $out"
}

step=$1
shift
case "$step" in
install)
  build=$1 prefix=$2 libdir=$3
  rm -rf "$prefix" "$prefix.staged"
  cmake --install "$build" --prefix "$prefix.staged" >/dev/null
  mv "$prefix.staged" "$prefix"
  lib=$prefix/$libdir
  [ "$(readlink "$lib/libtavrin-moravel-alldebrid-client.so")" = libtavrin-moravel-alldebrid-client.so.1 ] ||
    fail "$lib/libtavrin-moravel-alldebrid-client.so is not a link to libtavrin-moravel-alldebrid-client.so.1"
  [ "$(readlink "$lib/libtavrin-moravel-alldebrid-client.so.1")" = libtavrin-moravel-alldebrid-client.so.1.0.0 ] ||
    fail "$lib/libtavrin-moravel-alldebrid-client.so.1 is not a link to libtavrin-moravel-alldebrid-client.so.1.0.0"
  [ -f "$lib/libtavrin-moravel-alldebrid-client.so.1.0.0" ] && [ ! -L "$lib/libtavrin-moravel-alldebrid-client.so.1.0.0" ] ||
    fail "$lib/libtavrin-moravel-alldebrid-client.so.1.0.0 is not a file"
  ;;

pkg-config)
  prefix=$1 libdir=$2 work=$3
  mkdir -p "$work"
  export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
  for v in includedir:include libdir:$libdir; do
    got=$(pkg-config --variable="${v%%:*}" tavrin-moravel-alldebrid-client)
    [ "$(realpath -m "$got")" = "$(realpath -m "$prefix/${v#*:}")" ] ||
      fail "pkg-config's ${v%%:*} is $got, not $prefix/${v#*:}"
  done
  # shellcheck disable=SC2046,SC2086
  "$CC" ${CFLAGS-} "$EXAMPLES/host.c" $(pkg-config --cflags --libs tavrin-moravel-alldebrid-client) \
    -o "$work/host"
  out=$(LD_LIBRARY_PATH=$prefix/$libdir "$work/host")
  check_host_output "$out"
  ;;

find-package)
  prefix=$1 libdir=$2 work=$3
  rm -rf "$work"
  cmake -S "$EXAMPLES" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$CC" \
    -DCMAKE_C_FLAGS="${CFLAGS-}" >/dev/null
  cmake --build "$work" >/dev/null
  # The imported target brings no dependency of the library with it.
  if grep -n -E 'yyjson|Threads|LINK_ONLY' "$prefix/$libdir/cmake/tavrin-moravel-alldebrid-client/"*-targets*.cmake; then
    fail "the installed CMake package names a dependency of the library"
  fi
  # No LD_LIBRARY_PATH: CMake's build rpath points at the prefix's libdir.
  out=$(env -u LD_LIBRARY_PATH "$work/host")
  check_host_output "$out"
  ;;

tvadb)
  prefix=$1 bindir=$2 libdir=$3 work=$4
  rm -rf "$work"
  mkdir -p "$work/home"
  # From another directory, with no library path: the program must find the
  # prefix's library from where it is itself. The dynamic linker names the
  # file it loaded.
  set +e
  out=$(cd "$work" && env -u LD_LIBRARY_PATH HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
    LD_DEBUG=files "$prefix/$bindir/tvadb" list torrents 2>"$work/stderr")
  rc=$?
  set -e
  want='NAME                             SIZE  STATUS                    ID
Night.Harbor.S01.1080p.WEB    4.5 GiB  Ready                     m1001
Open.Sky.2021.2160p           9.1 GiB  Ready                     m1002
Public.Domain.Classics        2.2 GiB  Ready                     m1003
Still.Fetching.2024.1080p     4.0 GiB  Downloading 29%           m1004
Lost.Cause.1999             700.0 MiB  No peer after 30 minutes  m1005'
  if [ "$rc" -ne 0 ] || [ "$out" != "$want" ]; then
    grep -v 'file=\|^ *[0-9]*: *$' "$work/stderr" >&2 || true
    fail "installed tvadb list torrents: exit $rc, output:
$out"
  fi
  loaded=$(sed -n 's/^ *[0-9]*:[[:space:]]*file=\(.*libtavrin-moravel-alldebrid-client\.so[.0-9]*\) \[0\];  dynamically loaded by .*/\1/p' "$work/stderr")
  [ -n "$loaded" ] || fail "the dynamic linker did not report loading the library"
  [ "$(realpath "$loaded")" = "$(realpath "$prefix/$libdir/$SONAME")" ] ||
    fail "installed tvadb loaded $loaded, not the prefix's $prefix/$libdir/$SONAME"
  # A host that opens the development name gets the same library.
  out=$(cd "$work" && env -u LD_LIBRARY_PATH HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
    "$prefix/$bindir/tvadb" --library "$prefix/$libdir/libtavrin-moravel-alldebrid-client.so" list torrents) ||
    fail "installed tvadb with the library's plain .so name failed"
  [ "$out" = "$want" ] || fail "installed tvadb with the library's plain .so name printed:
$out"
  ;;

http)
  prefix=$1 libdir=$2 work=$3 source=$4
  lib=$prefix/$libdir
  name=libtavrin-moravel-alldebrid-client-http
  [ "$(readlink "$lib/$name.so")" = $name.so.1 ] || fail "$lib/$name.so is not a link to $name.so.1"
  [ "$(readlink "$lib/$name.so.1")" = $name.so.1.0.0 ] || fail "$lib/$name.so.1 is not a link to $name.so.1.0.0"
  [ -f "$prefix/include/tavrin-http.h" ] || fail "tavrin-http.h is not installed"
  rm -rf "$work"
  mkdir -p "$work"
  export PKG_CONFIG_PATH=$lib/pkgconfig
  # shellcheck disable=SC2046,SC2086
  "$CC" ${CFLAGS-} "$source" $(pkg-config --cflags --libs tavrin-moravel-alldebrid-client-http) \
    -o "$work/host-pkgconfig"
  LD_LIBRARY_PATH=$lib "$work/host-pkgconfig" || fail "the program built through pkg-config failed"
  mkdir -p "$work/src"
  cp "$source" "$work/src/host.c"
  cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(http_host C)
find_package(tavrin-moravel-alldebrid-client CONFIG REQUIRED COMPONENTS http)
add_executable(host host.c)
target_link_libraries(host PRIVATE tavrin-moravel-alldebrid-client::tavrin-moravel-alldebrid-client-http)
CMAKE
  cmake -S "$work/src" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$CC" \
    -DCMAKE_C_FLAGS="${CFLAGS-}" >/dev/null
  cmake --build "$work/build" >/dev/null
  env -u LD_LIBRARY_PATH "$work/build/host" || fail "the program built through find_package failed"
  # The imported target brings no dependency of the library with it.
  if grep -n -E 'CURL|curl|yyjson|Threads|LINK_ONLY' "$lib/cmake/tavrin-moravel-alldebrid-client/"*http-targets*.cmake; then
    fail "the installed CMake package names a dependency of the transport library"
  fi
  ;;

*)
  fail "unknown step $step"
  ;;
esac
