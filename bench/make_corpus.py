#!/usr/bin/env python3
"""Generates the ZIP benchmark's corpus from a fixed seed: compressible text, incompressible
data, 20,000 small files and one large file. Usage: make_corpus.py FOLDER [SCALE]
(SCALE multiplies the sizes; 1 gives about 420 MiB)."""
import os
import random
import sys

folder = sys.argv[1]
scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
rng = random.Random(20261215)
MiB = 1 << 20
words = [''.join(rng.choice('абвгдежзиклмнопрстуфхцчшыэюяabcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10)))
         for _ in range(5000)]


def text(size):
    out, total = [], 0
    while total < size:
        line = ' '.join(rng.choice(words) for _ in range(12)) + '\n'
        out.append(line)
        total += len(line.encode())
    return ''.join(out).encode()[:size]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


chunk = text(4 * MiB)
for i in range(max(1, int(25 * scale))):
    write(os.path.join(folder, 'text', f'log{i:03}.txt'), chunk[i % 7:] + chunk[:i % 7])
for i in range(max(1, int(10 * scale))):
    write(os.path.join(folder, 'random', f'blob{i:03}.bin'), rng.randbytes(10 * MiB))
for i in range(20000):
    size = rng.randint(200, 4000)
    data = chunk[rng.randint(0, len(chunk) - size):][:size] if i % 2 else rng.randbytes(size)
    write(os.path.join(folder, 'small', f'{i // 1000:02}', f'f{i:05}.dat'), data)
large = os.path.join(folder, 'large', 'database.img')
os.makedirs(os.path.dirname(large), exist_ok=True)
with open(large, 'wb') as f:
    for i in range(max(1, int(16 * scale))):
        f.write(chunk[:8 * MiB // 2] + rng.randbytes(8 * MiB // 2) if i % 2 else chunk + chunk)
