#!/usr/bin/env bash
# Test data of the S.M.A.R.T. monitor and the documents-by-extension
# entries, made by the independent tools. The monitor's: ATA identify,
# attribute and threshold pages of two disks, each page set also as a
# libatasmart blob with what `skdump --load` reads from it:
#   a-*.bin   disk 0: ids 1, 3, 5, 9, 194, 229 (1: worst at the threshold,
#             5: value below it; 3 and 194 with bytes above their word)
#   b-*.bin   disk 1: ids 1, 9, 194
#   a.skdump, b.skdump   `skdump --load` of a.blob, b.blob
#   smart.map the device map: the two disks, a disk without identify data,
#             a disk without medium and a CD drive
# The documents': docs.img, a FAT16 volume (mkfs.fat) filled by mcopy:
#   ten .doc files in two folders (two of them removed again by mdel),
#   three .txt files and "a.b.c"; docs.map maps it as disk 0 holding volume K:;
#   docs.txt is `mdir -/ -b` of it after the mdel
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

python3 - <<'PY'
import struct

def identify(model, serial):
    b = bytearray(512)
    def text(offset, length, s):
        s = s.ljust(length)[:length].encode()
        for i in range(0, length, 2):  # ATA strings: byte pairs swapped
            b[offset + i] = s[i + 1]
            b[offset + i + 1] = s[i]
    text(20, 20, serial)
    text(46, 8, "1.0")
    text(54, 40, model)
    struct.pack_into('<H', b, 98, 0x0200)    # LBA
    struct.pack_into('<H', b, 120, 0x8000)   # sectors
    struct.pack_into('<H', b, 160, 0x0040)   # ATA-6
    struct.pack_into('<H', b, 164, 0x0001)   # S.M.A.R.T. supported
    struct.pack_into('<H', b, 170, 0x0001)   # and enabled
    return b

def pages(attributes):
    data, thresholds = bytearray(512), bytearray(512)
    struct.pack_into('<H', data, 0, 0x10)
    struct.pack_into('<H', thresholds, 0, 0x10)
    for slot, (ident, flags, value, worst, raw, threshold) in enumerate(attributes):
        o = 2 + 12 * slot
        data[o] = ident
        struct.pack_into('<H', data, o + 1, flags)
        data[o + 3], data[o + 4] = value, worst
        data[o + 5:o + 11] = raw
        thresholds[o], thresholds[o + 1] = ident, threshold
    data[511] = (-sum(data[:511])) & 0xFF
    thresholds[511] = (-sum(thresholds[:511])) & 0xFF
    return data, thresholds

def tag(name, payload):
    return struct.pack('>II', int.from_bytes(name.encode(), 'big'), len(payload)) + bytes(payload)

disks = {
    'a': ("QV MONITOR DISK A", "SERA0001", [
        (1, 0x000B, 100, 51, bytes([5, 0, 0, 0, 0, 0]), 51),
        (3, 0x0003, 97, 95, bytes([0x34, 0x12, 0x77, 0x66, 0, 0]), 21),
        (5, 0x0033, 10, 10, bytes([0x40, 0x01, 0, 0, 0, 0]), 36),
        (9, 0x0032, 92, 92, bytes([0x10, 0x27, 0, 0, 0, 0]), 0x10),
        (194, 0x0022, 110, 90, bytes([0x1e, 0, 0x0f, 0, 0x2d, 0]), 40),
        (229, 0x0000, 200, 199, bytes([1, 2, 3, 4, 5, 6]), 1),
    ]),
    'b': ("QV MONITOR DISK B", "SERB0002", [
        (1, 0x000F, 117, 99, bytes([0x2c, 0x31, 0x9c, 0x07, 0, 0]), 6),
        (9, 0x0032, 85, 85, bytes([0xa0, 0x34, 0, 0, 0, 0]), 0x10),
        (194, 0x0022, 64, 48, bytes([0x24, 0x01, 0, 0, 0, 0]), 45),
    ]),
}
for key, (model, serial, attributes) in disks.items():
    ident = identify(model, serial)
    data, thresholds = pages(attributes)
    for name, payload in (('id', ident), ('smart', data), ('thr', thresholds)):
        open(f'{key}-{name}.bin', 'wb').write(payload)
    blob = tag('IDFY', ident) + tag('SMST', struct.pack('>I', 1)) + tag('SMDT', data) + tag('SMTH', thresholds)
    open(f'{key}.blob', 'wb').write(blob)
PY
for d in a b; do skdump --load="$d.blob" > "$d.skdump" 2>&1 || true; done

for d in a b c; do truncate -s 4M "$d.img"; done
iso_with_file cd.iso SMARTCD

cat > smart.map <<'MAP'
disk 0 a.img identify=a-id.bin smart=a-smart.bin thresholds=a-thr.bin
disk 1 b.img identify=b-id.bin smart=b-smart.bin thresholds=b-thr.bin
disk 2 c.img
disk 3 - nomedia identify=a-id.bin smart=a-smart.bin thresholds=a-thr.bin
cdrom 0 cd.iso letter=R
MAP

export MTOOLS_SKIP_CHECK=1
rm -f docs.img
mkfs.fat -C -F 16 -n DOCS16 docs.img 20480 >/dev/null
mkdir -p src/letters src/reports
for i in 1 2 3 4 5; do printf 'letter %s\n' "$i" > "src/letters/l$i.doc"; done
for i in 1 2 3 4 5; do printf 'report %s\n' "$i" > "src/reports/r$i.doc"; done
for n in one two three; do printf '%s\n' "$n" > "src/$n.txt"; done
printf 'dots\n' > src/a.b.c
mcopy -i docs.img -s -Q src/* ::/
mdel -i docs.img ::/letters/l2.doc ::/reports/r4.doc
rm -rf src
mdir -i docs.img -/ -b > docs.txt
cat > docs.map <<'MAP'
disk 0 docs.img
volume K on=disk0 offset=0 label=DOCS16
MAP
