#!/usr/bin/env bash
# Regenerates the seeds of xls/ and xlsx/ that spreadsheet programs wrote, so
# that the fuzzer starts from what real writers put in a file rather than
# only from what a hand-made seed holds:
#   *-two-sheets*    a sheet with a Chinese name before the sheet "script";
#                    text with formatting runs, a cell of two lines, formatted
#                    empty cells (BLANK, MULBLANK). Each workbook stream is
#                    under 4 KB, so the compound file keeps it in its mini
#                    stream. Gnumeric's adds INDEX and DBCELL records and
#                    writes the rich texts as cell records of their own;
#                    its .xlsx has inline strings, rich and empty.
#   *-empty-first-string*  the first text of the workbook is empty, as an
#                    emptied cell leaves it (in the shared string table of
#                    .xls and .xlsx; inline in Gnumeric's .xlsx).
#   gnumeric-biff5.* the same workbook as Gnumeric writes it for old
#                    versions: a "Book" stream of LABEL records, refused by
#                    the workbook reader, read raw as a stream by the target.
#   gnumeric-chartsheet.xls  a chart sheet before the sheet "script"; the
#                    workbook tests read this seed too, and the texts of
#                    its script in tests/data/xls (LibreOffice loses the
#                    sheet after such a chart sheet, so they are the
#                    source's own cells).
#   *.stream         the workbook stream of a file alone.
#   *.parts          a package's parts as text (see fuzz_xlsx.cpp).
# chartsheet.xlsx is made here, not by a spreadsheet program (neither writes
# chart sheets to .xlsx): its relationships name a chartsheet before the
# worksheet "script".
# Beside the seeds, tests/data/xls/gnumeric.xls: a "script" sheet as
# Gnumeric saves it, which writes a text with formatting runs as a string
# cell record of its own (not through the shared string table), with
# LibreOffice's CSV export of it.
# Byte for byte the files differ from run to run (the writers stamp the
# time); what they hold does not.
# Needs LibreOffice (soffice), Gnumeric (ssconvert) and python3; the fuzz
# targets, their replays and the tests need none of them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../tests/data/xls" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"

fods_head='<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties fo:background-color="#ffff00"/></style:style>
<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="T2" style:family="text"><style:text-properties fo:color="#ff0000"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>'
fods_tail='</office:spreadsheet></office:body></office:document>'
s='<table:table-cell office:value-type="string"><text:p>'
e='</text:p></table:table-cell>'
num() { echo "<table:table-cell office:value-type=\"float\" office:value=\"$1\"><text:p>$1</text:p></table:table-cell>"; }
yellow() { echo "<table:table-cell table:style-name=\"ce1\" table:number-columns-repeated=\"$1\"/>"; }
gap() { echo "<table:table-cell table:number-columns-repeated=\"$1\"/>"; }
{
    echo "$fods_head"
    echo '<table:table table:name="说明">'
    echo "<table:table-row>$s<text:span text:style-name=\"T1\">Hello </text:span><text:span text:style-name=\"T2\">世界</text:span>!$e$(yellow 1)$(num 3)</table:table-row>"
    echo "<table:table-row>$s第一行</text:p><text:p>第二行$e$(yellow 3)</table:table-row>"
    echo '</table:table><table:table table:name="script">'
    echo "<table:table-row>${s}page$e$(gap 2)${s}p1$e</table:table-row>"
    echo "<table:table-row>$(num 1.1)${s}C0,MA$e$s<text:span text:style-name=\"T1\">苹果 </text:span>apple$e${s}wod$e${s}v001_c$e$(yellow 1)${s}pic1.jpg$e${s}x$e</table:table-row>"
    echo "<table:table-row>$(num 12)$(yellow 1)${s}第二行$e$(gap 1)${s}v002_c,v003_e$e${s}clip.mp4$e</table:table-row>"
    echo "<table:table-row>$(num 12.5)$(gap 6)${s}spd$e</table:table-row>"
    echo "<table:table-row>${s}quiz$e$(gap 2)${s}p1-p1$e</table:table-row>"
    echo '</table:table>'
    echo "$fods_tail"
} >"$work/in/two-sheets.fods"
{
    echo "$fods_head"
    echo '<table:table table:name="Sheet1">'
    echo "<table:table-row><table:table-cell office:value-type=\"string\"><text:p/></table:table-cell>${s}x$e</table:table-row>"
    echo "<table:table-row>${s}y$e$(num 2)</table:table-row>"
    echo '</table:table>'
    echo "$fods_tail"
} >"$work/in/empty-first-string.fods"
cat >"$work/in/chartsheet.gnumeric" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">
  <gnm:SheetNameIndex>
    <gnm:SheetName gnm:SheetType="object">图表</gnm:SheetName>
    <gnm:SheetName>script</gnm:SheetName>
  </gnm:SheetNameIndex>
  <gnm:Sheets>
    <gnm:Sheet gnm:SheetType="object">
      <gnm:Name>图表</gnm:Name>
      <gnm:MaxCol>-1</gnm:MaxCol>
      <gnm:MaxRow>-1</gnm:MaxRow>
      <gnm:Objects>
        <gnm:SheetObjectGraph ObjectBound="A1:H16" ObjectOffset="0 0 0 0" ObjectAnchorType="16 16 16 16" Direction="17">
          <GogObject type="GogGraph">
            <GogObject role="Chart" type="GogChart">
              <GogObject role="Plot" type="GogBarColPlot">
                <property name="horizontal">false</property>
                <GogObject role="Series" type="GogBarColSeries">
                  <data>
                    <dimension id="1" type="GnmGODataVector">script!$A$2:$A$3</dimension>
                    <dimension id="2" type="GnmGODataVector">script!$B$2:$B$3</dimension>
                  </data>
                </GogObject>
              </GogObject>
              <GogObject role="X-Axis" type="GogAxis"/>
              <GogObject role="Y-Axis" type="GogAxis"/>
            </GogObject>
          </GogObject>
        </gnm:SheetObjectGraph>
      </gnm:Objects>
    </gnm:Sheet>
    <gnm:Sheet>
      <gnm:Name>script</gnm:Name>
      <gnm:MaxCol>1</gnm:MaxCol>
      <gnm:MaxRow>2</gnm:MaxRow>
      <gnm:Cells>
        <gnm:Cell Row="0" Col="0" ValueType="60">page</gnm:Cell>
        <gnm:Cell Row="0" Col="1" ValueType="60">p1</gnm:Cell>
        <gnm:Cell Row="1" Col="0" ValueType="40">1</gnm:Cell>
        <gnm:Cell Row="1" Col="1" ValueType="40">4</gnm:Cell>
        <gnm:Cell Row="2" Col="0" ValueType="40">2</gnm:Cell>
        <gnm:Cell Row="2" Col="1" ValueType="40">9</gnm:Cell>
      </gnm:Cells>
    </gnm:Sheet>
  </gnm:Sheets>
</gnm:Workbook>
EOF

# The packages made here, through one builder: chartsheet.xlsx and the
# source of gnumeric.xls.
python3 - "$here" "$work" <<'PY'
import sys, zipfile
here, work = sys.argv[1], sys.argv[2]

def package(path, parts):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)

M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
P = 'http://schemas.openxmlformats.org/package/2006/relationships'
X = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
T = 'application/vnd.openxmlformats-officedocument.'
over = lambda part, kind: '<Override PartName="/%s" ContentType="%s%s+xml"/>' % (part, T, kind)
chart = {
    '[Content_Types].xml': X + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
        + over('xl/workbook.xml', 'spreadsheetml.sheet.main') + over('xl/worksheets/sheet1.xml', 'spreadsheetml.worksheet')
        + over('xl/chartsheets/sheet1.xml', 'spreadsheetml.chartsheet') + over('xl/drawings/drawing1.xml', 'drawing')
        + over('xl/charts/chart1.xml', 'drawingml.chart') + over('xl/sharedStrings.xml', 'spreadsheetml.sharedStrings') + '</Types>',
    '_rels/.rels': X + f'<Relationships xmlns="{P}"><Relationship Id="rId1" Type="{R}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    'xl/workbook.xml': X + f'<workbook xmlns="{M}" xmlns:r="{R}"><sheets><sheet name="图表" sheetId="1" r:id="rId1"/><sheet name="script" sheetId="2" r:id="rId2"/></sheets></workbook>',
    'xl/_rels/workbook.xml.rels': X + f'<Relationships xmlns="{P}"><Relationship Id="rId1" Type="{R}/chartsheet" Target="chartsheets/sheet1.xml"/><Relationship Id="rId2" Type="{R}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId3" Type="{R}/sharedStrings" Target="sharedStrings.xml"/></Relationships>',
    'xl/sharedStrings.xml': X + f'<sst xmlns="{M}" count="2" uniqueCount="2"><si><t>page</t></si><si><t>p1</t></si></sst>',
    'xl/chartsheets/sheet1.xml': X + f'<chartsheet xmlns="{M}" xmlns:r="{R}"><sheetPr/><sheetViews><sheetView workbookViewId="0"/></sheetViews><drawing r:id="rId1"/></chartsheet>',
    'xl/worksheets/sheet1.xml': X + f'<worksheet xmlns="{M}" xmlns:r="{R}"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row><row r="2"><c r="A2"><v>1</v></c><c r="B2"><v>4</v></c></row><row r="3"><c r="A3"><v>2</v></c><c r="B3"><v>9</v></c></row></sheetData></worksheet>',
    'xl/chartsheets/_rels/sheet1.xml.rels': X + f'<Relationships xmlns="{P}"><Relationship Id="rId1" Type="{R}/drawing" Target="../drawings/drawing1.xml"/></Relationships>',
    'xl/drawings/drawing1.xml': X + f'<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="8666000" cy="6293000"/><xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/><xdr:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></xdr:cNvGraphicFramePr></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:r="{R}" r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>',
    'xl/drawings/_rels/drawing1.xml.rels': X + f'<Relationships xmlns="{P}"><Relationship Id="rId1" Type="{R}/chart" Target="../charts/chart1.xml"/></Relationships>',
    'xl/charts/chart1.xml': X + f'<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="{R}"><c:chart><c:plotArea><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:ser><c:idx val="0"/><c:order val="0"/><c:cat><c:numRef><c:f>script!$A$2:$A$3</c:f></c:numRef></c:cat><c:val><c:numRef><c:f>script!$B$2:$B$3</c:f></c:numRef></c:val></c:ser><c:axId val="1"/><c:axId val="2"/></c:barChart><c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:axPos val="b"/><c:crossAx val="2"/></c:catAx><c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:axPos val="l"/><c:crossAx val="1"/></c:valAx></c:plotArea></c:chart></c:chartSpace>',
}
package(here + '/xlsx/chartsheet.xlsx', chart)

# The source of gnumeric.xls: a "script" sheet with a rich text cell (bold
# "Hello ", red "世界", "!"), a plain one, numbers, a boolean and a cached
# formula.
rich = ('<si><r><rPr><b/></rPr><t xml:space="preserve">Hello </t></r>'
        '<r><rPr><color rgb="FFFF0000"/></rPr><t>世界</t></r><r><t>!</t></r></si>')
strings = ['<si><t>page</t></si>', '<si><t>p1</t></si>', '<si><t>C0</t></si>', rich,
           '<si><t>v001</t></si>', '<si><t>第二行</t></si>',
           '<si><r><rPr><i/></rPr><t>it</t></r><r><t>alic</t></r></si>']
rows = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="D1" t="s"><v>1</v></c></row>'
        '<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>2</v></c><c r="C2" t="s"><v>3</v></c>'
        '<c r="E2" t="s"><v>4</v></c></row>'
        '<row r="3"><c r="A3"><v>2.5</v></c><c r="C3" t="s"><v>5</v></c><c r="D3" t="s"><v>6</v></c>'
        '<c r="E3" t="b"><v>1</v></c><c r="F3"><f>A3*2</f><v>5</v></c></row>')
package(work + '/in/rich.xlsx', {
    '[Content_Types].xml': X + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
        + over('xl/workbook.xml', 'spreadsheetml.sheet.main') + over('xl/worksheets/sheet1.xml', 'spreadsheetml.worksheet')
        + over('xl/sharedStrings.xml', 'spreadsheetml.sharedStrings') + '</Types>',
    '_rels/.rels': X + f'<Relationships xmlns="{P}"><Relationship Id="rId1" Type="{R}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    'xl/workbook.xml': X + f'<workbook xmlns="{M}" xmlns:r="{R}"><sheets><sheet name="script" sheetId="1" r:id="rId1"/></sheets></workbook>',
    'xl/_rels/workbook.xml.rels': X + f'<Relationships xmlns="{P}"><Relationship Id="rId1" Type="{R}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="{R}/sharedStrings" Target="sharedStrings.xml"/></Relationships>',
    'xl/sharedStrings.xml': X + f'<sst xmlns="{M}">' + ''.join(strings) + '</sst>',
    'xl/worksheets/sheet1.xml': X + f'<worksheet xmlns="{M}"><sheetData>{rows}</sheetData></worksheet>',
})
PY

# LibreOffice, with a profile of its own, never the user's.
lo() {
    soffice -env:UserInstallation="file://$work/profile" --headless --convert-to "$1" \
        --outdir "$work/out" "$2" >/dev/null 2>&1
}
for name in two-sheets empty-first-string; do
    lo xls "$work/in/$name.fods"
    lo xlsx "$work/in/$name.fods"
    cp "$work/out/$name.xls" "$here/xls/libreoffice-$name.xls"
    cp "$work/out/$name.xlsx" "$here/xlsx/libreoffice-$name.xlsx"
    # Gnumeric reads what LibreOffice wrote and writes it its own way.
    ssconvert "$work/out/$name.xlsx" "$here/xls/gnumeric-$name.xls" >/dev/null 2>&1
    ssconvert -T Gnumeric_Excel:xlsx2 "$work/out/$name.xlsx" "$here/xlsx/gnumeric-$name.xlsx" \
        >/dev/null 2>&1
done
mv "$here/xls/libreoffice-two-sheets.xls" "$here/xls/libreoffice-two-sheets-mini-stream.xls"
mv "$here/xls/gnumeric-two-sheets.xls" "$here/xls/gnumeric-two-sheets-mini-stream.xls"
mv "$here/xlsx/gnumeric-two-sheets.xlsx" "$here/xlsx/gnumeric-inline-strings.xlsx"
ssconvert -T Gnumeric_Excel:excel_biff7 "$work/out/two-sheets.xlsx" "$here/xls/gnumeric-biff5.xls" \
    >/dev/null 2>&1
ssconvert "$work/in/chartsheet.gnumeric" "$here/xls/gnumeric-chartsheet.xls" >/dev/null 2>&1
printf 'page,p1\n1,4\n2,9\n' >"$data/gnumeric-chartsheet.xls-script.csv"
ssconvert "$work/in/rich.xlsx" "$data/gnumeric.xls" >/dev/null 2>&1
csv='csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false,false,-1'
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to "$csv" \
    --outdir "$work/csv" "$data/gnumeric.xls" >/dev/null 2>&1
mv "$work/csv/gnumeric-script.csv" "$data/gnumeric.xls-script.csv"

python3 - "$here" <<'PY'
import struct, sys, zipfile
here = sys.argv[1]

def stream(path, wanted):
    """One stream of a compound file, from the regular or the mini stream."""
    data = open(path, 'rb').read()
    sector = 1 << struct.unpack_from('<H', data, 30)[0]
    mini = 1 << struct.unpack_from('<H', data, 32)[0]
    fats, directory, _, cutoff, minifat, _, _, _ = struct.unpack_from('<8I', data, 44)
    read = lambda i: data[(i + 1) * sector:(i + 2) * sector]
    fat = []
    for i in struct.unpack_from('<109I', data, 76)[:fats]:
        fat += struct.unpack('<%dI' % (sector // 4), read(i))
    def chain(start, table):
        while start < 0xFFFFFFFA:
            yield start
            start = table[start]
    entries = b''.join(read(i) for i in chain(directory, fat))
    root_start = struct.unpack_from('<I', entries, 116)[0]
    ministream = b''.join(read(i) for i in chain(root_start, fat))
    minitable = []
    for i in chain(minifat, fat):
        minitable += struct.unpack('<%dI' % (sector // 4), read(i))
    for at in range(128, len(entries), 128):
        entry = entries[at:at + 128]
        length = struct.unpack_from('<H', entry, 64)[0]
        if entry[:max(length - 2, 0)].decode('utf-16-le') != wanted:
            continue
        start, size = struct.unpack_from('<II', entry, 116)
        if size < cutoff:
            return b''.join(ministream[i * mini:(i + 1) * mini] for i in chain(start, minitable))[:size]
        return b''.join(read(i) for i in chain(start, fat))[:size]
    raise SystemExit('%s has no stream %s' % (path, wanted))

open(here + '/xls/gnumeric-two-sheets.stream', 'wb').write(
    stream(here + '/xls/gnumeric-two-sheets-mini-stream.xls', 'Workbook'))
open(here + '/xls/gnumeric-biff5.stream', 'wb').write(stream(here + '/xls/gnumeric-biff5.xls', 'Book'))

def write_parts(name, parts):
    open(here + '/xlsx/' + name, 'wb').write(b'\n----\n'.join(p.rstrip(b'\n') for p in parts) + b'\n')

# LibreOffice's package as parts, its empty first string written the way
# other writers write it.
package = zipfile.ZipFile(here + '/xlsx/libreoffice-empty-first-string.xlsx')
parts = [package.read(n) for n in ('xl/workbook.xml', 'xl/_rels/workbook.xml.rels',
                                   'xl/sharedStrings.xml', 'xl/worksheets/sheet1.xml')]
parts[2] = parts[2].replace(b'<si><t xml:space="preserve"></t></si>', b'<si><t/></si>', 1)
write_parts('empty-first-string.parts', parts)
package = zipfile.ZipFile(here + '/xlsx/chartsheet.xlsx')
write_parts('chartsheet.parts', [package.read(n) for n in (
    'xl/workbook.xml', 'xl/_rels/workbook.xml.rels', 'xl/sharedStrings.xml',
    'xl/chartsheets/sheet1.xml', 'xl/worksheets/sheet1.xml')])

PY
ls -l "$here"/xls/{libreoffice,gnumeric}-* "$here"/xlsx/{libreoffice,gnumeric}-* \
    "$here"/xlsx/chartsheet.* "$here"/xlsx/empty-first-string.parts "$data"/gnumeric*
