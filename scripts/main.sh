#!/bin/bash
# Builds the library and kxctl, then runs the main job: a test pattern played
# on jack 0 of the virtual board and recorded on jack 1 through the loopback
# cable for four seconds, with the live status line (frames, drops, buffer
# level, timecode). Extra arguments go to kxctl fifo loop (--mode, --seconds,
# --record FILE, --json).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAQOEM_TESTS=OFF >/dev/null
cmake --build build
./build/kxctl fifo loop --seconds 4 "$@"
