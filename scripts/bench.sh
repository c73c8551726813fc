#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figures.
#   scripts/bench.sh [IDLE_SECONDS] [ZIP_SCALE]
# IDLE_SECONDS: length of the idle Agent measurement (60); ZIP_SCALE: size factor of the ZIP corpus (1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --tests
build/bench/agent_bench "${1:-60}"
build/bench/manager_bench
build/bench/pbkdf2_bench
bench/zip_bench.sh build "${2:-1}"
