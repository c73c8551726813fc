#!/usr/bin/env bash
# Draws every window of the Manager over a demo store into PNG files in DIR, for people to look
# at. Usage: scripts/screenshots.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
out=$(realpath -m "$1")
cd "$(dirname "$0")/.."
[ -x build/tools/gallery/mstgallery ] && [ -x build/tests/monitor/tst_monitor ] || scripts/build.sh --tests >/dev/null
QT_QPA_PLATFORM=offscreen build/tools/gallery/mstgallery "$out"
# The tray icon as a real tray host on a virtual screen shows it, in each state.
MSTOWLY_TRAY_SHOTS="$out" QT_QPA_PLATFORM=offscreen build/tests/monitor/tst_monitor iconShowsInARealTray >/dev/null
ls "$out"/*.png
