#!/usr/bin/env python3
"""Makes the synthetic book project of the generation benchmark:

    python3 bench/make_bench_project.py <target folder> [pages]

A point-read-machine book of 300 pages unless told otherwise; per page a
page picture, two outline files (study and quiz), about 67 script rows and
20 voice files (MPEG audio frames behind an ID3 tag): for 300 pages about
20,000 rows and 6,000 voice files making about 300 MB of media. Made in a
temporary folder by the benchmark; never committed.

Standard library only, apart from ffmpeg for the one page picture (copied to
every page); without ffmpeg the picture is written as a PPM image, which the
program decodes by its content as well.
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
from make_example import (NEW_BOOK_DEFAULTS, book_info_bytes, draw_page,  # noqa: E402
                          ini_text, profile_struct_text)

PAGES = 300
OUTLINES_PER_PAGE = 33  # two script rows each: about 20,000 rows for 300 pages
VOICES_PER_PAGE = 20
VOICE_FILES = VOICES_PER_PAGE * PAGES
VOICE_BYTES = 50 * 1024  # 6,000 x 50 KB: about 300 MB for 300 pages
TITLE = "基准书"


def mp3_voice(seed):
    """An ID3v2 tag of 1 KB, then MPEG-1 Layer III frames (128 kbit/s,
    44.1 kHz, 417 bytes) filled with noise up to VOICE_BYTES."""
    size = 1024 - 10
    tag = b"ID3\x03\x00\x00" + bytes((size >> s) & 0x7F for s in (21, 14, 7, 0)) + bytes(size)
    frames = bytearray()
    rng = random.Random(seed)
    while len(frames) + 417 <= VOICE_BYTES - len(tag):
        frames += b"\xFF\xFB\x90\x00" + rng.randbytes(413)
    return tag + bytes(frames)


def outline_records(page, count, mode):
    side = 1 if page % 2 == 1 else 2
    origin = (24, 16) if side == 1 else (39, 16)
    data = bytearray()
    for n in range(1, count + 1):
        column, row = (n - 1) % 3, (n - 1) // 3
        left, top = 140 + 320 * column, 200 + 130 * row
        right, bottom = left + 300, top + 110
        geometry = struct.pack("<16h", 0, left, top, right, bottom, left, top, right, bottom,
                               0, 0, 0, 0, 0, 0, 0)
        data += struct.pack("<I", n) + geometry + struct.pack("<5i", side, origin[0], origin[1],
                                                              mode, 1)
    return bytes(data)


def script_rows():
    rows = []
    voice = 0
    for page in range(1, PAGES + 1):
        rows.append(["page", "", "", "p%d" % page, "", "", "", ""])
        for n in range(1, OUTLINES_PER_PAGE + 1):
            rows.append([str(n), "c0", "word %d of page %d" % (n, page), "en,word",
                         "v%05d" % (voice % VOICE_FILES), "", "", ""])
            voice += 1
            rows.append(["", "c1", "第%d页第%d个词" % (page, n), "cn",
                         "v%05d" % (voice % VOICE_FILES), "", "", ""])
            voice += 1
    rows.append(["sys", "", "", "", "", "", "", ""])
    rows.append(["1", "c0", "Welcome", "en", "v00000", "", "", ""])
    return rows


def page_picture(target):
    ppm = draw_page(1, "BENCH", [("ONE", (200, 40, 40)), ("PEN", (40, 40, 200))])
    if shutil.which("ffmpeg"):
        with tempfile.NamedTemporaryFile(suffix=".ppm") as source:
            source.write(ppm)
            source.flush()
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", source.name, "-q:v",
                            "6", target], check=True)
    else:
        with open(target, "wb") as out:
            out.write(ppm)


def build(target):
    for name in ["eng", "chn", "oliFile", "oliTest", "picture", "script", "tmp", "log", "data"]:
        os.makedirs(os.path.join(target, name), exist_ok=True)

    fields = dict(NEW_BOOK_DEFAULTS)
    fields.update({"szProjectName": "bench", "szTitle": TITLE, "nTotalPages": PAGES,
                   "szScriptPath": os.path.join(target, "script", "bench.script"),
                   "nGrade": 4, "nCourse": 0})
    record = book_info_bytes(fields)
    with open(os.path.join(target, "bench.zuz"), "wb") as out:
        out.write(ini_text([("设置", [("书本信息", profile_struct_text(record))]),
                            ("工程设置", [("最后页", "1")])]))

    with open(os.path.join(target, "script", "bench.script"), "wb") as out:
        out.write(b"".join(("\t".join(row) + "\t\r\n").encode("cp936") for row in script_rows()))

    picture = os.path.join(target, "picture", "p001.jpg")
    page_picture(picture)
    for page in range(1, PAGES + 1):
        if page > 1:
            # The same picture for every page: linked where the file system
            # allows, which spares a large book's disk.
            copy = os.path.join(target, "picture", "p%03d.jpg" % page)
            try:
                os.link(picture, copy)
            except OSError:
                shutil.copyfile(picture, copy)
        with open(os.path.join(target, "oliFile", "p%03d.oli" % page), "wb") as out:
            out.write(outline_records(page, OUTLINES_PER_PAGE, 0))
        with open(os.path.join(target, "oliTest", "p%03d.olit" % page), "wb") as out:
            out.write(outline_records(page, OUTLINES_PER_PAGE // 3, 1))

    for i in range(VOICE_FILES):
        with open(os.path.join(target, "eng", "v%05d.mp3" % i), "wb") as out:
            out.write(mp3_voice(i))

    total = sum(os.path.getsize(os.path.join(root, f))
                for root, _, files in os.walk(target) for f in files)
    print("%s: %d bytes" % (target, total))


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_bench_project.py <target folder> [pages]")
    if len(sys.argv) == 3:
        PAGES = int(sys.argv[2])
        VOICE_FILES = VOICES_PER_PAGE * PAGES
    build(sys.argv[1])
