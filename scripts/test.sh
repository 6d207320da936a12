#!/bin/bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# GStreamer's development files and tools: the plugin's pipeline tests
# (the bad plugins' caption elements, gst-device-monitor-1.0 of the base apps).
scripts/deps.sh libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base \
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-base-apps
# mypy checks the Python bindings' type hints.
scripts/deps.sh python3-mypy
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZAQOEM_TESTS=ON -DZAQOEM_BENCH=ON -DZAQOEM_GST=ON >/dev/null
cmake --build build-test
cd build-test
ctest -j"$(nproc)" --output-on-failure
