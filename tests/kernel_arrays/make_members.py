#!/usr/bin/env python3
"""Splits a volume image into the members of an array, laid out as the
standard arrangements define them: a span, a stripe, a mirror, and RAID 5 in
its four parity layouts (parity is the XOR of the row's data units).

make_members.py VOLUME OUT KIND [options]
  span  --sizes A,B,C           members of A, B and the rest sectors
  stripe --unit U --members N   [--lead L: L sectors of 0xEE before the data]
  mirror --members N
  raid5 --unit U --members N --layout ls|la|rs|ra
Members are written as OUT.0, OUT.1, ...; the volume is padded with zeros to
whole rows.
"""
import argparse

SECTOR = 512


def pad(data, multiple):
    rest = len(data) % multiple
    return data + bytes(multiple - rest) if rest else data


def write(out, members, lead):
    for i, m in enumerate(members):
        with open(f"{out}.{i}", "wb") as f:
            f.write(b"\xee" * (lead * SECTOR))
            f.write(m)


def stripe(data, unit, n):
    chunk = unit * SECTOR
    data = pad(data, chunk * n)
    members = [bytearray() for _ in range(n)]
    for k in range(len(data) // chunk):
        members[k % n] += data[k * chunk:(k + 1) * chunk]
    return members


def raid5(data, unit, n, layout):
    chunk = unit * SECTOR
    data = pad(data, chunk * (n - 1))
    rows = len(data) // (chunk * (n - 1))
    members = [bytearray() for _ in range(n)]
    for r in range(rows):
        # Parity goes backwards from the last member (left) or forwards from
        # the first (right); symmetric layouts start the data just after it.
        parity = (n - 1 - r % n) if layout in ("ls", "la") else r % n
        units = [None] * n
        for j in range(n - 1):
            d = data[(r * (n - 1) + j) * chunk:(r * (n - 1) + j + 1) * chunk]
            if layout in ("ls", "rs"):
                member = (parity + 1 + j) % n
            else:
                member = j if j < parity else j + 1
            units[member] = d
        xor = 0
        for u in units:
            if u is not None:
                xor ^= int.from_bytes(u, "little")
        units[parity] = xor.to_bytes(chunk, "little")
        for i in range(n):
            members[i] += units[i]
    return members


def main():
    p = argparse.ArgumentParser()
    p.add_argument("volume")
    p.add_argument("out")
    p.add_argument("kind")
    p.add_argument("--sizes", default="")
    p.add_argument("--unit", type=int, default=16)
    p.add_argument("--members", type=int, default=2)
    p.add_argument("--layout", default="ls")
    p.add_argument("--lead", type=int, default=0)
    a = p.parse_args()
    data = open(a.volume, "rb").read()
    if a.kind == "span":
        cuts = [int(s) * SECTOR for s in a.sizes.split(",")]
        members, at = [], 0
        for c in cuts:
            members.append(data[at:at + c])
            at += c
        members.append(data[at:])
    elif a.kind == "stripe":
        members = stripe(data, a.unit, a.members)
    elif a.kind == "mirror":
        members = [data] * a.members
    else:
        members = raid5(data, a.unit, a.members, a.layout)
    write(a.out, members, a.lead)


main()
