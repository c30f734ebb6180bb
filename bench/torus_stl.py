#!/usr/bin/env python3
"""Writes a smooth closed torus as a binary STL: AROUND x AROUND/2 quads, two
triangles each (AROUND 1000: 1M triangles), major radius 100 mm, minor 30 mm,
the same torus as bench/part_output_bench.cpp builds in memory.

Usage: torus_stl.py AROUND OUT.stl
"""
import math
import struct
import sys


def main():
    around = int(sys.argv[1])
    across = around // 2
    out_path = sys.argv[2]
    major, minor = 100.0, 30.0

    cos_u = [math.cos(2 * math.pi * i / around) for i in range(around)]
    sin_u = [math.sin(2 * math.pi * i / around) for i in range(around)]
    cos_v = [math.cos(2 * math.pi * j / across) for j in range(across)]
    sin_v = [math.sin(2 * math.pi * j / across) for j in range(across)]

    def vertex(i, j):
        i %= around
        j %= across
        ring = major + minor * cos_v[j]
        return (ring * cos_u[i], ring * sin_u[i], minor * sin_v[j])

    def normal(a, b, c):
        ux, uy, uz = b[0] - a[0], b[1] - a[1], b[2] - a[2]
        vx, vy, vz = c[0] - a[0], c[1] - a[1], c[2] - a[2]
        nx, ny, nz = uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx
        length = math.sqrt(nx * nx + ny * ny + nz * nz) or 1.0
        return (nx / length, ny / length, nz / length)

    record = struct.Struct("<12fH")
    count = 2 * around * across
    with open(out_path, "wb") as out:
        out.write(b"torus for the vedo-slv benchmarks".ljust(80, b" "))
        out.write(struct.pack("<I", count))
        row = bytearray(record.size * 2 * across)
        for i in range(around):
            offset = 0
            for j in range(across):
                a, b = vertex(i, j), vertex(i, j + 1)
                c, d = vertex(i + 1, j), vertex(i + 1, j + 1)
                for t in ((a, c, d), (a, d, b)):
                    record.pack_into(row, offset, *normal(*t), *t[0], *t[1], *t[2], 0)
                    offset += record.size
            out.write(row)


if __name__ == "__main__":
    main()
