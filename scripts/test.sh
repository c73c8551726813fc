#!/usr/bin/env bash
# From a fresh clone: installs the dependencies, builds the programs and the test suite with the
# address and undefined-behaviour sanitizers into build-test/, and runs the whole suite there. A
# sanitizer finding ends its program with an error, so the test that ran it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSTOWLY_WERROR=ON \
    -DMSTOWLY_BUILD_TESTS=ON -DMSTOWLY_SANITIZE=ON
cmake --build build-test
# Leaks are not looked for: Qt, fontconfig and the abandoned blocking calls of a run keep memory
# to the end of the process by design, and a report of those would hide the faults that matter.
export ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One test program at a time. Each has its own temporary folder, so `ctest -j2` also passes and
# takes half the time; run one at a time here, several tests wait on real processes and clocks,
# and two cores shared with a parallel neighbour make their waits the least predictable.
ctest --test-dir build-test --output-on-failure
