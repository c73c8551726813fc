#!/usr/bin/env bash
# From a fresh clone: installs the dependencies, builds, lays the store down (when there is none)
# and runs the Agent in the foreground (Ctrl+C or SIGTERM stops it in order).
# The programs use $MSTOWLY_DATA_DIR, else the machine-wide /var/lib/marvoss-stowly-3/. As root this
# script first creates the system group mstowly, whose members are the system's users: the data
# folder made by root goes to it. Run by another user, it points MSTOWLY_DATA_DIR (when unset) to
# ~/.local/share/marvoss-stowly-3/, a folder of that user alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ "$(id -u)" -eq 0 ]; then
    getent group mstowly >/dev/null || groupadd --system mstowly
elif [ -z "${MSTOWLY_DATA_DIR:-}" ]; then
    export MSTOWLY_DATA_DIR="$HOME/.local/share/marvoss-stowly-3"
fi
build/setup/mstinitdb || [ $? -eq 1 ]   # 1: the store is there already
exec build/agent/mstagent
