# Sourced by the fixture scripts: disk images with a partition table,
# volumes written into them, and little-endian fields patched in place.

# new_disk IMAGE SIZE: a sparse disk of SIZE (as truncate takes it) with the
# table that sfdisk reads from standard input.
new_disk() {
  truncate -s "$2" "$1"
  sfdisk -q "$1"
}

# place_volume VOLUME IMAGE SECTOR: the volume image written into the disk
# image from that 512-byte sector on; the volume image goes.
place_volume() {
  dd if="$1" of="$2" bs=512 seek="$3" conv=notrunc status=none
  rm -f "$1"
}

# put_le32 FILE OFFSET VALUE: a 32-bit little-endian value at a byte offset.
put_le32() {
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($3 & 255)) $((($3 >> 8) & 255)) \
    $((($3 >> 16) & 255)) $((($3 >> 24) & 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# make_iso [mkisofs options]: xorriso -as mkisofs, quiet. xorriso once
# ended non-zero after writing a whole image, with nothing to show why: on a
# failure its messages go to standard error and it runs once more.
make_iso() {
  local log status
  log=$(mktemp)
  for attempt in 1 2; do
    if xorriso -as mkisofs "$@" > "$log" 2>&1; then
      rm -f "$log"
      return 0
    else
      status=$?
    fi
    echo "xorriso -as mkisofs $* ended with $status (attempt $attempt):" >&2
    cat "$log" >&2
  done
  rm -f "$log"
  return "$status"
}

# iso_with_file IMAGE LABEL [xorriso options]: an ISO 9660 image (xorriso)
# named LABEL, holding one small file hello.txt.
iso_with_file() {
  local image=$1 label=$2; shift 2
  rm -rf isotree && mkdir -p isotree && echo hello > isotree/hello.txt
  make_iso "$@" -V "$label" -o "$image" isotree
  rm -rf isotree
}

# ntfs_mount_ready MOUNTPOINT: whether mkntfs works and an ntfs-3g mount can
# be made here (a container without the FUSE right cannot mount); when not,
# the reason on standard output and status 1.
ntfs_mount_ready() {
  truncate -s 8M probe.img && mkntfs -Q -F -q probe.img >/dev/null 2>&1 || { rm -f probe.img; echo "mkntfs failed"; return 1; }
  ntfs-3g probe.img "$1" 2>/dev/null || { rm -f probe.img; echo "ntfs-3g cannot mount here"; return 1; }
  umount "$1"
  rm -f probe.img
}
