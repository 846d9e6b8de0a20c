#!/usr/bin/env bash
# Regenerates gnumeric.xls, a small workbook as Gnumeric saves it, and its
# expected cell texts. Gnumeric writes a text cell with formatting runs as a
# string cell record of its own (not through the shared string table).
# Needs gnumeric (ssconvert) and LibreOffice for the CSV export; the tests
# themselves need neither.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The source: a "script" sheet with a rich text cell (bold "Hello ", red
# "世界", "!"), a plain one, numbers, a boolean and a cached formula.
/usr/bin/python3 - "$work/source.xlsx" <<'PY'
import sys, zipfile
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
rich = ('<si><r><rPr><b/></rPr><t xml:space="preserve">Hello </t></r>'
        '<r><rPr><color rgb="FFFF0000"/></rPr><t>世界</t></r><r><t>!</t></r></si>')
strings = ["<si><t>page</t></si>", "<si><t>p1</t></si>", "<si><t>C0</t></si>", rich,
           "<si><t>v001</t></si>", "<si><t>第二行</t></si>",
           '<si><r><rPr><i/></rPr><t>it</t></r><r><t>alic</t></r></si>']
rows = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="D1" t="s"><v>1</v></c></row>'
        '<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>2</v></c><c r="C2" t="s"><v>3</v></c>'
        '<c r="E2" t="s"><v>4</v></c></row>'
        '<row r="3"><c r="A3"><v>2.5</v></c><c r="C3" t="s"><v>5</v></c><c r="D3" t="s"><v>6</v></c>'
        '<c r="E3" t="b"><v>1</v></c><c r="F3"><f>A3*2</f><v>5</v></c></row>')
parts = {
    "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>',
    "_rels/.rels": f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml": f'<workbook {ns} xmlns:r="{rel}"><sheets><sheet name="script" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="{rel}/sharedStrings" Target="sharedStrings.xml"/></Relationships>',
    "xl/sharedStrings.xml": f'<sst {ns}>' + "".join(strings) + "</sst>",
    "xl/worksheets/sheet1.xml": f'<worksheet {ns}><sheetData>{rows}</sheetData></worksheet>',
}
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
PY
ssconvert "$work/source.xlsx" "$here/gnumeric.xls"
csv='csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false,false,-1'
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to "$csv" \
    --outdir "$work/csv" "$here/gnumeric.xls" >/dev/null 2>&1
mv "$work/csv/gnumeric-script.csv" "$here/gnumeric.xls-script.csv"
ls -l "$here/gnumeric.xls" "$here/gnumeric.xls-script.csv"
