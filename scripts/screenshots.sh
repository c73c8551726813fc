#!/usr/bin/env bash
# Draws every window of the Manager over a demo store into PNG files in DIR, for people to look
# at, and, where Chromium is installed, the pages of the user guide (guide-N.png).
# Usage: scripts/screenshots.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
out=$(realpath -m "$1")
cd "$(dirname "$0")/.."
[ -x build/tools/gallery/mstgallery ] && [ -x build/tests/monitor/tst_monitor ] || scripts/build.sh --tests >/dev/null
QT_QPA_PLATFORM=offscreen build/tools/gallery/mstgallery "$out"
# The tray icon as a real tray host on a virtual screen shows it, in each state.
MSTOWLY_TRAY_SHOTS="$out" QT_QPA_PLATFORM=offscreen build/tests/monitor/tst_monitor iconShowsInARealTray >/dev/null

# The user guide as Chromium prints it, one picture per page: guide-1.png, guide-2.png, ...
rm -f "$out"/guide-*.png
if ! command -v chromium >/dev/null 2>&1; then
    echo "chromium is not installed: the user guide is not rendered" >&2
elif ! command -v pdftoppm >/dev/null 2>&1; then
    echo "pdftoppm (poppler-utils) is not installed: the user guide is not rendered" >&2
else
    pages=$(mktemp -d)
    trap 'rm -rf "$pages"' EXIT
    chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --no-pdf-header-footer \
        --user-data-dir="$pages/profile" --print-to-pdf="$pages/guide.pdf" \
        "file://$PWD/docs/guide/mstowly3.html" >/dev/null 2>&1 ||
        { echo "chromium could not print docs/guide/mstowly3.html" >&2; exit 1; }
    pdftoppm -png -r 80 "$pages/guide.pdf" "$pages/page"
    # pdftoppm pads the page numbers to the width of the last one; the pictures go without.
    for page in "$pages"/page-*.png; do
        number=${page##*-}
        number=${number%.png}
        mv "$page" "$out/guide-$((10#$number)).png"
    done
fi
ls "$out"/*.png
