#!/usr/bin/env bash
# Times the recovery copy of every file of the NTFS and the FAT32 volume
# (make-image.sh) against tsk_recover -a and the file systems' own tools
# (cp -r out of the ntfs-3g mount, mcopy -s) in alternating rounds, each
# tool's copy to the same place (tmpfs by default: writeback to disk adds
# more noise than the copies differ by). Every copy of the first round is
# compared with the originals (IMAGE.tree) byte for byte; later rounds count
# the files. Prints seconds and maximum resident memory of each run, the
# mean of each tool and the load. Needs root (ntfs-3g) and /usr/bin/time.
# Usage: run.sh BUILD_DIR NTFS_IMAGE FAT_IMAGE [ROUNDS [OUT_PARENT]]
# (BUILD_DIR: build/host-release; OUT_PARENT default /dev/shm)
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
    local round=$1 volume=$2 tool=$3 tree=$4
    shift 4
    rm -rf "$work/out"
    [ "$tool" = ours-folder ] || [ "$tool" = ours ] || mkdir "$work/out"
    sync
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" > "$work/log" 2>&1 || {
        cat "$work/log" >&2
        exit 1
    }
    read -r seconds rss < "$work/time"
    printf '%s round %d %-12s %7.2f s %8d KiB  (load %s)\n' "$volume" "$round" "$tool" "$seconds" "$rss" \
        "$(cut -d' ' -f1-3 /proc/loadavg)"
    echo "$volume $tool $seconds $rss" >> "$results"
    if [ "$round" = 1 ]; then
        check "$tree" "$work/out" "$tool"
    else
        echo "  $(find "$work/out" -type f | wc -l) files"
    fi
}

for round in $(seq 1 "$rounds"); do
    run "$round" ntfs ours "$ntfs.tree" "$bench" ntfs "$ntfs" "$work/out"
    run "$round" ntfs tsk_recover "$ntfs.tree" tsk_recover -a "$ntfs" "$work/out"
    run "$round" ntfs ours-folder "$ntfs.tree" "$bench" ntfs "$ntfs" "$work/out" folder
    run "$round" ntfs "cp -r" "$ntfs.tree" cp -r "$mnt/." "$work/out"
    run "$round" fat32 ours "$fat.tree" "$bench" fat32 "$fat" "$work/out"
    run "$round" fat32 tsk_recover "$fat.tree" tsk_recover -a "$fat" "$work/out"
    run "$round" fat32 ours-folder "$fat.tree" "$bench" fat32 "$fat" "$work/out" folder
    run "$round" fat32 "mcopy -s" "$fat.tree" mcopy -s -i "$fat" "::*" "$work/out"
done
rm -rf "$work/out"

echo "means over $rounds rounds (seconds, maximum resident KiB):"
awk '{ key = $1 " " $2; if ($2 == "cp" || $2 == "mcopy") key = key " " $3; t[key] += $(NF - 1); m[key] = $NF > m[key] ? $NF : m[key]; n[key]++ }
     END { for (k in t) printf "%-22s %7.2f s %8d KiB\n", k, t[k] / n[k], m[k] }' "$results" | sort
awk '{ key = $1 " " $2; t[key] += $(NF - 1); n[key]++ }
     END { split("ntfs fat32", vs, " ");
           for (i = 1; i <= 2; ++i) { v = vs[i]; if (n[v " tsk_recover"])
             printf "%s: ours / tsk_recover %.2f, ours-folder / tsk_recover %.2f\n", v,
               (t[v " ours"] / n[v " ours"]) / (t[v " tsk_recover"] / n[v " tsk_recover"]),
               (t[v " ours-folder"] / n[v " ours-folder"]) / (t[v " tsk_recover"] / n[v " tsk_recover"]) } }' "$results"
echo "load: $(uptime)"
