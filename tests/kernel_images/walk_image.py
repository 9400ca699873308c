#!/usr/bin/env python3
"""Walks a compressed disk image on its own: the 64-byte header of the
first chunk, the block index, each zlib block. Writes the inflated data to
the output file; prints what it checked. Exit 1 on any inconsistency.
With --level N first, each stored block must also be the bytes of
zlib.compress at that level, padded with zeros to the block unit."""
import struct
import sys
import zlib


def main():
    args = sys.argv[1:]
    level = None
    if args[0] == "--level":
        level, args = int(args[1]), args[2:]
    chunks, output = args[:-1], args[-1]
    stream = b"".join(open(c, "rb").read() for c in chunks)
    (magic, sig, ver, data_off, bps, spb, sectors, unit, adler, checksum,
     desc_off, desc_bytes) = struct.unpack_from("<IIHHHHQHIQII", stream, 0)
    assert magic == 0x07AF0A08 and sig == 0x56564853 and ver == 512, "signature"
    assert stream[46:62] == b"\0" * 16 and struct.unpack_from("<H", stream, 62)[0] == 0xAA55, "tail"
    assert unit == 256 and desc_off == 64 and desc_bytes == 0, "fields"
    lead, length = struct.unpack_from("<HH", stream, 64)
    assert lead == 512 and data_off == (68 + 2 * length + 15) // 16 * 16, "description"
    blocks = (sectors + spb - 1) // spb
    total = 0x5656485307AF0A08 + ver + data_off + bps + spb + sectors + unit + adler
    data = bytearray()
    for b in range(blocks):
        pos, size = struct.unpack_from("<II", stream, data_off + 8 * b)
        total += pos | size << 32
        assert size % 256 == 0, "stored length"
        stored = stream[pos * 256:pos * 256 + size]
        block = zlib.decompressobj().decompress(stored)
        want = min(spb, sectors - b * spb) * bps
        assert len(block) == want, "block %d inflates to %d, not %d" % (b, len(block), want)
        if level is not None:
            packed = zlib.compress(block, level)
            packed += b"\0" * (-len(packed) % 256)
            assert stored == packed, "block %d is not zlib's at level %d" % (b, level)
        data += block
    assert total & 0xFFFFFFFFFFFFFFFF == checksum, "checksum"
    assert zlib.adler32(bytes(data)) == adler, "adler"
    open(output, "wb").write(data)
    print("blocks=%d sectors=%d bps=%d spb=%d" % (blocks, sectors, bps, spb))


main()
