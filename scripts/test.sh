#!/bin/bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZAQOEM_TESTS=ON -DZAQOEM_BENCH=ON >/dev/null
cmake --build build-test
cd build-test
ctest -j"$(nproc)" --output-on-failure
