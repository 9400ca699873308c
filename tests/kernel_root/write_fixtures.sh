#!/usr/bin/env bash
# Volumes the kernel mounts itself (no partition table, so the system lists
# no volume for them), made by mkfs.fat and filled by mtools:
#   fat12.img, fat16.img, fat32.img  each holding DIR/OLD.TXT (old.txt's
#               bytes), SRC.BIN (src.bin's bytes, a few clusters long) and
#               DIR/café.txt and DIR/ÉTÉ.TXT (old.txt's bytes), which mtools
#               stores as 8.3 names alone, in its OEM code page (é and É
#               have the same byte in the Western OEM pages 437 and 850)
#   old.txt, src.bin
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

printf 'the old text of the file\n' > old.txt
head -c 5000 /dev/urandom > src.bin
make_volume() { # IMAGE FATBITS KIB
  mkfs.fat -C -F "$2" -s 1 -n "FAT$2" -i 1234ABCD "$1" "$3" >/dev/null
  mmd -i "$1" ::DIR
  mcopy -i "$1" old.txt ::DIR/OLD.TXT
  LC_ALL=C.UTF-8 mcopy -i "$1" old.txt "::DIR/café.txt"
  LC_ALL=C.UTF-8 mcopy -i "$1" old.txt "::DIR/ÉTÉ.TXT"
  mcopy -i "$1" src.bin ::SRC.BIN
}
make_volume fat12.img 12 1440
make_volume fat16.img 16 20480
make_volume fat32.img 32 40960
