#!/usr/bin/env python3
"""What ldmtool shows of the dynamic disks given, one line per object:
  volume NAME TYPE SIZE CHUNK PART,PART,...
  partition NAME START SIZE DISK
  disk NAME DATA-START
"""
import json
import subprocess
import sys


def run(*args):
    cmd = ["ldmtool"]
    for d in sys.argv[1:]:
        cmd += ["-d", d]
    r = subprocess.run(cmd + list(args), capture_output=True, text=True, check=True)
    return json.loads(r.stdout)


for group in run("scan", *sys.argv[1:]):
    dg = run("show", "diskgroup", group)
    for name in dg["volumes"]:
        v = run("show", "volume", group, name)
        print("volume", name, v["type"], v["size"], v.get("chunk-size", 0), ",".join(v["partitions"]))
        for p in v["partitions"]:
            q = run("show", "partition", group, p)
            print("partition", p, q["start"], q["size"], q["disk"])
    for name in dg["disks"]:
        d = run("show", "disk", group, name)
        print("disk", name, d["data-start"])
