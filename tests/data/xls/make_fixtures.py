#!/usr/bin/python3
"""Writes the source workbooks of the spreadsheet reader tests.

Run by make_fixtures.sh, which then has LibreOffice save them as .xls and
.xlsx and export every sheet as CSV (the expected cell texts). Needs
python3-openpyxl and python3-xlwt (Debian packages). The output is
deterministic: the Chinese strings come from a fixed pseudo-random sequence.
"""
import datetime
import random
import sys

import openpyxl
from openpyxl.chart import BarChart, Reference
import xlwt

out = sys.argv[1]
rng = random.Random(20261214)


def chinese(n):
    return "".join(chr(rng.randint(0x4E00, 0x9FA5)) for _ in range(n))


wb = openpyxl.Workbook()
intro = wb.active
intro.title = "Intro"
rows = [
    ["Title", 12, True, datetime.date(2024, 3, 15), "=B1+B2", "你好，世界"],
    ["café 25°C", 12.5, False, datetime.datetime(2024, 3, 15, 18, 0), "=1/0", chinese(300)],
    ["Ünïcödé ß", 12.25, None, None, '=A1&"x"', None],
    [None, 3, None, None, "=B1>5", None],
    ["neg", -7.9, None, None, '=""', None],
    ["third", "=1/3", None, None, "=NA()", None],
    ["big", 1e15, None, None, "=B2*2", None],
]
for r, values in enumerate(rows, start=1):
    for c, v in enumerate(values, start=1):
        if v is not None:
            intro.cell(row=r, column=c, value=v)

chart_sheet = wb.create_chartsheet("Chart")
chart = BarChart()
chart.add_data(Reference(intro, min_col=2, min_row=1, max_row=7))
chart_sheet.add_chart(chart)

script = wb.create_sheet("script")
script_rows = [
    ["page", None, None, "p1", None, None, None, None],
    [1.1, "C0,MA", "苹果 apple", "wod", "v001_c", None, "pic1.jpg", "x"],
    [12, None, "第二行", None, "v002_c,v003_e", "clip.mp4", None, None],
    [12.5, None, None, None, None, None, None, "spd"],
    None,
    ["quiz", None, None, "p1-p1", None, None, None, None],
    [True, None, "=C2&\"!\"", None, None, None, None, "last"],
]
for r, values in enumerate(script_rows, start=1):
    if values is None:
        continue
    for c, v in enumerate(values, start=1):
        if v is not None:
            script.cell(row=r, column=c, value=v)

data = wb.create_sheet("Data")
data["C3"] = "first used cell"
data["E3"] = 42
data["C6"] = "after two empty rows"
data["G8"] = "corner"
embedded = BarChart()
embedded.add_data(Reference(data, min_col=5, min_row=3, max_row=3))
data.add_chart(embedded, "B10")

big = wb.create_sheet("Big")
seen = set()
for r in range(1, 1201):
    for c in range(1, 4):
        while True:
            text = "%d-%s" % (r * 3 + c, chinese(rng.randint(4, 14)))
            if text not in seen:
                break
        seen.add(text)
        big.cell(row=r, column=c, value=text)

wb.save(out + "/source.xlsx")
# Small seeds for the fuzz corpora: the same workbook without the big sheet.
wb.remove(big)
wb.save(out + "/small.xlsx")

# A second writer, for records laid out by other hands: Latin-1 text stored
# compressed, numbers as RK and NUMBER records, booleans and a formula.
book = xlwt.Workbook(encoding="utf-8")
first = book.add_sheet("First")
first.write(0, 0, "café 25°C")
first.write(0, 1, 1.23)
first.write(0, 2, 123)
first.write(1, 0, "中文文本")
first.write(1, 1, True)
first.write(1, 2, -7.9)
first.write(2, 3, xlwt.Formula("B1*2"))
first.write(4, 4, "gap")
date_style = xlwt.easyxf(num_format_str="YYYY-MM-DD")
first.write(5, 0, datetime.date(2024, 3, 15), date_style)
second = book.add_sheet("script")
second.write(0, 0, "page")
second.write(0, 3, "p2")
second.write(1, 0, 2.5)
second.write(1, 2, "Ärger")
book.save(out + "/xlwt.xls")
