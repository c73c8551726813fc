#!/usr/bin/env bash
# From a fresh clone: installs the dependencies, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# One test program at a time. Each has its own temporary folder, so `ctest -j2` also passes and
# takes half the time; run one at a time here, several tests wait on real processes and clocks,
# and two cores shared with a parallel neighbour make their waits the least predictable.
ctest --test-dir build --output-on-failure
