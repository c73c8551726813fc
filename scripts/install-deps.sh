#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test. Safe to run again:
# packages already present are left alone. Needs root (or sudo).
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build pkg-config
    # Debian's hardening flags (dpkg-buildflags) and the manual pages' source form
    dpkg-dev scdoc
    qt6-base-dev qt6-translations-l10n libsqlite3-dev unixodbc-dev libarchive-dev libcurl4-openssl-dev
    # tests: independent readers and helpers
    sqlite3 python3 util-linux
    # tests between accounts: useradd, groupadd (passwd) and setpriv (util-linux)
    passwd
    # real peers: ODBC drivers (SQL Server, PostgreSQL) and a PostgreSQL server for throwaway clusters
    tdsodbc odbc-postgresql postgresql
    # the archiver: deflate and the ZIP encryptions
    zlib1g-dev libssl-dev
    # independent ZIP readers, and the peers the ZIP benchmark compares with
    p7zip-full unzip zip libarchive-tools time pigz
    # real FTP and SMTP servers on loopback, and the test CA of the TLS mail tests
    python3-pyftpdlib python3-aiosmtpd openssl
    # 1C:Enterprise 8 wants a display even in batch mode: the Agent gives it a virtual one
    xvfb xauth
    # a real XEmbed tray host for the tray icon's test, and a session bus for its notifications
    trayer dbus-daemon
    # the zone files the schedule's tests switch between
    tzdata
    # systemd's rating of the service's unit (systemd-analyze security)
    systemd
    # the metrics file read by a real node_exporter and checked by promtool
    prometheus prometheus-node-exporter
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}"
