#!/usr/bin/env bash
# Regenerates the workbook fixtures of the spreadsheet reader tests and their
# expected cell texts. Needs LibreOffice (libreoffice-calc-nogui),
# python3-openpyxl and python3-xlwt; the tests themselves need none of them.
#   mixed.xlsx, mixed.xls   saved by LibreOffice from the openpyxl source
#   openpyxl.xlsx           the source itself, as openpyxl writes it
#   xlwt.xls                written by xlwt
#   <file>-<sheet>.csv      LibreOffice's CSV export of every worksheet
#                           (UTF-8, raw values, not as shown)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile="file://$work/profile"
office() { soffice -env:UserInstallation="$profile" --headless "$@" >/dev/null 2>&1; }

/usr/bin/python3 "$here/make_fixtures.py" "$work"
# Both straight from the source: LibreOffice computes the formulas, which
# openpyxl leaves without results, and stores their results in both files.
office --convert-to xlsx:"Calc MS Excel 2007 XML" --outdir "$work/out" "$work/source.xlsx"
mv "$work/out/source.xlsx" "$here/mixed.xlsx"
office --convert-to xls:"MS Excel 97" --outdir "$work/out" "$work/source.xlsx"
mv "$work/out/source.xls" "$here/mixed.xls"
# openpyxl's own file keeps a real chart sheet (LibreOffice turns it into a
# worksheet holding a chart) and has no formula results.
cp "$work/source.xlsx" "$here/openpyxl.xlsx"
cp "$work/xlwt.xls" "$here/xlwt.xls"

rm -f "$here"/*.csv
csv='csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false,false,-1'
for f in mixed.xls mixed.xlsx openpyxl.xlsx xlwt.xls; do
    office --convert-to "$csv" --outdir "$work/csv" "$here/$f"
    for c in "$work"/csv/*.csv; do
        mv "$c" "$here/${f}-$(basename "$c" | sed -E 's/^[^-]+-//')"
    done
done
# Seeds of the fuzz corpora: small files from both writers, their bare
# workbook streams, and an .xlsx package split into its parts (the second
# input form of the .xlsx fuzz target).
corpus="$here/../../../fuzz/corpus"
office --convert-to xls:"MS Excel 97" --outdir "$work/out" "$work/small.xlsx"
office --convert-to xlsx:"Calc MS Excel 2007 XML" --outdir "$work/small" "$work/small.xlsx"
cp "$work/out/small.xls" "$corpus/xls/libreoffice.xls"
cp "$here/xlwt.xls" "$corpus/xls/xlwt.xls"
/usr/bin/python3 - "$corpus" "$work" <<'PY'
import sys, zipfile, olefile
corpus, work = sys.argv[1], sys.argv[2]
for name, src in (("libreoffice.stream", work + "/out/small.xls"), ("xlwt.stream", work + "/xlwt.xls")):
    open(corpus + "/xls/" + name, "wb").write(olefile.OleFileIO(src).openstream("Workbook").read())
z = zipfile.ZipFile(work + "/small/small.xlsx")
names = ["xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml"]
names += sorted(n for n in z.namelist() if n.startswith("xl/worksheets/sheet"))
open(corpus + "/xlsx/libreoffice.parts", "wb").write(b"\n----\n".join(z.read(n) for n in names))
PY
cp "$work/small/small.xlsx" "$corpus/xlsx/libreoffice.xlsx"
cp "$work/small.xlsx" "$corpus/xlsx/openpyxl.xlsx"
ls -l "$here" "$corpus/xls" "$corpus/xlsx"
