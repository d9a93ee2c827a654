"""Pillow's fast octree quantizer alone, on a picture already in memory: the best wall time of
REPEAT runs (argument 2, default 3) in nanoseconds, for the whole-run script to set beside
picopak -8. Usage: pillow_octree.py PICTURE [REPEAT]"""
import sys
import time

from PIL import Image


def main():
    picture = Image.open(sys.argv[1])
    picture.load()
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    best = None
    for _ in range(repeat):
        start = time.perf_counter_ns()
        picture.quantize(256, method=Image.Quantize.FASTOCTREE)
        elapsed = time.perf_counter_ns() - start
        best = elapsed if best is None else min(best, elapsed)
    print(best)


main()
