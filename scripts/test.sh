#!/usr/bin/env bash
# From a fresh clone: installs the dependencies, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# One test program at a time: the Agent's tests share the system's temporary folder and clean up
# the Agent's files in it.
ctest --test-dir build --output-on-failure
