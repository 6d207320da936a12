#!/bin/bash
# Installs the build to a temporary prefix (and the Python package with pip
# beside it), moves the tree elsewhere, runs the installed tools, the
# GStreamer plugin and the Python package from there with no library path
# set, and builds and runs a C consumer against it with pkg-config and with
# find_package(zaqoem).
# Usage: install_test.sh BUILD CONSUMER_DIR [SANITIZE] [PYTHON SOURCE_DIR]
set -u
BUILD="$1"
CONSUMER="$2"
SANITIZE="${3:-}"
PYTHON="${4:-}"
SOURCE="${5:-}"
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
# pip puts the package under the prefix's lib/pythonX.Y (Debian's python:
# local/lib/pythonX.Y); it finds the library of that prefix.
if [ -n "$PYTHON" ]; then
  mkdir -p "$work/checkout/include"
  cp -r "$SOURCE/python" "$work/checkout/python"
  cp -r "$SOURCE/include/zaqoem" "$work/checkout/include/zaqoem"
  rm -rf "$work/checkout/python/build" "$work/checkout/python/"*.egg-info
  "$PYTHON" -m pip install --quiet --no-index --no-build-isolation --no-deps --prefix "$work/first" \
    "$work/checkout/python" >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
fi
# Where the install went is not where it is used.
mv "$work/first" "$work/moved"
prefix="$work/moved"
pc="$(find "$prefix" -name zaqoem.pc)"
[ -n "$pc" ] || { echo "FAIL: no zaqoem.pc installed"; exit 1; }
grep -q "$work" "$pc" && fail "zaqoem.pc names the install path: $(cat "$pc")"
grep -q "/usr/local" "$pc" && fail "zaqoem.pc names /usr/local: $(cat "$pc")"
libdir="$(dirname "$(dirname "$pc")")"

# The installed programs and the plugin find the library beside them.
env -u LD_LIBRARY_PATH "$prefix/bin/kxctl" version >"$work/kxctl.log" 2>&1 ||
  fail "installed kxctl version: $(cat "$work/kxctl.log")"
ZAQ_VIRTUAL=state=none,clock=fast env -u LD_LIBRARY_PATH "$prefix/bin/kx-compliance" >"$work/compliance.log" 2>&1 ||
  fail "installed kx-compliance: $(tail -5 "$work/compliance.log")"
for file in share/man/man1/kxctl.1 share/man/man1/kx-compliance.1 share/bash-completion/completions/kxctl; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
bash -c "source '$prefix/share/bash-completion/completions/kxctl'; PATH='$prefix/bin':\$PATH;
  COMP_WORDS=(kxctl fi); COMP_CWORD=1; _kxctl; [[ \" \${COMPREPLY[*]} \" == *' fifo '* ]]" ||
  fail "bash completion does not complete kxctl fi to fifo"
plugin="$(find "$prefix" -name libgstzaqoem.so)"
# A sanitized plugin loads only after the sanitizer's runtime: not here.
if [ -n "$plugin" ] && [ -z "$SANITIZE" ] && command -v gst-inspect-1.0 >/dev/null; then
  # Only the plugin path (and a registry of its own, so no other registry
  # remembers anything of this prefix).
  env -i PATH="$PATH" GST_PLUGIN_PATH="$(dirname "$plugin")" GST_REGISTRY="$work/registry.bin" \
    gst-inspect-1.0 zaqsink >"$work/inspect.log" 2>&1 || fail "gst-inspect-1.0 zaqsink: $(cat "$work/inspect.log")"
  grep -q "License *MIT" "$work/inspect.log" || fail "the plugin reports no MIT licence: $(grep -i license "$work/inspect.log")"
fi
if [ -n "$PYTHON" ]; then
  site="$(dirname "$(find "$prefix" -name __init__.py -path "*/zaqoem/__init__.py")")"
  (cd "$work" && env -u LD_LIBRARY_PATH -u ZAQOEM_LIBRARY PYTHONPATH="$(dirname "$site")" "$PYTHON" - "$libdir" <<'PY'
import sys
from pathlib import Path

import zaqoem

assert Path(zaqoem.library_path()).resolve().parent == Path(sys.argv[1]).resolve(), zaqoem.library_path()
with zaqoem.Board() as board:
    print(board.status())
PY
  ) >"$work/python.log" 2>&1 || fail "the installed Python package: $(cat "$work/python.log")"
fi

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
