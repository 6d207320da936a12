#!/bin/bash
# Builds the library and kxctl, then runs the main job: kxctl info against
# the virtual board.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAQOEM_TESTS=OFF >/dev/null
cmake --build build
./build/kxctl info "$@"
