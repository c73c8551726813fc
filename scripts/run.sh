#!/usr/bin/env bash
# From a fresh clone: installs the dependencies, builds, lays the store down (when there is none)
# and runs the Agent in the foreground (Ctrl+C or SIGTERM stops it in order).
# The data folder is $MSTOWLY_DATA_DIR; as root the machine-wide /var/lib/marvoss-stowly-3/,
# otherwise ~/.local/share/marvoss-stowly-3/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -z "${MSTOWLY_DATA_DIR:-}" ] && [ "$(id -u)" -ne 0 ]; then
    export MSTOWLY_DATA_DIR="$HOME/.local/share/marvoss-stowly-3"
fi
build/setup/mstinitdb || [ $? -eq 1 ]   # 1: the store is there already
exec build/agent/mstagent
