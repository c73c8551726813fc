#!/usr/bin/env bash
# Builds the Debian package build/marvoss-stowly-3_<version>_<arch>.deb and checks it with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
(cd build && cpack -G DEB)
deb=$(ls -t build/marvoss-stowly-3_*.deb | head -1)
echo "$deb"
# lintian checks the package; it is needed only here, so it is installed only here.
if ! command -v lintian >/dev/null; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq lintian
fi
lintian --fail-on error "$deb"
