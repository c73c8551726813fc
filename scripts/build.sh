#!/usr/bin/env bash
# Configures and builds the programs into build/ (warnings are errors), and nothing else, so that a
# first run waits minutes; with --tests, the test suite, the benchmarks and the window gallery too
# (scripts/screenshots.sh draws the tray icon through a test). The test command builds its own
# checked copy.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
[ "${1:-}" = --tests ] && tests=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSTOWLY_WERROR=ON -DMSTOWLY_BUILD_TESTS=$tests \
    -DMSTOWLY_BUILD_TOOLS=$tests
cmake --build build
