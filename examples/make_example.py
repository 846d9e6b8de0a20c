#!/usr/bin/env python3
"""Builds the example book project examples/demo/.

The result is committed; run this only to change or rebuild it:

    python3 examples/make_example.py [target folder]

The folder holds two project files over the same pages, script and media:
demo.zuz, a point-read-machine book, and demo.uvprj, the same book for the
learning computer (whose book also carries the textbook pictures). Pressing
F5 on them writes every block the generator knows, with no error or
warning in the build log: front matter, body and appendix pages on both
sides of the spread, outlines (one region of two shapes), texts with markup and lyrics, voices with ID3 tags and
the system voice, pictures, a video clip, special data, a group, a game
outline, a page-start entry and the language names.

Standard library only. Page pictures are drawn here and turned into JPEG by
ffmpeg; voices are spoken by espeak-ng and turned into MP3 (with ID3 tags) by
lame. Without espeak-ng the voices are short tone phrases; without lame they
stay WAV; without ffmpeg the generator stops (pictures cannot be written).

The module is also an independent description of the 3076-byte book record
and of the private-profile struct text, for tests of the program:

    from make_example import book_info_bytes, profile_struct_text, NEW_BOOK_DEFAULTS
    record = book_info_bytes({"szTitle": "书名", "nTotalPages": 4})
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

# ---------------------------------------------------------------------------
# Book record

BOOK_INFO_SIZE = 3076

# (offset, struct format or "text", size in bytes, field name)
BOOK_INFO_LAYOUT = [
    (0, "<i", 4, "nState"),
    (4, "<I", 4, "nCreateStamp"),
    (8, "text", 260, "szProjectName"),
    (268, "text", 128, "szTitle"),
    (396, "text", 520, "szScriptPath"),
    (916, "text", 256, "szPublisher"),
    (1172, "<h", 2, "nEdition"),
    (1174, "<h", 2, "nPrintRun"),
    (1176, "text", 32, "szIsbn"),
    (1208, "<i", 4, "nTotalPages"),
    (1212, "<h", 2, "nBodyStartPage"),
    (1216, "<i", 4, "bFirstPageLeft"),
    (1220, "<h", 2, "nPagesBeforeZero"),
    (1222, "<h", 2, "nLanguage1"),
    (1224, "<h", 2, "nLanguage2"),
    (1226, "<h", 2, "nGrade"),
    (1228, "<h", 2, "nCourse"),
    (1230, "<h", 2, "nShowText"),
    (1232, "<i", 4, "nDataVersion"),
    (1236, "<i", 4, "nTextEncoding"),
    (1240, "<i", 4, "nFontVersion"),
    (1244, "text", 16, "szCompany"),
    (1260, "<i", 4, "nBinding"),
    (1264, "<i", 4, "nLayout"),
    (1268, "<i", 4, "nWidthMm"),
    (1272, "<i", 4, "nHeightMm"),
    (1276, "<i", 4, "nThicknessMm"),
    (1280, "<i", 4, "nGrooveVersion"),
    (1284, "<i", 4, "nGrooveHeight"),
    (1288, "<i", 4, "nGrooveHeight2"),
    (1292, "text", 1012, "szAbout"),
    (2304, "<i", 4, "nBlackEdgeLeft"),
    (2308, "<i", 4, "nBlackEdgeRight"),
    (2312, "<8h", 16, "anTrim"),
    (2328, "<i", 4, "nBlankPageCount"),
    (2332, "<20H", 40, "wBlankPages"),
    (2376, "<B", 1, "nVolume"),
    (2380, "text", 4, "szPronunciation"),
    (2384, "<h", 2, "nBookType"),
    (2386, "<h", 2, "nTrainingType"),
    (2388, "<h", 2, "nPublisherIndex"),
    (2390, "<h", 2, "nDevice"),
    (2396, "<i", 4, "nQuizType"),
    (2400, "<B", 1, "nListeningUnit"),
    (2404, "<i", 4, "nCipherCode"),
    (2408, "password", 36, "szPassword"),
    (2444, "<i", 4, "nPinyinVersion"),
]

def _check_layout():
    end = 0
    for offset, fmt, size, name in BOOK_INFO_LAYOUT:
        assert offset >= end, "%s overlaps the field before it" % name
        assert fmt in ("text", "password") or struct.calcsize(fmt) == size, name
        end = offset + size
    assert end <= BOOK_INFO_SIZE


_check_layout()

# What a new project holds when the author changes nothing in the wizard.
NEW_BOOK_DEFAULTS = {
    "nState": 1,
    "nCreateStamp": 0x20120129,
    "szProjectName": "NewBook",
    "szTitle": "NewBook",
    "szScriptPath": "",
    "szPublisher": "",
    "nEdition": 1,
    "nPrintRun": 1,
    "szIsbn": "",
    "nTotalPages": 0,
    "nBodyStartPage": 1,
    "bFirstPageLeft": 1,
    "nPagesBeforeZero": 0,
    "nLanguage1": 0,
    "nLanguage2": 0,
    "nGrade": 0,
    "nCourse": 0,
    "nShowText": 0,
    "nDataVersion": 130,
    "nTextEncoding": 0,
    "nFontVersion": -1,
    "szCompany": "Ltd",
    "nBinding": 0,
    "nLayout": 1,
    "nWidthMm": 180,
    "nHeightMm": 260,
    "nThicknessMm": 10,
    "nGrooveVersion": 0,
    "nGrooveHeight": 10,
    "nGrooveHeight2": 0,
    "szAbout": "",
    "nDevice": 3,
}


def encode_text_field(text, size, terminated=True):
    """Code page 936 bytes of text in a zero-filled field of size bytes; cut so
    that no double-byte character is split and, when terminated, one zero byte
    is always left."""
    data = text.encode("cp936")
    limit = size - 1 if terminated else size
    if len(data) > limit:
        cut = b""
        for ch in text:
            piece = ch.encode("cp936")
            if len(cut) + len(piece) > limit:
                break
            cut += piece
        data = cut
    return data + b"\0" * (size - len(data))


def book_info_bytes(fields):
    """The 3076-byte book record: fields by name (see BOOK_INFO_LAYOUT); every
    field not given and every gap is zero."""
    unknown = set(fields) - {name for _, _, _, name in BOOK_INFO_LAYOUT}
    if unknown:
        raise KeyError("unknown book record fields: %s" % ", ".join(sorted(unknown)))
    record = bytearray(BOOK_INFO_SIZE)
    for offset, fmt, size, name in BOOK_INFO_LAYOUT:
        if name not in fields:
            continue
        value = fields[name]
        if fmt == "text":
            packed = encode_text_field(value, size)
        elif fmt == "password":
            packed = encode_text_field(value, size, terminated=False)
        elif isinstance(value, (list, tuple)):
            packed = struct.pack(fmt, *value)
        else:
            packed = struct.pack(fmt, value)
        assert len(packed) == size, name
        record[offset:offset + size] = packed
    return bytes(record)


def book_info_fields(record):
    """Reads a record back into a dict (texts decoded up to their first zero)."""
    if len(record) != BOOK_INFO_SIZE:
        raise ValueError("a book record has %d bytes, not %d" % (BOOK_INFO_SIZE, len(record)))
    fields = {}
    for offset, fmt, size, name in BOOK_INFO_LAYOUT:
        raw = record[offset:offset + size]
        if fmt in ("text", "password"):
            fields[name] = raw.split(b"\0", 1)[0].decode("cp936")
        else:
            values = struct.unpack(fmt, raw)
            fields[name] = list(values) if len(values) > 1 else values[0]
    return fields


def profile_struct_text(data):
    """A private-profile struct value: upper-case hex of every byte, then one
    checksum byte, the sum of the bytes mod 256."""
    return (bytes(data) + bytes([sum(data) % 256])).hex().upper()


def profile_struct_bytes(text):
    """The bytes of a struct value; ValueError on a wrong checksum."""
    raw = bytes.fromhex(text.strip())
    if not raw or sum(raw[:-1]) % 256 != raw[-1]:
        raise ValueError("struct value checksum does not match")
    return raw[:-1]


def ini_text(sections):
    """A private-profile ini file: [(section, [(key, value), ...]), ...] as code
    page 936 bytes with CR LF line ends."""
    lines = []
    for section, entries in sections:
        lines.append("[%s]" % section)
        lines.extend("%s=%s" % (key, value) for key, value in entries)
    return ("\r\n".join(lines) + "\r\n").encode("cp936")


# ---------------------------------------------------------------------------
# The demo book

PROJECT_NAME = "demo"
BOOK_TITLE = "快乐英语 三年级上册"
PAGE_WIDTH, PAGE_HEIGHT = 1240, 1754  # A4 at 150 dots per inch

FOLDERS = ["chn", "eng", "oliFile", "picture", "script", "oliTest", "smallPic", "tmp", "log",
           "cfg", "video", "data", "image", "names"]

# Voices by id: ids without extension live in eng/ (chn/ when they end with
# "_c") as .mp3 or .wav; ids with an extension live in data/.
VOICES = {
    "apple": ("en", "apple"),
    "cat": ("en", "cat"),
    "pingguo_c": ("zh", "苹果"),
    "mao_c": ("zh", "小猫"),
    "hello": ("en", "Hello!"),
    "good_morning": ("en", "Good morning."),
    "dog": ("en", "dog"),
    "bird": ("en", "bird"),
    "book": ("en", "book"),
    "pen": ("en", "pen"),
    "unit1_guide": ("en", "Unit one. Touch a word and listen."),
    "page_two": ("en", "Page two. Say hello."),
    "row_song": ("en", "Row, row, row your boat."),
    "system": ("en", "Welcome to Happy English."),
    "bell.wav": (None, None),
}

# Each page: header, then cards (word, colour, voice ids of the word).
PAGES = [
    ("UNIT 1", [("APPLE", (200, 40, 40)), ("CAT", (230, 150, 40))]),
    ("GREETINGS", [("HELLO", (60, 120, 200)), ("GOOD MORNING", (90, 170, 90))]),
    ("ANIMALS", [("DOG", (150, 100, 60)), ("BIRD", (70, 160, 210))]),
    ("MY BAG", [("BOOK", (120, 80, 170)), ("PEN", (40, 40, 40))]),
]

# The point-read script: section rows ("page" with the page reference and the
# section word in the attribute cell), then one row per outline: number, voice
# attributes, text, attributes, voices, video, pictures, special data. Page 1
# is front matter, pages 2 and 3 the body, page 4 the appendix; the rows of
# pages 1 and 2 are those of the first version of the example, which the
# end-to-end tests walk through.
SCRIPT_ROWS = [
    ["page", "", "", "p1,pref", "", "", "", ""],
    ["1", "c0", "<Font WColor=Red Bold=True>UNIT 1</Font>", "en,ig", "unit1_guide", "", "", ""],
    ["2", "c0", "apple", "en,word", "apple", "", "apple.png", ""],
    ["", "c1", "苹果", "cn", "pingguo_c", "", "", ""],
    ["3", "c0", "cat", "en,word", "cat", "", "", ""],
    ["", "c1", "小猫", "cn", "mao_c", "", "", ""],
    ["page", "", "", "p2", "", "", "", ""],
    ["1", "c0", "Hello!", "en,game", "hello", "", "", ""],
    ["2", "c0", "Good &*morning*&.", "en", "good_morning", "", "", ""],
    ["page", "", "", "p3", "", "", "", ""],
    ["1", "c0", "dog", "en,word,group(1,2)", "dog", "dog_hl", "", ""],
    ["2", "c0", "bird", "en,word", "bird", "", "", ""],
    ["3", "se", "", "", "bell.wav", "", "", ""],
    ["page", "", "", "p4,apdx", "", "", "", ""],
    ["1", "c0", "book", "en,word,spd", "book", "", "", "attr=art;file=book.dat;ma=2;mi=1"],
    ["2", "c0", "pen", "en,word", "pen", "", "", ""],
    ["3", "c0", "[00:00.50]Row, row,[00:01.80]row your boat.", "en,sg", "row_song", "", "", ""],
    ["page_start", "", "", "p2", "", "", "", ""],
    ["", "c0", "Page two: greetings.", "en", "page_two", "", "", ""],
    ["sys", "", "", "", "", "", "", ""],
    ["1", "c0", "Welcome", "en,sysvoice", "system", "", "", ""],
]

# The book's names by language (names/names.mln): language number, long
# name, short name.
LANGUAGE_NAMES = [
    (13, "快乐英语 三年级上册", "快乐英语"),
    (1, "Happy English, Grade 3, Volume 1", "Happy English"),
]


def demo_book_info():
    fields = dict(NEW_BOOK_DEFAULTS)
    fields.update({
        "szProjectName": PROJECT_NAME,
        "szTitle": BOOK_TITLE,
        # As the Windows program stored it; opening finds the script again in
        # the project's own script folder.
        "szScriptPath": "D:\\Books\\demo\\script\\demo.script",
        "szPublisher": "示例教育出版社",
        "szIsbn": "无ISBN",
        "nTotalPages": len(PAGES),
        "nGrade": 2,
        "szAbout": "示例点读书：四页英语单词与句子，每个单词带中英文语音。",
        "nWidthMm": 185,
        "nHeightMm": 260,
        "nThicknessMm": 2,
        "nVolume": 1,
        "szPronunciation": "UK",
    })
    return book_info_bytes(fields)


def project_file_bytes(device=3):
    record = demo_book_info()
    if device != 3:
        fields = book_info_fields(record)
        fields["nDevice"] = device
        record = book_info_bytes(fields)
    return ini_text([
        ("设置", [("书本信息", profile_struct_text(record))]),
        ("工程设置", [("最后页", "1"), ("勾勒模式", "0"), ("勾勒形状", "0")]),
    ])


def script_bytes():
    # As the program writes a .script: eight cells, each followed by a TAB.
    return b"".join(("\t".join(row) + "\t\r\n").encode("cp936") for row in SCRIPT_ROWS)


# ---------------------------------------------------------------------------
# Page pictures

FONT = {  # 5 x 7 capitals
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, width, height, paper):
        self.width, self.height = width, height
        self.pixels = bytearray(bytes(paper) * (width * height))

    def rect(self, x0, y0, x1, y1, colour):
        x0, x1 = max(0, x0), min(self.width, x1)
        row = bytes(colour) * max(0, x1 - x0)
        for y in range(max(0, y0), min(self.height, y1)):
            start = (y * self.width + x0) * 3
            self.pixels[start:start + len(row)] = row

    def frame(self, x0, y0, x1, y1, colour, thickness):
        self.rect(x0, y0, x1, y0 + thickness, colour)
        self.rect(x0, y1 - thickness, x1, y1, colour)
        self.rect(x0, y0, x0 + thickness, y1, colour)
        self.rect(x1 - thickness, y0, x1, y1, colour)

    def disc(self, cx, cy, radius, colour):
        for dy in range(-radius, radius + 1):
            half = int(math.sqrt(radius * radius - dy * dy))
            self.rect(cx - half, cy + dy, cx + half + 1, cy + dy + 1, colour)

    def text(self, x, y, text, scale, colour):
        for ch in text:
            for row, bits in enumerate(FONT[ch]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + col * scale, y + row * scale, x + (col + 1) * scale,
                                  y + (row + 1) * scale, colour)
            x += 6 * scale

    def ppm(self):
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + bytes(self.pixels)


def text_width(text, scale):
    return len(text) * 6 * scale - scale


def draw_page(number, header, cards):
    ink, grey = (35, 35, 40), (150, 150, 155)
    page = Canvas(PAGE_WIDTH, PAGE_HEIGHT, (250, 248, 240))
    page.frame(60, 60, PAGE_WIDTH - 60, PAGE_HEIGHT - 60, (200, 200, 200), 3)
    page.rect(100, 100, PAGE_WIDTH - 100, 230, (225, 235, 245))
    page.text((PAGE_WIDTH - text_width(header, 12)) // 2, 124, header, 12, ink)

    for i, (word, colour) in enumerate(cards):
        top = 300 + i * 560
        page.frame(140, top, PAGE_WIDTH - 140, top + 500, grey, 4)
        page.disc(340, top + 250, 150, colour)
        if word == "APPLE":
            page.rect(333, top + 80, 348, top + 120, (90, 60, 30))
        scale = 14 if len(word) <= 6 else 7
        page.text(560, top + 200, word, scale, ink)
        # Lines of small print under the word.
        for line in range(3):
            width = 500 - (line * 97 + i * 41) % 180
            page.rect(560, top + 340 + line * 38, 560 + width, top + 358 + line * 38, grey)

    for line in range(5):
        width = PAGE_WIDTH - 280 - (line * 131 + number * 53) % 320
        page.rect(140, 1410 + line * 40, 140 + width, 1428 + line * 40, grey)

    label = "- %d -" % number
    page.text((PAGE_WIDTH - text_width(label, 6)) // 2, PAGE_HEIGHT - 130, label, 6, ink)
    return page.ppm()


def write_jpeg(ppm, target, quality=6):
    with tempfile.NamedTemporaryFile(suffix=".ppm") as source:
        source.write(ppm)
        source.flush()
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", source.name, "-q:v",
                        str(quality), target], check=True)


# ---------------------------------------------------------------------------
# Voices

def tone_phrase(path, seed):
    """A short phrase of gliding tones, when no speech synthesiser is there."""
    rate = 16000
    frames = bytearray()
    for note in range(3):
        freq = 220 + ((seed * 7 + note * 5) % 12) * 20
        for i in range(int(rate * 0.18)):
            envelope = math.sin(math.pi * i / (rate * 0.18))
            value = int(9000 * envelope * math.sin(2 * math.pi * freq * i / rate))
            frames += struct.pack("<h", value)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def bell(path):
    rate = 16000
    frames = bytearray()
    for i in range(int(rate * 0.6)):
        t = i / rate
        value = math.exp(-5 * t) * (math.sin(2 * math.pi * 880 * t)
                                    + 0.5 * math.sin(2 * math.pi * 1320 * t))
        frames += struct.pack("<h", int(10000 * value))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def write_voice(folder, voice_id, language, text, seed):
    if language is None:
        bell(os.path.join(folder, "data", voice_id))
        return
    sub = "chn" if voice_id.lower().endswith("_c") else "eng"
    wav = os.path.join(folder, sub, voice_id + ".wav")
    if shutil.which("espeak-ng"):
        voice = "cmn" if language == "zh" else "en-gb"
        subprocess.run(["espeak-ng", "-v", voice, "-s", "130", "-w", wav, text], check=True)
    else:
        tone_phrase(wav, seed)
    if shutil.which("lame"):
        # With an ID3v2 tag in front, which the book leaves out.
        subprocess.run(["lame", "--quiet", "-m", "m", "--resample", "16", "-b", "32",
                        "--add-id3v2", "--tt", text, "--ta", "Quorvel example", wav,
                        wav[:-4] + ".mp3"], check=True)
        os.remove(wav)


# ---------------------------------------------------------------------------

def write_file(path, data):
    with open(path, "wb") as out:
        out.write(data)


# The outlines of each page in study mode (oliFile/p%03d.oli): number, shape
# type (0 rectangle, 1 triangle, 2 ellipse, 4 polygon) and its points in page
# pixels, drawn around what draw_page() paints, so the example opens with its
# pages outlined. Rectangles and ellipses are given by their box; triangles and
# polygons by their corners. Two records with the same number make one region
# of two shapes. All are rectangles: the point-read machine takes every other
# shape as a rectangle of its first two points and warns of it, and F5 on the
# example makes a book without errors or warnings.
HEADER_BOX = (100, 100, 1140, 228)
UPPER_CARD = (140, 300, 1100, 800)
LOWER_CARD = (140, 860, 1100, 1360)
LOWER_DISC = (190, 960, 490, 1260)
SMALL_PRINT = (140, 1400, 1050, 1600)
LOWER_WORD_BOX = (560, 1040, 1000, 1200)
OUTLINES = {
    1: [(1, 0, HEADER_BOX), (2, 0, UPPER_CARD), (3, 0, LOWER_DISC)],
    2: [(1, 0, UPPER_CARD), (2, 0, LOWER_CARD)],
    3: [(1, 0, UPPER_CARD), (2, 0, LOWER_DISC), (2, 0, LOWER_WORD_BOX),
        (3, 0, SMALL_PRINT)],
    4: [(1, 0, UPPER_CARD), (2, 0, LOWER_CARD), (3, 0, SMALL_PRINT)],
}

# Portrait pages with the first page on the left: odd pages lie on the left
# of the spread. The grid origin is that of the page's default grid (39
# pixels from the spine, 18 from the bottom, whole cells of 6.5 x 3.5 mm at
# 100 dots per inch): left (24, 16), right (39, 16).
def page_side(page):
    return 1 if page % 2 == 1 else 2


def grid_origin(side):
    return (24, 16) if side == 1 else (39, 16)


def shape_geometry(shape, points):
    """The 32-byte shape: type, box, points 1 and 2, angle, points 3 and 4,
    two spare values (zero)."""
    if shape in (0, 2):
        left, top, right, bottom = points
        if shape == 0:
            p = [left, top, right, bottom, 0, 0, 0, 0]
        else:  # an ellipse keeps its centre and radii
            p = [(left + right) // 2, (top + bottom) // 2, (right - left) // 2,
                 (bottom - top) // 2, 0, 0, 0, 0]
    else:
        xs = [x for x, _ in points]
        ys = [y for _, y in points]
        left, top, right, bottom = min(xs), min(ys), max(xs), max(ys)
        corners = list(points) + [(0, 0)] * (4 - len(points))
        p = [corners[0][0], corners[0][1], corners[1][0], corners[1][1],
             corners[2][0], corners[2][1], corners[3][0], corners[3][1]]
    # type, box, x1 y1 x2 y2, angle 0, x3 y3 x4 y4, spare
    return struct.pack("<16h", shape, left, top, right, bottom, p[0], p[1], p[2], p[3], 0,
                       p[4], p[5], p[6], p[7], 0, 0)


def outline_file_bytes(page, outlines):
    """56-byte outline records: number, 32-byte shape, page side, the grid
    origin of the page's default grid, study mode, shown."""
    side = page_side(page)
    origin = grid_origin(side)
    data = b""
    for number, shape, points in outlines:
        data += (struct.pack("<I", number) + shape_geometry(shape, points)
                 + struct.pack("<5i", side, origin[0], origin[1], 0, 1))
    return data


# ---------------------------------------------------------------------------
# Other media

def language_names_bytes():
    """names/names.mln: 256-byte records of language number, long name
    (128 bytes) and short name (124 bytes)."""
    data = b""
    for number, long_name, short_name in LANGUAGE_NAMES:
        data += (struct.pack("<i", number) + encode_text_field(long_name, 128)
                 + encode_text_field(short_name, 124))
    return data


def swf_bytes(width, height):
    """A one-frame Flash clip of the given size in pixels: the header, the
    frame rectangle (16-bit fields, in twips), rate, count and the end tag."""
    bits = "10000"  # 16 bits per field
    for value in (0, width * 20, 0, height * 20):
        bits += format(value, "016b")
    bits += "0" * (-len(bits) % 8)
    rect = int(bits, 2).to_bytes(len(bits) // 8, "big")
    body = rect + struct.pack("<HH", 12 << 8, 1) + struct.pack("<H", 0)
    return b"FWS" + bytes([6]) + struct.pack("<I", 8 + len(body)) + body


def picture_png(width, height, colour):
    """A small picture for the script's picture cell, drawn by ffmpeg."""
    canvas = Canvas(width, height, (255, 255, 255))
    canvas.disc(width // 2, height // 2 + 4, min(width, height) // 2 - 6, colour)
    canvas.rect(width // 2 - 2, 2, width // 2 + 3, 14, (90, 60, 30))
    return canvas.ppm()


def write_png(ppm, target):
    with tempfile.NamedTemporaryFile(suffix=".ppm") as source:
        source.write(ppm)
        source.flush()
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", source.name, target],
                       check=True)


def draw_cover(title_lines, colour):
    """A front or back cover: a coloured page with large capitals."""
    cover = Canvas(PAGE_WIDTH, PAGE_HEIGHT, colour)
    cover.frame(60, 60, PAGE_WIDTH - 60, PAGE_HEIGHT - 60, (255, 255, 255), 12)
    for i, line in enumerate(title_lines):
        cover.text((PAGE_WIDTH - text_width(line, 16)) // 2, 500 + i * 200, line, 16,
                   (255, 255, 255))
    return cover.ppm()


def write_small_jpeg(ppm, target, width):
    """A small copy of a page for smallPic/."""
    with tempfile.NamedTemporaryFile(suffix=".ppm") as source:
        source.write(ppm)
        source.flush()
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", source.name, "-vf",
                        "scale=%d:-1" % width, "-q:v", "8", target], check=True)


def build(target):
    if shutil.which("ffmpeg") is None:
        sys.exit("make_example.py: ffmpeg is needed to write the page pictures")
    if os.path.isdir(target):
        shutil.rmtree(target)
    for name in FOLDERS:
        os.makedirs(os.path.join(target, name))

    write_file(os.path.join(target, PROJECT_NAME + ".zuz"), project_file_bytes())
    write_file(os.path.join(target, PROJECT_NAME + ".uvprj"), project_file_bytes(device=2))
    write_file(os.path.join(target, "script", PROJECT_NAME + ".script"), script_bytes())
    for number, (header, cards) in enumerate(PAGES, start=1):
        page = draw_page(number, header, cards)
        write_jpeg(page, os.path.join(target, "picture", "p%03d.jpg" % number))
        write_small_jpeg(page, os.path.join(target, "smallPic", "p%03d.jpg" % number), 124)
    covers = {"封面": draw_cover(["HAPPY", "ENGLISH"], (60, 120, 200)),
              "封底": draw_cover(["THE END"], (90, 170, 90))}
    for name, cover in covers.items():
        write_jpeg(cover, os.path.join(target, "picture", name + ".jpg"), quality=20)
        write_small_jpeg(cover, os.path.join(target, "smallPic", name + ".jpg"), 124)
    for page, outlines in OUTLINES.items():
        write_file(os.path.join(target, "oliFile", "p%03d.oli" % page),
                   outline_file_bytes(page, outlines))
    write_file(os.path.join(target, "names", "names.mln"), language_names_bytes())
    write_png(picture_png(64, 64, (200, 40, 40)), os.path.join(target, "image", "apple.png"))
    write_file(os.path.join(target, "video", "dog_hl.swf"), swf_bytes(320, 240))
    # The special data of the "book" outline: a small data file of the
    # "art" game.
    write_file(os.path.join(target, "data", "book.dat"),
               b"ART1" + bytes(range(60)))
    for seed, (voice_id, (language, text)) in enumerate(sorted(VOICES.items())):
        write_voice(target, voice_id, language, text, seed)

    # Git keeps no empty folders.
    for name in FOLDERS:
        folder = os.path.join(target, name)
        if not os.listdir(folder):
            write_file(os.path.join(folder, ".keep"), b"")

    total = sum(os.path.getsize(os.path.join(root, f))
                for root, _, files in os.walk(target) for f in files)
    print("%s: %d bytes" % (target, total))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    build(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "demo"))
