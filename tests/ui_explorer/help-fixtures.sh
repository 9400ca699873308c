#!/usr/bin/env bash
# The help file of the help windows, compiled by chmcmd (fp-utils):
#   Revenna.chm  topics 2000, 3000 and 3005 mapped by context id ([MAP]),
#                a table of contents, and the window types "main_win" and
#                "win_dynamic"
set -euo pipefail
out=$1
rm -rf "$out" && mkdir -p "$out/src"
cd "$out/src"

for id in 2000 3000 3005; do
  printf '<html><head><title>Topic %s</title></head><body><h1>Topic %s</h1></body></html>\n' "$id" "$id" > "t$id.htm"
done
printf '<html><head><title>Contents</title></head><body><h1>Contents</h1></body></html>\n' > index.htm
cat > toc.hhc <<'TOC'
<html><body><ul>
<li><object type="text/sitemap"><param name="Name" value="Contents"><param name="Local" value="index.htm"></object>
<li><object type="text/sitemap"><param name="Name" value="Topic 2000"><param name="Local" value="t2000.htm"></object>
<li><object type="text/sitemap"><param name="Name" value="Topic 3000"><param name="Local" value="t3000.htm"></object>
<li><object type="text/sitemap"><param name="Name" value="Topic 3005"><param name="Local" value="t3005.htm"></object>
</ul></body></html>
TOC
cat > Revenna.hhp <<'HHP'
[OPTIONS]
Compatibility=1.1 or later
Compiled file=Revenna.chm
Contents file=toc.hhc
Default topic=index.htm
Default Window=main_win
Title=Revenna

[WINDOWS]
main_win="Revenna","toc.hhc",,"index.htm","index.htm",,,,,0x2520,,0x3006,,,,,,,,0
win_dynamic="Revenna dynamic","toc.hhc",,"t3000.htm","t3000.htm",,,,,0x2520,,0x3006,,,,,,,,0

[FILES]
index.htm
t2000.htm
t3000.htm
t3005.htm

[ALIAS]
IDH_2000=t2000.htm
IDH_3000=t3000.htm
IDH_3005=t3005.htm

[MAP]
#define IDH_2000 2000
#define IDH_3000 3000
#define IDH_3005 3005
HHP
chmcmd Revenna.hhp >chmcmd.log 2>&1 || { cat chmcmd.log >&2; exit 1; }
mv Revenna.chm "$out/"
