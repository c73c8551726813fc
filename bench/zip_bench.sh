#!/usr/bin/env bash
# ZIP benchmark: the Agent's archiver against bsdtar (the same library), Info-ZIP zip and 7-Zip at
# normal deflate level, plain and with AES-256, on a generated corpus. Prints MiB/s, peak memory
# and the ratio to the fastest peer. Usage: zip_bench.sh BUILD_DIR [SCALE]
set -euo pipefail
build=$(cd "$1" && pwd)
scale=${2:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
python3 "$(dirname "$0")/make_corpus.py" "$corpus" "$scale"
bytes=$(du -sb "$corpus" | cut -f1)
files=$(find "$corpus" -type f | wc -l)
printf 'corpus: %d files, %.1f MiB\n' "$files" "$(echo "$bytes / 1048576" | bc -l)"
password='bench-Pass-1'

# run NAME COMMAND...: prints "NAME seconds peakKiB archiveBytes"
run() {
    local name=$1; shift
    rm -f "$work/out.zip"
    sync
    /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>"$work/err" || true
    local stats
    stats=$(tail -1 "$work/time")
    if [ ! -s "$work/out.zip" ]; then echo "$name failed: $(tail -2 "$work/err")" >&2; return; fi
    echo "$name $stats $(stat -c %s "$work/out.zip")"
}

results=$work/results
: > "$results"
{
    run "mstzip" "$build/bench/mstzip" "$work/out.zip" "$corpus" 2
    run "bsdtar" sh -c "cd '$corpus' && exec bsdtar --format zip --options zip:compression-level=6 -cf '$work/out.zip' ."
    run "zip" sh -c "cd '$corpus' && exec zip -q -r -6 '$work/out.zip' ."
    run "7z" sh -c "cd '$corpus' && exec 7z a -tzip -mx=5 -bd '$work/out.zip' . "
    run "mstzip+AES256" "$build/bench/mstzip" "$work/out.zip" "$corpus" 2 aes256 "$password"
    run "bsdtar+AES256" sh -c "cd '$corpus' && exec bsdtar --format zip --options zip:compression-level=6,zip:encryption=aes256 --passphrase '$password' -cf '$work/out.zip' ."
    run "7z+AES256" sh -c "cd '$corpus' && exec 7z a -tzip -mx=5 -mem=AES256 -p'$password' -bd '$work/out.zip' ."
} >> "$results"

python3 - "$results" "$bytes" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
size = int(sys.argv[2]) / 1048576
def peers(aes):
    return [r for r in rows if ('AES' in r[0]) == aes and not r[0].startswith('mstzip')]
print(f"{'archiver':16} {'seconds':>8} {'MiB/s':>8} {'peak MiB':>9} {'ratio':>7} {'vs fastest peer':>16}")
for r in rows:
    name, secs, kib, out = r[0], float(r[1]), int(r[2]), int(r[3])
    fastest = min(float(p[1]) for p in peers('AES' in name)) if peers('AES' in name) else secs
    print(f"{name:16} {secs:8.2f} {size / secs:8.1f} {kib / 1024:9.1f} {out / 1048576 / size:7.3f} {fastest / secs:16.2f}")
PY
