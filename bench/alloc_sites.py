#!/usr/bin/python3
"""Heap allocations per request from two DHAT profiles of the same binary that differ only in
the number of requests served (the second served COUNT more):

    alloc_sites.py FEWER.json MORE.json COUNT [TOP]

Prints blocks and bytes per request in all, then the TOP call sites (default 10). A site is the
innermost frame of our own code on the allocating stack, with the library call it made."""
import collections
import json
import re
import sys

OURS = re.compile(r"cubbyhold::")


def frame_text(entry):
    # "0x4A2B3C: function (file.cpp:12)" -> "function (file.cpp:12)"
    return re.sub(r"^0x[0-9A-Fa-f]+: ", "", entry)


def short(text, width=110):
    text = re.sub(r"\(in /[^)]*\)", "", text)
    text = re.sub(r"\(([^()]*/)?([^/()]+:\d+)\)$", r"(\2)", text)
    text = re.sub(r"std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
                  "std::string", text)
    return text if len(text) <= width else text[: width - 3] + "..."


def site(frames):
    for i, f in enumerate(frames):
        if OURS.search(f):
            callee = frames[i - 1] if i > 0 else ""
            return short(f), short(callee, 90)
    return short(frames[-1] if frames else "?"), short(frames[0] if frames else "", 90)


def load(path):
    data = json.load(open(path))
    ftbl = [frame_text(f) for f in data["ftbl"]]
    sites = collections.Counter()
    blocks = collections.Counter()
    for pp in data["pps"]:
        frames = [ftbl[i] for i in pp["fs"]]
        key = site(frames)
        blocks[key] += pp["tbk"]
        sites[key] += pp["tb"]
    return blocks, sites


def main():
    fewer, more, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    top = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    b0, s0 = load(fewer)
    b1, s1 = load(more)
    keys = set(b0) | set(b1)
    rows = [(k, (b1[k] - b0[k]) / count, (s1[k] - s0[k]) / count) for k in keys]
    total_blocks = sum(r[1] for r in rows)
    total_bytes = sum(r[2] for r in rows)
    print(f"allocations per request: {total_blocks:.1f} blocks, {total_bytes:.0f} bytes")
    rows.sort(key=lambda r: (-r[1], -r[2]))
    print(f"{'blocks':>7} {'bytes':>7}  site  <-  library call")
    for (ours, callee), nb, nbytes in rows[:top]:
        if nb < 0.05:
            break
        print(f"{nb:7.2f} {nbytes:7.0f}  {ours}")
        print(f"{'':17}<- {callee}")


main()
