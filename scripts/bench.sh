#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figures. Arguments go to agent_bench
# (the idle measurement's length in seconds, 60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build/bench/agent_bench "$@"
