#!/bin/bash
# Installs the build to a temporary prefix, moves the tree elsewhere, and
# builds and runs a C consumer against it with pkg-config and with
# find_package(zaqoem).
set -u
BUILD="$1"
CONSUMER="$2"
SANITIZE="${3:-}"
flags=""
[ -z "$SANITIZE" ] || flags="-fsanitize=$SANITIZE"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
export ZAQ_VIRTUAL=state=none

cmake --install "$BUILD" --prefix "$work/first" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
# Where the install went is not where it is used.
mv "$work/first" "$work/moved"
prefix="$work/moved"
pc="$(find "$prefix" -name zaqoem.pc)"
[ -n "$pc" ] || { echo "FAIL: no zaqoem.pc installed"; exit 1; }
grep -q "$work" "$pc" && fail "zaqoem.pc names the install path: $(cat "$pc")"
grep -q "/usr/local" "$pc" && fail "zaqoem.pc names /usr/local: $(cat "$pc")"
libdir="$(dirname "$(dirname "$pc")")"

export PKG_CONFIG_PATH="$(dirname "$pc")"
[ "$(pkg-config --variable=includedir zaqoem)" -ef "$prefix/include" ] ||
  fail "pkg-config includedir $(pkg-config --variable=includedir zaqoem), want $prefix/include"
# shellcheck disable=SC2046,SC2086
if cc -std=c99 -Wall -Werror $flags -o "$work/consumer-pc" "$CONSUMER/consumer.c" $(pkg-config --cflags --libs zaqoem); then
  LD_LIBRARY_PATH="$libdir" "$work/consumer-pc" || fail "the pkg-config consumer failed"
else
  fail "the pkg-config consumer did not build"
fi

if cmake -S "$CONSUMER" -B "$work/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$flags" \
  >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/consumer-build" >>"$work/cmake.log" 2>&1; then
  "$work/consumer-build/consumer" || fail "the find_package consumer failed"
else
  cat "$work/cmake.log"
  fail "the find_package consumer did not build"
fi
[ "$failures" -eq 0 ] && echo "installed zaqoem builds and runs from a moved prefix"
exit "$failures"
