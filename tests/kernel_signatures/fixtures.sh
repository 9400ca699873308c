#!/usr/bin/env bash
# Files for the signature finder, made by the independent tools, copied
# onto a FAT32 volume (one sector per cluster) and deleted again:
#   fat32.img      the volume after `mdel` of every file
#   src/           the files as the tools wrote them
#   planted.txt    one line per file: NAME TYPEBIT FIRSTCLUSTER SIZE, where
#                  TYPEBIT is the signature type the file must be found as
#                  (-1: a neighbour nothing may be found at; -2: found, but
#                  only its start and first bytes are certain; -3: nothing
#                  certain, the file is only filler)
#   ntfs.img       the same files on an NTFS volume, removed again, with
#   ntfs-planted.txt  NAME TYPEBIT FIRSTSECTOR SIZE (when FUSE works here)
#   photorec.txt   the start sectors of the files photorec found on the
#                  image (empty when photorec is missing)
# Types no tool here writes get small header fixtures made with perl.
set -euo pipefail
out=$1
rm -rf "$out" && mkdir -p "$out/src"
cd "$out/src"
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8
list=()
# plant NAME TYPEBIT
plant() { list+=("$1 $2"); }
have() { command -v "$1" >/dev/null 2>&1; }

# --- images ---------------------------------------------------------------
convert -size 200x150 plasma:fractal -seed 7 -quality 85 a-base.jpg
plant a-base.jpg 4
convert -size 160x120 gradient:red-blue -interlace JPEG a-prog.jpg
plant a-prog.jpg 4
# A JPEG cut before its end, then a whole one: the cut one must not hide it.
head -c 3000 a-base.jpg > b-cut.jpg
plant b-cut.jpg -3
convert -size 120x90 gradient:green-yellow -quality 90 b-whole.jpg
plant b-whole.jpg 4
convert -size 64x48 gradient: c-bmp.bmp
plant c-bmp.bmp 2
convert -size 64x48 gradient: -compress none c-tif.tif
plant c-tif.tif 7
convert -size 32x32 gradient: d-png.png
plant d-png.png -1
convert -size 32x32 gradient: d-gif.gif
plant d-gif.gif -1
seq 1 3000 | gzip -9 > d-text.gz
plant d-text.gz -1
if have exiftool; then
  # FF D9 straddling a sector end: grow a comment until the file size is
  # 1 more than a multiple of 512.
  # The comment grows the file byte for byte.
  exiftool -q -o e-one.jpg -Comment=x a-base.jpg
  n=$(( 1 + ((513 - $(stat -c %s e-one.jpg) % 512) % 512) ))
  rm -f e-one.jpg
  exiftool -q -o e-straddle.jpg -Comment="$(head -c $n /dev/zero | tr '\0' x)" a-base.jpg
  [ $(( $(stat -c %s e-straddle.jpg) % 512 )) = 1 ] && plant e-straddle.jpg 4
  # A SONY TIFF without a full-size subfile image is SR2, and with strip
  # byte counts SRF.
  for m in Canon:9 NIKON:10 PENTAX:13 LEICA:12 SONY:15; do
    exiftool -q -o "f-${m%%:*}.tif" -Make="${m%%:*}" c-tif.tif
    plant "f-${m%%:*}.tif" "${m##*:}"
  done
  exiftool -q -o f-dng.tif -DNGVersion=1.4.0.0 c-tif.tif
  plant f-dng.tif 8
  exiftool -q -X c-tif.tif > g-meta.xml
  plant g-meta.xml 38
  exiftool -q -htmlDump c-tif.tif > g-dump.html
  plant g-dump.html 39
fi

# --- audio and video ------------------------------------------------------
if have sox; then
  sox -n -r 8000 -c 1 h-tone.wav synth 1 sine 440
  plant h-tone.wav 21
fi
if have sox && have lame; then
  sox -n -r 44100 -c 2 -t wav - synth 15 sine 440 2>/dev/null | lame --quiet --tt "Title One" --ta Artist - "i-long.mp3"
  plant i-long.mp3 36
  sox -n -r 44100 -c 2 -t wav - synth 3 sine 550 2>/dev/null | lame --quiet --tt "Short" --ta Band - i-short.mp3
  plant i-short.mp3 36
  sox -n -r 44100 -c 2 -t wav - synth 15 sine 300 2>/dev/null | lame --quiet --id3v1-only --tt V1 - i-v1.mp3
  plant i-v1.mp3 36
fi
if have ffmpeg; then
  V="-f lavfi -i testsrc=size=64x48:rate=25:duration=1"
  ff() { ffmpeg -v error -y "$@" </dev/null; }
  ff $V j-clip.avi && plant j-clip.avi 20
  ff $V -c:v mpeg4 j-clip.mp4 && plant j-clip.mp4 53
  ff $V -c:v mpeg4 -movflags +faststart j-fast.mp4 && plant j-fast.mp4 53
  ff $V -c:v mpeg4 j-clip.mov && plant j-clip.mov 35
  ff -f lavfi -i testsrc=size=176x144:rate=25:duration=1 -c:v h263 j-clip.3gp && plant j-clip.3gp 41
  ff -f lavfi -i testsrc=size=176x144:rate=25:duration=1 -c:v h263 j-clip.3g2 && plant j-clip.3g2 40
  ff -f lavfi -i sine=frequency=440:duration=1 -c:a aac j-tone.m4a && plant j-tone.m4a 48
  ff $V -c:v mpeg4 j-clip.m4v && plant j-clip.m4v 51
  ff $V -f mpeg j-clip.mpg && plant j-clip.mpg 1
  ff $V -f vob j-clip.vob && plant j-clip.vob 1
  ff -f lavfi -i sine=frequency=660:duration=12 -id3v2_version 3 -metadata title=Tone -metadata artist=FF j-tag.mp3 \
    && plant j-tag.mp3 36
fi

# --- archives and documents -----------------------------------------------
seq 1 2000 > k-numbers.txt
zip -q -X -z k-comment.zip k-numbers.txt <<<"an archive comment"
plant k-comment.zip 24
rm -f k-numbers.txt
for kind in word:docx:27 xl:xlsx:26 ppt:pptx:25; do
  IFS=: read -r dir ext bit <<<"$kind"
  rm -rf ox && mkdir -p "ox/$dir" ox/_rels
  printf '<?xml version="1.0"?><Types/>' > 'ox/[Content_Types].xml'
  printf '<r/>' > ox/_rels/.rels
  seq 1 500 > "ox/$dir/main.xml"
  (cd ox && zip -q -X "../l-office.$ext" '[Content_Types].xml' _rels/.rels "$dir/main.xml")
  plant "l-office.$ext" "$bit"
done
rm -rf ox
if have gsf; then
  for kind in WordDocument:doc:30 Workbook:xls:29 "PowerPoint Document:ppt:28" VisioDocument:vsd:31 ReportInfo:rpt:32; do
    IFS=: read -r stream ext bit <<<"$kind"
    rm -rf ole && mkdir ole
    head -c 9000 /dev/urandom > "ole/$stream"
    (cd ole && gsf createole "../m-ole.$ext" "$stream" >/dev/null 2>&1)
    plant "m-ole.$ext" "$bit"
  done
  rm -rf ole && mkdir ole
  names=(Workbook)
  head -c 200 /dev/urandom > ole/Workbook
  for i in $(seq 1 59); do head -c 200 /dev/urandom > "ole/s$i"; names+=("s$i"); done
  (cd ole && gsf createole ../m-sixty.xls "${names[@]}" >/dev/null 2>&1)
  plant m-sixty.xls 29
  rm -rf ole
fi
if have enscript; then
  seq 1 200 > n-lines.txt
  enscript -q -w rtf -o n-doc.rtf n-lines.txt && plant n-doc.rtf 37
  enscript -q -w html -o n-doc.html n-lines.txt && plant n-doc.html 39
  rm -f n-lines.txt
fi

# --- header fixtures --------------------------------------------------------
perl -e '
  sub put { my ($f, $d) = @_; open(my $h, ">", $f) or die; binmode $h; print $h $d; close $h }
  my $fill = "\x55" x 3000;
  # PST, ANSI (end at 168) and Unicode (end at 184, 64-bit)
  my $p = "!BDN" . ("\0" x 4092); substr($p, 10, 1) = chr(14); substr($p, 168, 4) = pack("V", 4096); put("o-ansi.pst", $p);
  $p = "!BDN" . ("\0" x 8188); substr($p, 10, 1) = chr(23); substr($p, 184, 8) = pack("VV", 8192, 0); put("o-uni.pst", $p);
  # QBW: (u32 at 52 + 1) x 1024
  $p = "\x11" x 4096; substr($p, 96, 4) = "MAUI"; substr($p, 36, 4) = pack("V", 1); substr($p, 52, 4) = pack("V", 3); put("o-books.qbw", $p);
  # Jet database: three 2048-byte pages
  $p = pack("vv", 0x100, 0) . "Standard Jet DB\0" . pack("V", 0); $p .= "\x22" x (2048 - length $p);
  $p .= pack("v", 0x101) . ("\x22" x 2046); $p .= pack("v", 0x101) . ("\x22" x 2046); put("o-base.mdb", $p);
  # CorelDraw RIFF
  $p = "RIFF" . pack("V", 1992) . "CDR9vrsn" . ("\x33" x 1984); put("o-draw.cdr", $p);
  # CRW: heap of 3000 bytes and its table (one 0x2005 entry) at the end
  $p = "II" . pack("V", 26) . "HEAPCCDR" . pack("V", 0x00010002) . ("\0" x 8) . $fill . pack("vvVV", 1, 0x2005, 3000, 0) . pack("V", 3000); put("o-cam.crw", $p);
  # X3F: directory "SECd" at 4000 with two entries, its offset last
  $p = "FOVb" . ("\x44" x 3996) . "SECd" . pack("VV", 0x200, 2) . ("\x45" x 24) . pack("V", 4000); put("o-cam.x3f", $p);
  # RAF: two (offset, length) pairs from 84
  $p = "FUJIFILMCCD-RAW " . ("\0" x 68) . pack("NNNN", 148, 1000, 1148, 2000); $p .= "\0" x (148 - length $p); $p .= "\x66" x 3000; put("o-cam.raf", $p);
  # MRW: 30 x 20 pixels of 8 bits after 1000 bytes
  $p = "\0MRM" . pack("N", 1000) . ("\0" x 16) . pack("nn", 20, 30) . ("\0" x 4) . chr(8); $p .= "\x77" x (1608 - length $p); put("o-cam.mrw", $p);
  # ORF: one IFD at 8 with a strip at 100..150
  $p = "IIRO" . pack("V", 8) . pack("v", 3) . pack("vvVV", 256, 3, 1, 10) . pack("vvVV", 273, 4, 1, 100) . pack("vvVV", 279, 4, 1, 50) . pack("V", 0);
  $p .= "\x88" x (150 - length $p); put("o-cam.orf", $p);
  # ANI and CDXA RIFFs
  $p = "RIFF" . pack("V", 1000) . "ACON" . ("\x99" x 996); put("o-cursor.ani", $p);
  $p = "RIFF" . pack("V", 2000) . "CDXA" . ("\x9A" x 1996); put("o-track.cdxa", $p);
  # filler after the database, so its last page is followed by a page that is none
  put("o-after.bin", "\xAB\xCD" x 512);
'
plant o-ansi.pst 5
plant o-uni.pst 5
plant o-books.qbw 6
plant o-base.mdb -2
plant o-after.bin -3
plant o-draw.cdr 0
plant o-cam.crw 3
plant o-cam.x3f 17
plant o-cam.raf 18
plant o-cam.mrw 19
plant o-cam.orf 11
plant o-cursor.ani 22
plant o-track.cdxa 23

# --- the volume -------------------------------------------------------------
cd "$out"
rm -f fat32.img
mkfs.fat -C -F 32 -s 1 -n SIGNATURES -i 51a7e5 fat32.img 65536 >/dev/null
: > planted.txt
for entry in "${list[@]}"; do
  name=${entry% *}
  bit=${entry##* }
  mcopy -i fat32.img "src/$name" ::/
  cluster=$(mshowfat -i fat32.img "::/$name" | sed -n 's/.*<\([0-9]*\).*/\1/p')
  echo "$name $bit $cluster $(stat -c %s "src/$name")" >> planted.txt
done
mdel -i fat32.img '::/*'

# The same files on NTFS (4096-byte clusters) through the ntfs-3g mount,
# removed again; ntfs-planted.txt: NAME TYPEBIT FIRSTSECTOR SIZE of every
# file whose data lies outside the MFT in one run, the start from istat.
rm -f ntfs.img ntfs-planted.txt
truncate -s 64M ntfs.img
mkntfs -F -q -Q -s 512 -c 4096 -L SIGNATURES ntfs.img >/dev/null 2>&1
mkdir -p mnt
if have istat && ntfs-3g ntfs.img mnt 2>/dev/null; then
  for entry in "${list[@]}"; do cp "src/${entry% *}" mnt/; done
  umount mnt
  : > ntfs-planted.txt
  for entry in "${list[@]}"; do
    name=${entry% *}
    bit=${entry##* }
    inode=$(ifind -n "/$name" ntfs.img 2>/dev/null || true)
    [ -n "$inode" ] || continue
    # The $DATA attribute's clusters: one run, in order, or the file is left out.
    first=$(istat ntfs.img "$inode" | awk '
      /^Type: \$DATA \(128-/ { data = /Non-Resident/; next }
      /^Type:/ { data = 0 }
      data { for (i = 1; i <= NF; i++) { if (n > 0 && $i != last + 1) broken = 1; if (n == 0) first = $i; last = $i; n++ } }
      END { if (n > 0 && !broken) print first }')
    [ -n "$first" ] && echo "$name $bit $((first * 8)) $(stat -c %s "src/$name")" >> ntfs-planted.txt
  done
  ntfs-3g ntfs.img mnt
  rm -f mnt/*
  umount mnt
else
  rm -f ntfs.img
fi
rmdir mnt 2>/dev/null || true

: > photorec.txt
if have photorec; then
  rm -rf pr && mkdir pr
  cp fat32.img pr-image.img
  (cd pr && timeout 300 photorec /log /d "$out/pr/out" /cmd "$out/pr-image.img" fileopt,everything,enable,search \
    >/dev/null 2>&1) || true
  find pr -type f -name 'f*' | sed -n 's/.*\/f\([0-9]*\)[^/]*$/\1/p' | sort -n > photorec.txt
  rm -rf pr pr-image.img
fi
