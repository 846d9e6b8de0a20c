#!/usr/bin/env python3
"""Writes the .script fixtures as the Windows program writes them: code page
936 bytes, one TAB after each of the eight cells, CR LF line ends."""

rows = [
    ["page", "", "", "p1-p2", "", "", "", ""],
    ["1", "c0", "你好，世界", "en,cn", "hello,world_c", "", "p1.png", ""],
    ["", "", "丂$乗亇乸 trail bytes", "", "", "", "", ""],
    ["1.1", "c1", "##&&行&&##", "ig", "hang_c", "w001_hl", "", "attr=kok;name=歌"],
    ["2", "", "@$重$@ 多音字", "link", "", "a.swf;b.swf", "l1,right1", "pos=(10,20;30,40);attr=egg"],
    ["quiz", "", "", "p1-p1", "", "", "", ""],
    ["1", "", "题目一", "", "q1", "", "", ""],
    ["", "", "", "", "", "", "", ""],
    ["2", "C0_Random", "<Font WColor=Red Bold=True>红</Font>", "choose1", "q2;q3", "", "", ""],
]

with open("windows.script", "wb") as out:
    for row in rows:
        out.write(b"".join(cell.encode("cp936") + b"\t" for cell in row) + b"\r\n")

# A hand-edited file: lines of different widths, a ninth cell, spaces and
# full-width separators in list columns, a missing line end at the end.
edited = [
    ["12", "", "Hello"],
    ["3", "c0， c1", "a  b", "p 3，p4", "x ；y", "", "", "k=a，b", "line9", "lost"],
    [],
    ["page", "", "", "p*3-p*4"],
]
with open("edited.script", "wb") as out:
    out.write(b"\r\n".join(b"\t".join(c.encode("cp936") for c in row) for row in edited))
