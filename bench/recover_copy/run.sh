#!/usr/bin/env bash
# Times the recovery copy of every file of the NTFS and the FAT32 volume
# (make-image.sh) against tsk_recover -a and the file systems' own tools
# (cp -r out of the ntfs-3g mount, mcopy -s) in alternating rounds, each
# tool's copy to the same place (tmpfs by default: writeback to disk adds
# more noise than the copies differ by). Every copy of the first round is
# compared with the originals (IMAGE.tree) byte for byte; later rounds count
# the files. Prints seconds, processor seconds (user + system) and maximum
# resident memory of each run, then each tool's median, least and most
# seconds, median processor seconds and largest memory, and the load.
# Needs root (ntfs-3g) and /usr/bin/time.
# Usage: run.sh BUILD_DIR NTFS_IMAGE FAT_IMAGE [ROUNDS [OUT_PARENT]]
# (BUILD_DIR: build/host-release; OUT_PARENT default /dev/shm).
# RECOVER_ONLY=1 leaves out cp -r and mcopy -s (cp -r out of the FUSE mount
# takes minutes a round on a busy machine).
set -euo pipefail
build=${1:?build folder}
ntfs=$(realpath "${2:?NTFS image}")
fat=$(realpath "${3:?FAT32 image}")
rounds=${4:-3}
parent=${5:-/dev/shm}
bench=$(realpath "$build/bench/recover_copy/recover_copy_bench")
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d "$parent/recover-copy.XXXXXX")
mnt=$(mktemp -d)
trap 'mountpoint -q "$mnt" && umount "$mnt"; rmdir "$mnt"; rm -rf "$work"' EXIT
ntfs-3g -o ro "$ntfs" "$mnt"
results=$work/results
: > "$results"

# check TREE OUT LABEL: every original equal in the copy (extra items of
# the copy, such as the NTFS system files, are counted, not compared).
check() {
    local tree=$1 out=$2 label=$3 diffs
    diffs=$(diff -rq "$tree" "$out" | grep -v "^Only in $out" || true)
    if [ -n "$diffs" ]; then
        echo "$label: NOT EXACT" >&2
        echo "$diffs" | head -5 >&2
        exit 1
    fi
    echo "  $label: every file exact ($(find "$out" -type f | wc -l) files in the copy)"
}

# run ROUND VOLUME TOOL TREE COMMAND...: times one copy into $work/out.
run() {
    local round=$1 volume=$2 tool=$3 tree=$4 image
    shift 4
    image=$([ "$volume" = ntfs ] && echo "$ntfs" || echo "$fat")
    rm -rf "$work/out"
    [ "$tool" = ours-folder ] || [ "$tool" = ours ] || mkdir "$work/out"
    sync
    # The image read once before each run: on a machine short of memory the
    # page cache drops part of it between runs, and whichever tool came
    # first paid for reading it from the disk.
    cat "$image" > /dev/null
    /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" > "$work/log" 2>&1 || {
        cat "$work/log" >&2
        exit 1
    }
    read -r seconds rss user system < "$work/time"
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
    printf '%s round %d %-12s %7.2f s (processor %6.2f s) %8d KiB  (load %s)\n' "$volume" "$round" "$tool" \
        "$seconds" "$cpu" "$rss" "$(cut -d' ' -f1-3 /proc/loadavg)"
    echo "$volume ${tool// /_} $seconds $rss $cpu" >> "$results"
    if [ "$round" = 1 ]; then
        check "$tree" "$work/out" "$tool"
    else
        echo "  $(find "$work/out" -type f | wc -l) files"
    fi
}

# One untimed copy of each volume first: the first copy into tmpfs on a
# machine whose memory is full of page cache pays for pushing the cache out
# (13.9 s against 6.6 s for the same copy a round later), and whichever
# tool ran first would pay it.
warm() {
    rm -rf "$work/out"
    cat "$2" > /dev/null
    "$bench" "$1" "$2" "$work/out" > /dev/null
    rm -rf "$work/out"
}
warm ntfs "$ntfs"
warm fat32 "$fat"

for round in $(seq 1 "$rounds"); do
    run "$round" ntfs ours "$ntfs.tree" "$bench" ntfs "$ntfs" "$work/out"
    run "$round" ntfs tsk_recover "$ntfs.tree" tsk_recover -a "$ntfs" "$work/out"
    run "$round" ntfs ours-folder "$ntfs.tree" "$bench" ntfs "$ntfs" "$work/out" folder
    [ -n "${RECOVER_ONLY:-}" ] || run "$round" ntfs "cp -r" "$ntfs.tree" cp -r "$mnt/." "$work/out"
    run "$round" fat32 ours "$fat.tree" "$bench" fat32 "$fat" "$work/out"
    run "$round" fat32 tsk_recover "$fat.tree" tsk_recover -a "$fat" "$work/out"
    run "$round" fat32 ours-folder "$fat.tree" "$bench" fat32 "$fat" "$work/out" folder
    [ -n "${RECOVER_ONLY:-}" ] || run "$round" fat32 "mcopy -s" "$fat.tree" mcopy -s -i "$fat" "::*" "$work/out"
done
rm -rf "$work/out"

echo "over $rounds rounds: median seconds [least - most], median processor seconds, largest KiB:"
sort -k1,1 -k2,2 -k3,3n "$results" | awk '
    function flush() {
        if (key == "") return
        printf "%-22s %7.2f s [%.2f - %.2f]  processor %6.2f s  %8d KiB\n", key, median(w, n), w[1], w[n], median(c, n), m
    }
    function median(a, k,   i, j, t, b) {
        for (i = 1; i <= k; ++i) b[i] = a[i]
        for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (b[j] < b[i]) { t = b[i]; b[i] = b[j]; b[j] = t }
        return k % 2 ? b[(k + 1) / 2] : (b[k / 2] + b[k / 2 + 1]) / 2
    }
    { k = $1 " " $2; if (k != key) { flush(); key = k; n = 0; m = 0 }
      ++n; w[n] = $3; c[n] = $5; if ($4 > m) m = $4
      t[k] = t[k] " " $3; p[k] = p[k] " " $5; r[k] = $4 > r[k] ? $4 : r[k] }
    END { flush()
          split("ntfs fat32", vs, " ")
          for (i = 1; i <= 2; ++i) { v = vs[i]; if (!((v " tsk_recover") in t)) continue
            printf "%s: ours / tsk_recover: seconds %.2f, processor %.2f, memory %.2f; ours-folder / tsk_recover: seconds %.2f, memory %.2f\n", v,
              med(t[v " ours"]) / med(t[v " tsk_recover"]), med(p[v " ours"]) / med(p[v " tsk_recover"]),
              r[v " ours"] / r[v " tsk_recover"], med(t[v " ours-folder"]) / med(t[v " tsk_recover"]),
              r[v " ours-folder"] / r[v " tsk_recover"] } }
    function med(list,   a, k) { k = split(list, a, " "); return median(a, k) }'
echo "load: $(uptime)"
