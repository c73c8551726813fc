#!/usr/bin/env bash
# Builds the Debian package build/marvoss-stowly-3_<version>_<arch>.deb and checks it with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
(cd build && cpack -G DEB)
deb=$(ls -t build/marvoss-stowly-3_*.deb | head -1)
echo "$deb"
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb"
fi
