#!/usr/bin/env bash
# Builds the Debian package build/marvoss-stowly-3_<version>_<arch>.deb, checks it with lintian
# (errors and warnings fail it) and checks every program in it with hardening-check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
(cd build && cpack -G DEB)
deb=$(ls -t build/marvoss-stowly-3_*.deb | head -1)
echo "$deb"
# lintian and hardening-check (devscripts) are needed only here, so they are installed only here.
if ! command -v lintian >/dev/null || ! command -v hardening-check >/dev/null; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq lintian devscripts
fi
lintian --fail-on error,warning "$deb"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
# Every program is built with the same flags. The check of fortified calls can only see calls whose
# buffer sizes the compiler knew; a program without any such call (all of them but the Agent, whose
# C parts have them) shows only unprotected ones, which says nothing about the flag. So that check
# is made on the Agent, and every other check on every program. The control flow mark (IBT, SHSTK)
# cannot be had on Debian 12, whatever the flags: its C library's start files (crti.o, Scrt1.o)
# carry none, and the linker keeps the mark only when every piece has it.
hardening-check --color --nocfprotection "$unpacked"/usr/bin/mstagent
hardening-check --color --nocfprotection --nofortify "$unpacked"/usr/bin/*
