#!/usr/bin/env python3
"""make-logicals.py IMAGE COUNT: an MBR disk whose one extended container
holds COUNT logical partitions of 2 MiB (type 0x83), chained by EBRs as the
MBR layout has them (sfdisk stops at 60 logicals). The image is sparse."""
import struct
import sys

SECTOR = 512
image, count = sys.argv[1], int(sys.argv[2])
step = 4096                      # sectors per logical with its EBR: 2 MiB apart
size = 2048                      # each logical: 1 MiB after its EBR's track
ext_start = 2048
ext_size = count * step
total = ext_start + ext_size + 2048


def entry(boot, ptype, lba, sectors):
    # CHS fields set to the LBA marker 0xFE/0xFF/0xFF.
    return struct.pack('<B3sB3sII', boot, b'\xfe\xff\xff', ptype, b'\xfe\xff\xff', lba, sectors)


with open(image, 'wb') as f:
    f.truncate(total * SECTOR)
    mbr = bytearray(SECTOR)
    mbr[440:444] = struct.pack('<I', 0x4C4F4749)
    mbr[446:462] = entry(0, 0x05, ext_start, ext_size)
    mbr[510:512] = b'\x55\xaa'
    f.seek(0)
    f.write(mbr)
    for n in range(count):
        ebr_at = ext_start + n * step
        ebr = bytearray(SECTOR)
        ebr[446:462] = entry(0, 0x83, 2048, size)          # relative to this EBR
        if n + 1 < count:
            ebr[462:478] = entry(0, 0x05, (n + 1) * step, step)  # relative to the container
        ebr[510:512] = b'\x55\xaa'
        f.seek(ebr_at * SECTOR)
        f.write(ebr)
