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
ls -l "$here"
