#!/usr/bin/env python3
# The data kinds of bench/create_kinds_bench.sh, the same on every run of
# one machine: "mixed", pieces of 256 KiB to 2 MiB taken in turn at random
# from the text and from the machine's programs and libraries (read in
# name order); "repeats", the same, where half the pieces are one 64 KiB
# stretch of the piece repeated 4 to 32 times (the data a block sort that
# compares long equal stretches byte by byte is slowest on).
#
#   make_kinds.py KIND BYTES TEXT-FILE OUTPUT
import os
import random
import sys

kind, size, text_file, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
with open(text_file, "rb") as f:
    text = f.read()


def programs():
    while True:
        for d in ("/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib"):
            if not os.path.isdir(d):
                continue
            for name in sorted(os.listdir(d)):
                p = os.path.join(d, name)
                if os.path.isfile(p) and not os.path.islink(p):
                    with open(p, "rb") as f:
                        yield f.read()


rnd = random.Random(1)
source = programs()
pending = b""
at = 0
buf = bytearray()
while len(buf) < size:
    n = rnd.randint(256 * 1024, 2 * 1024 * 1024)
    if rnd.random() < 0.5:
        piece = text[at:at + n]
        at = (at + n) % max(1, len(text) - n)
    else:
        while len(pending) < n:
            pending += next(source)
        piece, pending = pending[:n], pending[n:]
    if kind == "repeats" and rnd.random() < 0.5:
        piece = piece[:65536] * rnd.randint(4, 32)
    buf += piece
with open(out, "wb") as f:
    f.write(bytes(buf[:size]))
