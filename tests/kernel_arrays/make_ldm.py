#!/usr/bin/env python3
"""Builds dynamic disks (LDM) from the documented on-disk layout: a private
header per disk, a TOCBLOCK two sectors into the database naming the
"config" area, a VMDB with the committed record counts, and VBLK records
(disk group, disks, volumes, components, partitions) in 128-byte slots. All
multi-byte values are big-endian. The volumes' data is laid out on the disks
with the standard span, stripe, mirror and left-symmetric RAID 5
arrangements.

make_ldm.py OUTDIR VOLUMEDIR
  VOLUMEDIR holds simple.img, span.img, stripe.img, mirror.img, raid5.img
  (volume images). Writes disk1.img and disk2.img (MBR, type 0x42) and
  disk3.img (GPT: its LDM metadata and data partitions must exist already,
  made by sgdisk), and layout.txt (one line per volume: name, type, size,
  chunk, member partition names).
"""
import os
import struct
import sys

SECTOR = 512
DISK_SECTORS = 32768
DB_SECTORS = 2048
GROUP_GUID = "1b77da20-c717-11d0-a5be-00a0c91db73c"
GUIDS = {
    1: "0e4f6b1e-63a3-4d21-9a49-2a1d5b6a0001",
    2: "0e4f6b1e-63a3-4d21-9a49-2a1d5b6a0002",
    3: "0e4f6b1e-63a3-4d21-9a49-2a1d5b6a0003",
}
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def num(v):
    """A variable-length number: its byte count, then the bytes."""
    b = v.to_bytes(max(1, (v.bit_length() + 7) // 8), "big")
    return bytes([len(b)]) + b


def text(s):
    b = s.encode("ascii")
    return bytes([len(b)]) + b


class Db:
    def __init__(self):
        self.slots = []
        self.counts = {"vol": 0, "comp": 0, "part": 0, "disk": 0}
        self.next_id = 1

    def oid(self):
        self.next_id += 1
        return self.next_id

    def add(self, type_byte, flags, body):
        seq = len(self.slots) + 4
        data = struct.pack(">HBBI", 0, flags, type_byte, len(body)) + body
        slot = b"VBLK" + struct.pack(">IIHH", seq, seq, 0, 1) + data
        assert len(slot) <= 128, len(slot)
        self.slots.append(slot + bytes(128 - len(slot)))

    def group(self):
        self.add(0x35, 0, num(self.oid()) + text("KvDg0") + text(GROUP_GUID))

    def disk(self, name, guid):
        i = self.oid()
        self.add(0x34, 0, num(i) + text(name) + text(guid))
        self.counts["disk"] += 1
        return i

    def volume(self, name, raid, children, size, ptype):
        i = self.oid()
        body = (num(i) + text(name) + text("raid5" if raid else "gen") + bytes([0])
                + b"ACTIVE".ljust(14, b"\0") + bytes([4 if raid else 3, 0, len(self.slots) % 200, 0, 0, 0, 0])
                + num(children) + bytes(16) + num(size) + bytes(4) + bytes([ptype])
                + bytes(range(16)))
        self.add(0x51, 0, body)
        self.counts["vol"] += 1
        return i

    def component(self, name, ctype, parts, parent, chunk=0, columns=0):
        i = self.oid()
        body = (num(i) + text(name) + text("ACTIVE") + bytes([ctype]) + bytes(4) + num(parts)
                + bytes(16) + num(parent) + bytes(1))
        flags = 0
        if chunk:
            body += num(chunk) + num(columns)
            flags = 0x10
        self.add(0x32, flags, body)
        self.counts["comp"] += 1
        return i

    def partition(self, name, start, offset, size, parent, disk, column=None):
        i = self.oid()
        body = (num(i) + text(name) + bytes(12) + struct.pack(">QQ", start, offset) + num(size)
                + num(parent) + num(disk))
        flags = 0
        if column is not None:
            body += num(column)
            flags = 0x08
        self.add(0x33, flags, body)
        self.counts["part"] += 1
        return i

    def area(self):
        """The database area: TOCBLOCK at 2, VMDB at 17, slots after it."""
        db = bytearray(DB_SECTORS * SECTOR)
        toc = bytearray(SECTOR)
        toc[0:8] = b"TOCBLOCK"
        struct.pack_into(">I", toc, 8, 1)
        struct.pack_into(">I", toc, 0x10, 1)
        struct.pack_into(">8sHQQQ", toc, 0x24, b"config", 0, 17, 1472, 0)
        struct.pack_into(">8sHQQQ", toc, 0x46, b"log", 0, 1489, 224, 0)
        db[2 * SECTOR:3 * SECTOR] = toc
        vmdb = bytearray(SECTOR)
        vmdb[0:4] = b"VMDB"
        struct.pack_into(">IIIHHH", vmdb, 4, len(self.slots) + 3, 128, 512, 1, 4, 10)
        vmdb[0x16:0x16 + 5] = b"KvDg0"
        vmdb[0x35:0x35 + len(GROUP_GUID)] = GROUP_GUID.encode()
        struct.pack_into(">QQ", vmdb, 0x75, 10, 10)
        c = self.counts
        struct.pack_into(">IIII", vmdb, 0x85, c["vol"], c["comp"], c["part"], c["disk"])
        db[17 * SECTOR:18 * SECTOR] = vmdb
        at = 18 * SECTOR
        for s in self.slots:
            db[at:at + 128] = s
            at += 128
        return bytes(db)


def privhead(guid, logical_start, logical_size, db_start):
    p = bytearray(SECTOR)
    p[0:8] = b"PRIVHEAD"
    struct.pack_into(">IHH", p, 8, 0, 2, 12)
    p[0x30:0x30 + len(guid)] = guid.encode()
    p[0xB0:0xB0 + len(GROUP_GUID)] = GROUP_GUID.encode()
    p[0xF0:0xF0 + 5] = b"KvDg0"
    struct.pack_into(">QQQQQQII", p, 0x11B, logical_start, logical_size, db_start, DB_SECTORS, 2, 1, 1, 1)
    return bytes(p)


def put(image, sector, data):
    with open(image, "r+b") as f:
        f.seek(sector * SECTOR)
        f.write(data)


def mbr_disk(path):
    with open(path, "wb") as f:
        f.truncate(DISK_SECTORS * SECTOR)
    mbr = bytearray(SECTOR)
    struct.pack_into("<BBBBBBBBII", mbr, 446, 0, 0, 2, 0, 0x42, 0xFE, 0xFF, 0xFF, 1, DISK_SECTORS - 1)
    mbr[510:512] = b"\x55\xaa"
    put(path, 0, bytes(mbr))


def stripe_units(data, unit, n):
    chunk = unit * SECTOR
    members = [bytearray() for _ in range(n)]
    for k in range(len(data) // chunk):
        members[k % n] += data[k * chunk:(k + 1) * chunk]
    return members


def raid5_ls(data, unit, n):
    chunk = unit * SECTOR
    members = [bytearray() for _ in range(n)]
    for r in range(len(data) // (chunk * (n - 1))):
        parity = n - 1 - r % n
        units = [None] * n
        for j in range(n - 1):
            units[(parity + 1 + j) % n] = data[(r * (n - 1) + j) * chunk:(r * (n - 1) + j + 1) * chunk]
        x = 0
        for u in units:
            if u is not None:
                x ^= int.from_bytes(u, "little")
        units[parity] = x.to_bytes(chunk, "little")
        for i in range(n):
            members[i] += units[i]
    return members


def main():
    out, vols = sys.argv[1], sys.argv[2]
    read = lambda n: open(os.path.join(vols, n), "rb").read()
    disks = {1: os.path.join(out, "disk1.img"), 2: os.path.join(out, "disk2.img"),
             3: os.path.join(out, "disk3.img")}
    mbr_disk(disks[1])
    mbr_disk(disks[2])
    # Where each disk's volumes start (its logical disk) and its database.
    starts = {1: 63, 2: 63}
    dbs = {1: DISK_SECTORS - DB_SECTORS, 2: DISK_SECTORS - DB_SECTORS}
    with open(os.path.join(out, "gpt.txt")) as f:
        meta_start, meta_end, data_start, data_end = (int(x) for x in f.read().split())
    starts[3] = data_start
    dbs[3] = meta_start

    db = Db()
    db.group()
    ids = {d: db.disk(f"Disk{d}", GUIDS[d]) for d in (1, 2, 3)}
    layout = []
    placed = []  # (disk, start relative to the logical disk, bytes)

    def part(name, disk, start, offset, data, parent, column=None):
        db.partition(name, start, offset, len(data) // SECTOR, parent, ids[disk], column)
        placed.append((disk, start, data))

    simple = read("simple.img")
    v = db.volume("Volume1", False, 1, len(simple) // SECTOR, 0x06)
    c = db.component("Volume1-01", 2, 1, v)
    part("Disk1-01", 1, 0, 0, simple, c)
    layout.append(("Volume1", "simple", len(simple) // SECTOR, 0, "Disk1-01"))

    span = read("span.img")
    half = len(span) // 2
    v = db.volume("Volume2", False, 1, len(span) // SECTOR, 0x06)
    c = db.component("Volume2-01", 2, 2, v)
    part("Disk1-02", 1, 4096, 0, span[:half], c)
    part("Disk2-01", 2, 0, half // SECTOR, span[half:], c)
    layout.append(("Volume2", "spanned", len(span) // SECTOR, 0, "Disk1-02 Disk2-01"))

    stripe = read("stripe.img")
    v = db.volume("Volume3", False, 1, len(stripe) // SECTOR, 0x06)
    c = db.component("Volume3-01", 1, 3, v, chunk=16, columns=3)
    cols = stripe_units(stripe, 16, 3)
    part("Disk1-03", 1, 6144, 0, bytes(cols[0]), c, 0)
    part("Disk2-02", 2, 2048, 0, bytes(cols[1]), c, 1)
    part("Disk3-01", 3, 0, 0, bytes(cols[2]), c, 2)
    layout.append(("Volume3", "striped", len(stripe) // SECTOR, 16, "Disk1-03 Disk2-02 Disk3-01"))

    mirror = read("mirror.img")
    v = db.volume("Volume4", False, 2, len(mirror) // SECTOR, 0x06)
    c1 = db.component("Volume4-01", 2, 1, v)
    c2 = db.component("Volume4-02", 2, 1, v)
    part("Disk1-04", 1, 7680, 0, mirror, c1)
    part("Disk2-03", 2, 3584, 0, mirror, c2)
    layout.append(("Volume4", "mirrored", len(mirror) // SECTOR, 0, "Disk1-04 Disk2-03"))

    r5 = read("raid5.img")
    v = db.volume("Volume5", True, 1, len(r5) // SECTOR, 0x06)
    c = db.component("Volume5-01", 3, 3, v, chunk=16, columns=3)
    cols = raid5_ls(r5, 16, 3)
    part("Disk1-05", 1, 11776, 0, bytes(cols[0]), c, 0)
    part("Disk2-04", 2, 7680, 0, bytes(cols[1]), c, 1)
    part("Disk3-02", 3, 1536, 0, bytes(cols[2]), c, 2)
    layout.append(("Volume5", "raid5", len(r5) // SECTOR, 16, "Disk1-05 Disk2-04 Disk3-02"))

    area = db.area()
    for d in (1, 2, 3):
        size = (DISK_SECTORS - DB_SECTORS - 63) if d != 3 else (data_end - data_start + 1)
        head = privhead(GUIDS[d], starts[d], size, dbs[d])
        put(disks[d], dbs[d], area)
        if d == 3:
            put(disks[d], meta_end, head)  # the metadata partition's last sector
        else:
            put(disks[d], 6, head)
            put(disks[d], DISK_SECTORS - 1, head)
    for disk, start, data in placed:
        put(disks[disk], starts[disk] + start, data)
    with open(os.path.join(out, "layout.txt"), "w") as f:
        for row in layout:
            f.write(" ".join(str(x) for x in row) + "\n")
        for disk, start, data in placed:
            pass


main()
