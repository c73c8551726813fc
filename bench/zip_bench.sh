#!/usr/bin/env bash
# ZIP benchmark: the Agent's archiver beside the archivers a user has, on a generated corpus and on
# one large file, at the normal deflate level: bsdtar, Info-ZIP zip -6, 7-Zip with two threads, and
# the two-core deflate ceiling, tar | pigz -6 -p 2. Prints seconds, MiB/s, peak memory, the size
# against bsdtar's and the ratios the archiver is held to; then checks every archive of ours with
# 7z, unzip, Python's zipfile and bsdtar, and compares each entry with its source.
# Usage: zip_bench.sh BUILD_DIR [SCALE]   (SCALE 1: about 420 MiB; 2.5: about 1 GiB)
set -euo pipefail
build=$(cd "$1" && pwd)
scale=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
password='bench-Pass-1'
mkdir -p "$work/corpus" "$work/single"
python3 "$here/make_corpus.py" "$work/corpus" "$scale"
# The large file alone, as big as the corpus: a 1C:Enterprise file infobase is one such file.
corpus_bytes=$(du -sb "$work/corpus" | cut -f1)
python3 - "$work/corpus" "$work/single/database.img" "$corpus_bytes" <<'PY'
import os, sys
src, dst, want = sys.argv[1], sys.argv[2], int(sys.argv[3])
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(src) for f in fs if os.path.getsize(os.path.join(d, f)) > 1 << 20)
with open(dst, 'wb') as out:
    written = 0
    while written < want:
        for name in files:
            data = open(name, 'rb').read()
            out.write(data)
            written += len(data)
            if written >= want:
                break
PY

# run NAME OUTPUT COMMAND...: appends "NAME seconds peakKiB outputBytes"
run() {
    local name=$1 output=$2; shift 2
    rm -f "$output"
    sync
    /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>"$work/err" || true
    if [ ! -s "$output" ]; then echo "$name failed: $(tail -2 "$work/err")" >&2; return; fi
    echo "$name $(tail -1 "$work/time") $(stat -c %s "$output")" >> "$work/results-$set"
}

# check NAME ARCHIVE SOURCE [PASSWORD]: every independent reader tests an archive of ours.
check() {
    local name=$1 archive=$2 source=$3 pass=${4:-}
    local verdict="ok"
    7z t -p"$pass" "$archive" >/dev/null 2>&1 || verdict="7z FAILED"
    bsdtar --passphrase "${pass:-x}" -tf "$archive" >/dev/null 2>&1 || verdict="bsdtar FAILED"
    if [ -z "$pass" ]; then
        unzip -tqq "$archive" >/dev/null 2>&1 || verdict="unzip FAILED"
        python3 - "$archive" "$source" <<'PY' || verdict="zipfile FAILED"
import hashlib, os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for info in z.infolist():
    with z.open(info) as entry, open(os.path.join(sys.argv[2], info.filename), 'rb') as source:
        while True:
            a, b = entry.read(1 << 20), source.read(1 << 20)
            assert a == b, info.filename
            if not a:
                break
PY
    else
        7z x -p"$pass" -so "$archive" >/dev/null 2>&1 || verdict="7z extraction FAILED"
    fi
    echo "  $name: $verdict"
}

for set in corpus single; do
    src="$work/$set"
    : > "$work/results-$set"
    run "mstzip" "$work/m.zip" "$build/bench/mstzip" "$work/m.zip" "$src" 2
    run "mstzip+verify" "$work/v.zip" env MSTZIP_VERIFY=1 "$build/bench/mstzip" "$work/v.zip" "$src" 2
    run "mstzip+AES256" "$work/a.zip" "$build/bench/mstzip" "$work/a.zip" "$src" 2 aes256 "$password"
    run "AES256+verify" "$work/av.zip" env MSTZIP_VERIFY=1 "$build/bench/mstzip" "$work/av.zip" "$src" 2 aes256 "$password"
    run "bsdtar" "$work/b.zip" sh -c "cd '$src' && exec bsdtar --format zip --options zip:compression-level=6 -cf '$work/b.zip' ."
    run "zip-6" "$work/z.zip" sh -c "cd '$src' && exec zip -q -r -6 '$work/z.zip' ."
    run "7z-mmt2" "$work/s.zip" sh -c "cd '$src' && exec 7z a -tzip -mx=5 -mmt=2 -bd '$work/s.zip' ."
    run "pigz-ceiling" "$work/p.tgz" sh -c "cd '$src' && tar -cf - . | pigz -6 -p 2 > '$work/p.tgz'"
    echo
    echo "== $set: $(find "$src" -type f | wc -l) files, $(du -sm "$src" | cut -f1) MiB"
    python3 - "$work/results-$set" "$(du -sb "$src" | cut -f1)" <<'PY'
import sys
rows = {r[0]: (float(r[1]), int(r[2]), int(r[3])) for r in (l.split() for l in open(sys.argv[1]) if l.strip())}
mib = int(sys.argv[2]) / 1048576
print(f"{'archiver':15} {'seconds':>8} {'MiB/s':>8} {'peak MiB':>9} {'size/bsdtar':>12}")
bsdtar = rows.get('bsdtar', (0, 0, 0))[2]
for name, (secs, kib, size) in rows.items():
    print(f"{name:15} {secs:8.2f} {mib / max(secs, 1e-9):8.1f} {kib / 1024:9.1f} {size / bsdtar if bsdtar else 0:12.4f}")
own = rows['mstzip'][0]
peers = [rows[p][0] for p in ('bsdtar', 'zip-6', '7z-mmt2') if p in rows]
print(f"time / pigz ceiling:         {own / rows['pigz-ceiling'][0]:.2f}   (target <= 1.15)")
print(f"fastest peer / time:         {min(peers) / own:.2f}   (target >= 1.8)")
print(f"size / bsdtar's:             {rows['mstzip'][2] / bsdtar:.4f} (target within 1 %)")
print(f"peak memory:                 {rows['mstzip'][1] / 1024:.1f} MiB (target <= 64)")
print(f"AES-256 time / plain time:   {rows['mstzip+AES256'][0] / own:.2f}   (target <= 1.15)")
print(f"verification adds:           {(rows['mstzip+verify'][0] / own - 1) * 100:.1f} % (target <= 15 %)")
aes = rows['mstzip+AES256'][0]
print(f"verification adds to AES-256: {(rows['AES256+verify'][0] / aes - 1) * 100:.1f} %")
PY
    echo "independent readers:"
    check "mstzip" "$work/m.zip" "$src"
    check "mstzip+AES256" "$work/a.zip" "$src" "$password"
done
