/*
 * Tests for the script list and for the free functions that read its cells, names and side files.
 * A typical test fills a CScriptList from lines whose cells are split at "|", then compares its
 * counts, row searches and byte offsets with values worked out by hand; others write small files
 * into a temporary folder and look them up. The sums rest on rules that must agree: voice counts
 * start at one, picture counts at zero, and table offsets grow by 32 per record. The class has no
 * fields, so a test depends on nothing that another left behind.
 */
#include "bookgen/helper_groupedpictures.h"
#include "helper_scriptkinds.h"
#include "helper_scriptrows.h"

#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes the parent folders first, since QFile creates none, and replaces whatever the file held,
// so a test can reuse one path. The result is true only if every byte was accepted; closing
// happens when the file object goes out of scope.
bool touch(const QString &path, const QByteArray &bytes = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test calls the private slots by itself and pairs them by name: a slot ending in "_data" fills
// the table whose rows the slot without that ending runs through, once per row. Renaming one of a
// pair without the other leaves the test without its columns.
class TestScriptList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pageNumbers_data();
    void pageNumbers();
    void outlineNumbers();
    void textConventions();
    void cellEmptiness();
    void modelSignalsAndColours();
    void countCaches();
    void voiceCounts();
    void noteRows();
    void rowVoiceCounts_data();
    void rowVoiceCounts();
    void groupRanges();
    void pictureGroups_data();
    void pictureGroups();
    void pictureTables();
    void voiceFilePaths();
    void videoCounts();
    void videoClipInfo();
    void swfFrames_data();
    void swfFrames();
    void sectionSearches();
    void outlineRowSearches();
    void blockTexts();
    void pageRefs();
    void outlineRecords();
    void namesStayInFolder();
};

// Both ends of each reference are listed because a single page must answer with itself twice,
// while a list such as "p3-p4,p9" takes its second number from the first range and not from the
// last page.
void TestScriptList::pageNumbers_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("page") << "p12" << 12 << 12;
    QTest::newRow("range") << "p3-p4" << 3 << 4;
    QTest::newRow("upper case") << "P5-P5" << 5 << 5;
    QTest::newRow("list") << "p3-p4,p9" << 3 << 4;
    // A star after the "p" marks a front page, which is kept as a negative number: "p*3" gives -3.
    // Page numbers therefore carry their kind in the sign.
    QTest::newRow("front range") << "p*3-p*4" << -3 << -4;
    QTest::newRow("front page") << "p*3" << -3 << -3;
    QTest::newRow("front range 2") << "p*2-p*3" << -2 << -3;
    // The first "p" decides. Here it is followed by "age", so the answer is 0 and not 7, whereas
    // in the next row only a blank stands between the "p" and its number, which is then read.
    QTest::newRow("later p") << "page p7" << 0 << 0;
    QTest::newRow("p then number") << "xp 7" << 7 << 7;
    QTest::newRow("no digit") << "p" << NO_PAGE << NO_PAGE;
    QTest::newRow("no p") << "x12" << NO_PAGE << NO_PAGE;
    QTest::newRow("words") << "abc" << NO_PAGE << NO_PAGE;
    QTest::newRow("star without p") << "p1*3" << NO_PAGE << NO_PAGE;
}

void TestScriptList::pageNumbers()
{
    QFETCH(QString, reference);
    QFETCH(int, first);
    QFETCH(int, second);
    // The flag chooses the end of the range: true for the first page, false for the last.
    QCOMPARE(ParsePageNumber(reference, true), first);
    QCOMPARE(ParsePageNumber(reference, false), second);
}

void TestScriptList::outlineNumbers()
{
    // The part after the dot goes into the high 16 bits and the part before it into the low ones,
    // so "3.2" becomes 0x00020003. Comparing packed ids as numbers therefore doesn't follow
    // outline order.
    QCOMPARE(PackOutlineId(QStringLiteral("3.2")), (2u << 16) | 3u);
    // The two parsers report a text without a number differently: all bits set here, but 0 from
    // ParseOutlineId. A caller can't swap one for the other without changing its check.
    QCOMPARE(PackOutlineId(QStringLiteral("x")), 0xFFFFFFFFu);
    QCOMPARE(ParseOutlineId(QStringLiteral("7")), 7u);
    QCOMPARE(ParseOutlineId(QStringLiteral("7.12")), (12u << 16) | 7u);
    QCOMPARE(ParseOutlineId(QStringLiteral("abc")), 0u);
    // The flag picks the part before the dot (true) or after it (false). A part missing beside a
    // dot gives -1, while a text with no dot at all has a second part of 0.
    QCOMPARE(ParseOutlineNumberPart(QStringLiteral(".5"), true), -1);
    QCOMPARE(ParseOutlineNumberPart(QStringLiteral(".5"), false), 5);
    QCOMPARE(ParseOutlineNumberPart(QStringLiteral("4"), false), 0);
    QCOMPARE(ParseOutlineNumberPart(QStringLiteral("4."), false), -1);
    QCOMPARE(OutlineIdText(0x00020003), QStringLiteral("3.2"));
    QCOMPARE(OutlineIdText(9), QStringLiteral("9"));
    // These titles name the files that the outline record lookup opens: three digits after "p", or
    // two digits after "f" for a front page, whose minus sign is dropped.
    QCOMPARE(PageFileTitle(7), QStringLiteral("p007"));
    QCOMPARE(PageFileTitle(-3), QStringLiteral("f03"));
}

void TestScriptList::textConventions()
{
    QVERIFY(IsSectionKeyword(QStringLiteral("Keyword")));
    QVERIFY(IsSectionKeyword(QStringLiteral("Pages")));
    QVERIFY(IsSectionKeyword(QStringLiteral("page_start")));
    QVERIFY(!IsSectionKeyword(QStringLiteral("12.1")));
    QVERIFY(!IsSectionKeyword(QString()));
    // Any ASCII letter case, anywhere in the cell, up to its last character;
    // other letters never fold into a keyword.
    for (const char *text : { "xSYS", "Dic", "CONTENT9", "12kEy", "quiz" })
        QVERIFY2(IsSectionKeyword(QString::fromUtf8(text)), text);
    for (const char *text : { "ke", "pag", "sy", "Ke y", "qui", "ＰＡＧＥ", "dıc" })
        QVERIFY2(!IsSectionKeyword(QString::fromUtf8(text)), text);
    // The key may stand anywhere in the text, but its case must match and the digits must follow
    // it directly. "LEVEL3" gives 0 here, although ParseLevelNumber accepts capitals.
    QCOMPARE(ParseNumberAfterKey(QStringLiteral("xlevel12,a"), QStringLiteral("level")), 12);
    QCOMPARE(ParseNumberAfterKey(QStringLiteral("level,12"), QStringLiteral("level")), 0);
    QCOMPARE(ParseNumberAfterKey(QStringLiteral("LEVEL3"), QStringLiteral("level")), 0);
    // Kind 0 is a real answer, so an unknown or absent extension has to be told apart by -1 and
    // not by a test for zero.
    QCOMPARE(GetBookFileKind(QStringLiteral("/a/book.TIA")), 3);
    QCOMPARE(GetBookFileKind(QStringLiteral("/a/book.bin")), 0);
    QCOMPARE(GetBookFileKind(QStringLiteral("/a/book")), -1);
    QCOMPARE(GetBookFileKind(QStringLiteral("/a/book.txt")), -1);

    QTemporaryDir dir;
    const QString ziv = dir.filePath(QStringLiteral("a.dat"));
    // The letters are looked for after the first four bytes and in any case. The length is passed
    // because the text starts with zero bytes, where a plain C string would end.
    QVERIFY(touch(ziv, QByteArray("\0\0\0\0zIv", 7)));
    QVERIFY(HasZivSignature(ziv));
    const QString shortFile = dir.filePath(QStringLiteral("b.dat"));
    QVERIFY(touch(shortFile, "ZIV"));
    QVERIFY(!HasZivSignature(shortFile));
    QVERIFY(!HasZivSignature(dir.filePath(QStringLiteral("none"))));
}

void TestScriptList::cellEmptiness()
{
    CScriptList list;
    fillScript(list, { "1||  ||a", "2||  ", "page||x|p1", "3|| " });
    // Rows 0 and 1 hold the same two-space text and differ in their number and voice cells, yet
    // the answer for the text column differs. It doesn't come from the text cell alone.
    QVERIFY(!list.IsCellEmpty(0, SCRIPT_COL_TEXT));
    QVERIFY(list.IsCellEmpty(1, SCRIPT_COL_TEXT));
    QVERIFY(!list.IsCellEmpty(1, SCRIPT_COL_NUMBER));
    QVERIFY(list.IsCellEmpty(1, SCRIPT_COL_VOICE) == false); // its text is two spaces
    // The page row has text and still counts as having no content, while a numbered row whose text
    // is one blank does not.
    QVERIFY(list.HasNoContent(2));
    QVERIFY(!list.HasNoContent(3));
    // The separator goes in only between items: the first append to an empty cell leaves "a", the
    // second makes "a,b".
    QVERIFY(list.AppendToCell(3, SCRIPT_COL_PICTURE, QStringLiteral("a"), QStringLiteral(",")));
    QVERIFY(list.AppendToCell(3, SCRIPT_COL_PICTURE, QStringLiteral("b"), QStringLiteral(",")));
    QCOMPARE(list.GetItemText(3, SCRIPT_COL_PICTURE), QStringLiteral("a,b"));
    QVERIFY(!list.AppendToCell(9, SCRIPT_COL_PICTURE, QStringLiteral("a"), QStringLiteral(",")));
    // Reading outside the rows or columns gives an empty string, so callers may probe a
    // neighbouring row without checking the range first.
    QCOMPARE(list.GetItemText(-1, 0), QString());
    QCOMPARE(list.GetItemText(0, 99), QString());
}

void TestScriptList::modelSignalsAndColours()
{
    CScriptList list;
    fillScript(list, { "1", "", "", "2" });
    QCOMPARE(list.rowCount(), 4);
    QCOMPARE(list.columnCount(), 9);
    QCOMPARE(list.headerData(7, Qt::Horizontal).toString(), QString::fromUtf8("特殊数据"));
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    // The colour is packed with red in the lowest byte, so 0x0000FF must come back as QColor(255,
    // 0, 0). A block is a numbered row with the rows below it whose number cell is empty; it ends
    // before row 3.
    list.ColorBlock(0, 0x0000FF);
    QCOMPARE(changed.size(), 3); // the row and its two continuation rows
    QCOMPARE(list.data(list.index(2, 4), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    QCOMPARE(
        list.data(list.index(2, 4), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    // A row that was never coloured returns an invalid value, which leaves the view to use its own
    // colours.
    QVERIFY(!list.data(list.index(3, 0), Qt::ForegroundRole).isValid());

    QSignalSpy select(&list, &CScriptList::rowSelectionRequested);
    list.SelectRow(3);
    // Row 7 doesn't exist, so no request goes out and the spy holds just the one for row 3.
    list.SelectRow(7);
    QCOMPARE(select.size(), 1);

    QVERIFY(list.setData(list.index(3, 2), QStringLiteral("edited")));
    QCOMPARE(list.GetItemText(3, 2), QStringLiteral("edited"));
    QVERIFY(list.DeleteItem(0));
    QVERIFY(!list.DeleteItem(10));
    // Three rows remain after the deletion, so a position past the end is cut back to an append,
    // and the index returned is where the row really landed.
    QCOMPARE(list.InsertItem(99, QStringLiteral("9")), 3);
    QCOMPARE(list.GetItemText(3, 0), QStringLiteral("9"));
}

void TestScriptList::countCaches()
{
    CScriptList list;
    fillScript(list, { "1||a||v", "2||b||w", "3||c||x" });
    // Voice counts start at one before any row is read: rows 0 and 1 add one voice each, giving 1
    // + 2 = 3.
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_VOICE, 2), 3);

    // Caches answer only while switched on, and the first value stored wins.
    list.CacheVoiceCount(2, 40);
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_VOICE, 2), 3);
    list.EnableCountCache();
    // Switching on starts from empty caches: nothing stale from before.
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_VOICE, 2), 3);
    list.CacheVoiceCount(2, 5);
    list.CacheVoiceCount(2, 7);
    list.CacheTextCount(1, 9);
    list.CachePictureCount(1, 4);
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_VOICE, 2), 5);
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_TEXT, 1), 9);
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_PICTURE, 1), 4);
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_VOICE, -1), 4); // all rows never come from a cache
    list.ClearCountCache();
    QVERIFY(!list.IsCountCacheEnabled());
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_VOICE, 2), 3);

    // The prefix index follows every change of the rows.
    list.SetItemText(0, SCRIPT_COL_VOICE, QStringLiteral("a;b,c"));
    // The new cell holds three voices, split at both ";" and ",", so the count is 1 + 3 + 1 = 5. A
    // prefix index left from the earlier rows would still say 3.
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_VOICE, 2), 5);
    list.DeleteItem(0);
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_VOICE, 2), 3);
}

void TestScriptList::voiceCounts()
{
    CScriptList list;
    fillScript(list, { "page|||p1", "1||||a,b", "||text only", "2", "3||t||x;y,z" });
    // Starting from one, row 1 adds two voices and the text-only row 2 adds one, because a row
    // with text but no voice still takes a record. That gives 4, and the three voices of the last
    // row bring the total to 7.
    QCOMPARE(list.CountVoicesBefore(3), 4);
    QCOMPARE(list.CountVoicesBefore(-1), 7);
    // Text counts start at one as well: rows 2 and 4 have text, so the total is 3. Content rows
    // are counted from zero, which is why the next line also says 3 while covering rows 1, 2 and
    // 4.
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_TEXT, -1), 3);
    QCOMPARE(list.CountContentRows(-1), 3);
    QCOMPARE(list.CountContentRows(3), 2);
    int offset = 0, count = 0;
    QVERIFY(list.GetVoiceTableEntry(4, &offset, &count));
    QCOMPARE(count, 3);
    // The offset is the voice count before the row times 32, plus 20. Row 4 has 4 before it, so
    // its entry starts at 148.
    QCOMPARE(offset, 4 * 32 + 20);
    // A text-only row takes a record in the counts but has no table entry of its own.
    QVERIFY(!list.GetVoiceTableEntry(2, &offset, &count));
    // A block takes in its continuation rows: two voices from row 1 and the one record of row 2.
    QVERIFY(list.GetBlockVoiceRange(1, &offset, &count));
    QCOMPARE(count, 3);
    QCOMPARE(offset, 1 * 32 + 20);
    QVERIFY(!list.GetBlockVoiceRange(3, &offset, &count));
    QCOMPARE(count, 0);

    QStringList files;
    QCOMPARE(list.GetVoiceFiles(1, files), 2);
    QCOMPARE(files, QStringList({ "a", "b" }));
    QCOMPARE(list.GetVoiceFiles(2, files), 1);
    // The name "null" fills the record of a row that has text and no voice, which keeps the list
    // of files as long as the count. Row 3 has neither and gives no file.
    QCOMPARE(files, QStringList { "null" });
    QCOMPARE(list.GetVoiceFiles(3, files), 0);
    QCOMPARE(list.CountRowVoices(4), 3);
    QCOMPARE(list.GetFirstVoice(1, 1), QStringLiteral("a"));
    QCOMPARE(list.GetFirstVoice(1, 2), QString());
    QCOMPARE(list.GetFirstVoice(2, 5), QStringLiteral("null"));
    QCOMPARE(list.GetFirstVoice(3, 0), QString());
    // Outline 3 sits on row 4, with 4 voices counted before it. When no row carries the outline,
    // or the start lies past the end, the answer is the total, 7.
    QCOMPARE(list.GetOutlineVoiceIndex(0, 3), 4);
    QCOMPARE(list.GetOutlineVoiceIndex(0, 9), 7);
    QCOMPARE(list.GetOutlineVoiceIndex(3, 0), 4);
    QCOMPARE(list.GetOutlineVoiceIndex(100, 0), 7);
}

void TestScriptList::noteRows()
{
    CScriptList loaded;
    loaded.SetProjectFolder(QStringLiteral("/p"));
    fillScriptLoaded(loaded, { "1||||1@23|||folder=notes", "2||||a" });
    // A note row counts its note digits.
    QCOMPARE(loaded.CountVoicesBefore(1), 4);
    QVERIFY(loaded.IsFolderRow(0));
    QStringList files;
    QCOMPARE(loaded.GetVoiceFiles(0, files), 3);
    // An octave mark holds for the next digit only: in "1@23" the "@" lifts the 2 into the high
    // folder, and the 3 falls back to the middle one.
    QCOMPARE(files,
        QStringList({ QString::fromUtf8("/p/notes/中音/1.wav"),
            QString::fromUtf8("/p/notes/高音/2.wav"), QString::fromUtf8("/p/notes/中音/3.wav") }));
    int offset = 0, count = 0;
    QVERIFY(loaded.GetVoiceTableEntry(0, &offset, &count));
    QCOMPARE(count, 3);

    // A list that never held eight cells on a line (a workbook's) counts its
    // note rows the same way: the voices are taken the same way there.
    CScriptList narrow;
    fillScript(narrow, { "1||||1@23|||folder=notes", "2||||a" });
    QCOMPARE(narrow.CountVoicesBefore(1), 4);
    // Only the digits 1 to 7 are notes, so the 1 and the 7 count while 8, 9, the blanks and the
    // star do not.
    QCOMPARE(CountNoteDigits(QStringLiteral("1 8 9 *7x")), 2);
    QCOMPARE(CountNoteDigits(QString()), 0);

    CScriptList tokens;
    tokens.SetProjectFolder(QStringLiteral("/p"));
    fillScript(tokens, { "1||||*4x@|||folder=n", "2||||1,@2|||folder=n" });
    // The "x" and the closing "@" name no note and yield no file, and the star sends the 4 to the
    // low folder.
    QCOMPARE(tokens.GetVoiceFiles(0, files), 1);
    QCOMPARE(files, QStringList { QString::fromUtf8("/p/n/低音/4.wav") });
    QCOMPARE(tokens.GetVoiceFiles(1, files), 2);
    QCOMPARE(files.at(1), QString::fromUtf8("/p/n/高音/2.wav"));
}

// A cell is read in one of two ways. In a note row without separators each note digit is a voice;
// once "," or ";" appears, the items between them are the voices, as in other rows. Each expected
// group is written as its first record within the row and its number of records.
void TestScriptList::rowVoiceCounts_data()
{
    QTest::addColumn<bool>("noteRow");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<int>("voices");
    // Each ";"-group: its first record from the row's first, and its count.
    QTest::addColumn<QList<VoiceGroup>>("groups");
    using G = QList<VoiceGroup>;
    const auto note = [](const char *name, const QString &cell, int voices, const G &groups) {
        QTest::addRow("note row, %s", name) << true << cell << voices << groups;
    };
    note("names", "father,mother", 2, { { 0, 2 } });
    note("with a rest", "1,2,0", 3, { { 0, 3 } });
    // The comma makes "12" one item, so there are two voices. The same kind of digits without a
    // separator, as in the next case, give one voice each.
    note("items of several digits", "12,3", 2, { { 0, 2 } });
    note("digits", "1234", 4, { { 0, 4 } });
    note("octaves", "1@2*3", 3, { { 0, 3 } });
    note("semicolon", "12;3", 2, { { 0, 1 }, { 1, 1 } });
    note("full-width comma", QString::fromUtf8("5，6"), 2, { { 0, 2 } });
    note("full-width semicolon", QString::fromUtf8("55；6"), 2, { { 0, 1 }, { 1, 1 } });
    // A separator at the very end of the cell opens nothing: no empty item after a comma and no
    // empty group after a semicolon.
    note("trailing comma", "1,2,", 2, { { 0, 2 } });
    note("trailing semicolon", "1,2;", 2, { { 0, 2 } });
    note("empty item", "1,,2", 3, { { 0, 3 } });
    note("empty item before a group", "1,;2", 3, { { 0, 2 }, { 2, 1 } });
    // A lone 0 is no note and gives no voice, although "1,2,0" above counts its 0 as an item. The
    // row still has one group, with nothing in it.
    note("no note", "0", 0, { { 0, 0 } });
    // An empty group names no record, yet its empty item takes one.
    note("empty first group", ";3", 2, { { 0, 0 }, { 1, 1 } });
    note("empty group", "1;;2", 3, { { 0, 1 }, { 1, 0 }, { 2, 1 } });
    note("two empty groups", ";;3", 3, { { 0, 0 }, { 1, 0 }, { 2, 1 } });
    note("full-width empty group", QString::fromUtf8("；3"), 2, { { 0, 0 }, { 1, 1 } });
    note("empty last group", "3;", 1, { { 0, 1 } });
    const auto other = [](const char *name, const char *cell, int voices, const G &groups) {
        QTest::addRow("other row, %s", name)
            << false << QString::fromUtf8(cell) << voices << groups;
    };
    other("one group", "apple,pear", 2, { { 0, 2 } });
    other("groups", "apple,pear;cat", 3, { { 0, 2 }, { 2, 1 } });
    other("empty item", "apple,,pear;cat", 4, { { 0, 3 }, { 3, 1 } });
    other("empty first group", ";cat", 2, { { 0, 0 }, { 1, 1 } });
    other("empty group", "apple;;cat", 3, { { 0, 1 }, { 1, 0 }, { 2, 1 } });
    other("two empty groups", ";;cat", 3, { { 0, 0 }, { 1, 0 }, { 2, 1 } });
    other("empty group after two", "apple,pear;;cat", 4, { { 0, 2 }, { 2, 0 }, { 3, 1 } });
    other("empty last group", "apple;", 1, { { 0, 1 } });
    // An empty item at the end of a group takes a record in that group.
    other("empty item before a group", "apple,;cat", 3, { { 0, 2 }, { 2, 1 } });
    // Group 0 holds "apple" and the empty item after its comma, records 0 and 1. The empty group
    // reports a count of 0 but uses up record 2, so "cat" is record 3 and the row takes 4.
    other("empty item before an empty group", "apple,;;cat", 4, { { 0, 2 }, { 2, 0 }, { 3, 1 } });
    // Full-width separators read as their ASCII forms, whichever script
    // kind left them in the cell.
    other("full-width comma", "apple，pear;cat", 3, { { 0, 2 }, { 2, 1 } });
    other("full-width semicolon", "apple；cat", 2, { { 0, 1 }, { 1, 1 } });
    other("full-width empty groups", "；；cat", 3, { { 0, 0 }, { 1, 0 }, { 2, 1 } });
    other("full-width comma alone", "apple，pear", 2, { { 0, 2 } });
}

// Every count of a row's voice records agrees with the voices the row
// takes, in the book's count and in the package's: the ids after the row
// then name the rows they belong to, and each ";"-group names its own.
void TestScriptList::rowVoiceCounts()
{
    QFETCH(bool, noteRow);
    QFETCH(QString, notes);
    QFETCH(int, voices);
    CScriptList list;
    list.SetProjectFolder(QStringLiteral("/p"));
    // The row under test stands between known neighbours, so a wrong count shows up as a shift of
    // the records after it. Row 2 has text but no number, voice or "spd", which makes it part of
    // row 1's block in the book but not of the package's count.
    QList<ScriptRow> rows(4);
    rows[0].cells[SCRIPT_COL_NUMBER] = QStringLiteral("1");
    rows[0].cells[SCRIPT_COL_VOICE] = QStringLiteral("family");
    rows[1].cells[SCRIPT_COL_NUMBER] = QStringLiteral("2");
    rows[1].cells[SCRIPT_COL_ATTR] = QStringLiteral("spd");
    rows[1].cells[SCRIPT_COL_VOICE] = notes;
    rows[1].cells[SCRIPT_COL_SPECIAL] = noteRow ? QStringLiteral("folder=notes") : QString();
    rows[2].cells[SCRIPT_COL_TEXT] = QStringLiteral("a line under the notes");
    rows[3].cells[SCRIPT_COL_NUMBER] = QStringLiteral("3");
    rows[3].cells[SCRIPT_COL_ATTR] = QStringLiteral("spd");
    rows[3].cells[SCRIPT_COL_VOICE] = QStringLiteral("mother");
    list.SetRows(rows);

    QStringList files;
    QCOMPARE(list.GetVoiceFiles(1, files), voices);
    QCOMPARE(list.CountRowVoices(1), voices);
    QCOMPARE(list.CountVoicesBefore(2) - list.CountVoicesBefore(1), voices);
    // The terms are the starting one, "family", the row's own voices and the one record of the
    // text-only row. Counting all rows adds "mother" as the last 1.
    QCOMPARE(list.CountVoicesBefore(3), 1 + 1 + voices + 1);
    QCOMPARE(list.CountVoicesBefore(-1), 1 + 1 + voices + 1 + 1);
    QCOMPARE(list.GetOutlineVoiceIndex(0, 3), 1 + 1 + voices + 1);
    // The span from row 1 to row 3 includes the text-only row, yet the difference is just the
    // row's voices, since that row lacks the "spd" attribute.
    QCOMPARE(list.CountSpdVoices(3) - list.CountSpdVoices(1), voices);
    // The count starts at -1 so that a row with no voices, such as "0", passes only if 0 is really
    // written.
    int offset = 0, count = -1;
    QCOMPARE(list.GetVoiceTableEntry(1, &offset, &count), true);
    QCOMPARE(count, voices);
    QCOMPARE(offset, 2 * 32 + 20);
    QCOMPARE(list.GetBlockVoiceRange(1, &offset, &count), true);
    // The added one is the record of the text row below, which belongs to the same block.
    QCOMPARE(count, voices + 1);
    QCOMPARE(CountVoiceItems(notes, noteRow), voices);

    // The package's range of the row, and of each of its groups as an egg
    // or a song names them: together they name every record of the row.
    const int spdFirst = list.CountSpdVoices(1) * 32 + 20;
    // With 1 as the last argument the range covers the whole row; with 2, as used further down, it
    // covers the group whose index comes before it.
    QVERIFY(list.GetSpdVoiceRange(1, &offset, &count, 0, 1));
    QCOMPARE(count, voices);
    QCOMPARE(offset, spdFirst);
    QFETCH(QList<VoiceGroup>, groups);
    const QList<VoiceGroup> counted = CountVoiceGroupItems(notes, noteRow);
    QCOMPARE(counted.size(), groups.size());
    for (int g = 0; g < groups.size(); ++g) {
        QCOMPARE(counted.at(g).first, groups.at(g).first);
        QCOMPARE(counted.at(g).count, groups.at(g).count);
    }
    // The last group has to end where the row's records end. This holds for "3;" too, because a
    // closing semicolon adds no group.
    QCOMPARE(groups.last().first + groups.last().count, voices);
    // The one reading of the cell gives the voices as they are taken.
    const VoiceCell parsed = ParseVoiceCell(notes, noteRow);
    QCOMPARE(parsed.count(), voices);
    QCOMPARE(parsed.groups, counted);
    // For a note row the list returns paths built from the folder and the octave, so only other
    // rows can be compared with the cell's items directly.
    if (!noteRow)
        QCOMPARE(parsed.items, files);
    // The loop runs one step past the last group on purpose. There the book's call still succeeds
    // with an empty range, while the package's call returns false.
    for (int g = 0; g <= groups.size(); ++g) {
        ItemRange range;
        QVERIFY(list.GetGroupItemRanges(1, &range, g));
        // The value -7 is one that neither call should produce, so an output left unwritten makes
        // the comparison fail.
        offset = count = -7;
        if (g == groups.size()) {
            QCOMPARE(range.nVoiceCount, 0);
            QCOMPARE(range.nVoiceOffset, -1);
            QVERIFY(!list.GetSpdVoiceRange(1, &offset, &count, g, 2));
            break;
        }
        const VoiceGroup group = groups.at(g);
        QCOMPARE(range.nVoiceCount, group.count);
        // This offset counts from the row's own first record and has no 20 added. An empty group
        // gets -1 in place of a position.
        QCOMPARE(range.nVoiceOffset, group.count > 0 ? group.first * 32 : -1);
        QVERIFY(list.GetSpdVoiceRange(1, &offset, &count, g, 2));
        QCOMPARE(count, group.count);
        // Unlike the book's range, the package's keeps a real position for an empty group: the
        // record it uses up, with a count of 0.
        QCOMPARE(offset, spdFirst + group.first * 32);
    }
}

void TestScriptList::groupRanges()
{
    CScriptList list;
    fillScript(list, { "1||||a,b;c||p;q,r;s", "2||||||x", "3" });
    ItemRange range;
    // Voice group 0 pairs with the second picture group, because the first is skipped. For
    // "p;q,r;s" group 0 gets q and r at 1 * 32, and group 1 gets s at 3 * 32.
    QVERIFY(list.GetGroupItemRanges(0, &range, 0));
    QCOMPARE(range.nVoiceCount, 2);
    QCOMPARE(range.nVoiceOffset, 0);
    QCOMPARE(range.nPictureCount, 2);
    QCOMPARE(range.nPictureOffset, 32);
    QVERIFY(list.GetGroupItemRanges(0, &range, 1));
    QCOMPARE(range.nVoiceCount, 1);
    QCOMPARE(range.nVoiceOffset, 64);
    QCOMPARE(range.nPictureCount, 1);
    QCOMPARE(range.nPictureOffset, 96);
    QVERIFY(list.GetGroupItemRanges(0, &range, 2));
    QCOMPARE(range.nVoiceOffset, -1);
    QCOMPARE(range.nPictureOffset, -1);
    QVERIFY(list.GetGroupItemRanges(1, &range, 0));
    QCOMPARE(range.nPictureOffset, -1); // the first picture group is never a group's
    // A row with neither voices nor pictures makes the call fail before anything is written, which
    // the marker 77 shows.
    ItemRange untouched;
    untouched.nVoiceCount = 77;
    QVERIFY(!list.GetGroupItemRanges(2, &untouched, 0));
    QCOMPARE(untouched.nVoiceCount, 77);
}

void TestScriptList::pictureGroups_data()
{
    // Rows read from a list of the test's own ("list") or from a script.
    AddGroupedPictureRows(QStringList { QStringLiteral("list") } + scriptkinds::Kinds());
}

// Every count of a row's picture records agrees with the pictures the row
// takes, whatever its separators and whichever kind of script holds it: the
// pictures after the row are numbered behind all of them, and each of its
// ";"-groups, the book's and the package's, names its own.
void TestScriptList::pictureGroups()
{
    QFETCH(QString, kind);
    QFETCH(int, cell);
    const GroupedPictureCell &pictures = GroupedPictureCells().at(cell);
    QList<ScriptRow> rows(3);
    for (int r = 0; r < rows.size(); ++r) {
        rows[r].cells[SCRIPT_COL_NUMBER] = QString::number(r + 1);
        rows[r].cells[SCRIPT_COL_TEXT] = QStringLiteral("row");
        rows[r].cells[SCRIPT_COL_ATTR] = QStringLiteral("spd");
    }
    rows[0].cells[SCRIPT_COL_PICTURE] = QStringLiteral("x,y");
    rows[1].cells[SCRIPT_COL_PICTURE] = pictures.Picture();
    rows[2].cells[SCRIPT_COL_PICTURE] = QStringLiteral("z");
    CScriptList list;
    QTemporaryDir dir;
    if (kind == QStringLiteral("list")) {
        list.SetRows(rows);
    } else {
        // Writing the rows to a file and reading them back puts the picture cell through that
        // kind's own storage. Read returns the error text, which is empty on success.
        const QString path = scriptkinds::Write(dir.filePath(QStringLiteral("kept")), kind, rows);
        QVERIFY(!path.isEmpty());
        const QString failed = scriptkinds::Read(list, path);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(list.GetItemCount(), 3);
    }
    // Takes the cell as the list now holds it, not as it was written, since the counts below work
    // on that text.
    const QString cellRead = list.GetItemText(1, SCRIPT_COL_PICTURE);
    const VoiceCell parsed = ParsePictureCell(cellRead);
    const int records = int(pictures.records.size());
    QCOMPARE(parsed.items, pictures.records);
    QCOMPARE(parsed.groups.size(), pictures.groups.size());
    for (int g = 0; g < parsed.groups.size(); ++g)
        QCOMPARE(parsed.items.mid(parsed.groups.at(g).first, parsed.groups.at(g).count),
            pictures.groups.at(g));

    // Picture counts start at zero, unlike voice counts: row 0 holds x and y, so row 1 starts at
    // record 2.
    QCOMPARE(list.CountPicturesBefore(1, false), 2);
    QCOMPARE(list.CountPicturesBefore(2, false), 2 + records);
    QCOMPARE(list.CountPicturesBefore(-1, false), 2 + records + 1);
    QCOMPARE(list.CountSpdPictures(2), 2 + records);
    QCOMPARE(list.CountBlockPictures(1), records);
    int offset = 0, count = 0;
    QVERIFY(list.GetPictureTableEntry(1, &offset, &count));
    QCOMPARE(offset, 2 * 32 + 20);
    QCOMPARE(count, records);
    QVERIFY(list.GetSpdPictureGroupRange(1, &offset, &count, 0, 1));
    QCOMPARE(offset, 2 * 32 + 20);
    QCOMPARE(count, records);
    // The right-hand count starts at -1 so that the 0 expected for this row has to be written.
    int rightOffset = 0, rightCount = -1;
    QVERIFY(list.GetRowPictureTable(1, &offset, &count, &rightOffset, &rightCount));
    QCOMPARE(offset, 2 * 32 + 20);
    QCOMPARE(count, records);
    QCOMPARE(rightCount, 0);

    // The records a range names, by the pictures of the row's cell.
    const auto named = [&](int first, int n) { return pictures.records.mid(first, n); };
    // The book's ranges are relative to the row, so dividing by 32 gives an index into its
    // pictures. An empty group has no position to compare, hence the check before the names are
    // looked up.
    for (int g = 0; g < 3; ++g) {
        ItemRange range;
        QVERIFY(list.GetGroupItemRanges(1, &range, g));
        const QStringList wanted = pictures.EggGroup(g);
        QCOMPARE(range.nPictureCount, int(wanted.size()));
        if (!wanted.isEmpty())
            QCOMPARE(named(range.nPictureOffset / 32, range.nPictureCount), wanted);
    }
    for (int g = 0; g < pictures.groups.size(); ++g) {
        QVERIFY(list.GetSpdPictureGroupRange(1, &offset, &count, g, 2));
        // Undoes the package's offset: take off the 20, divide by 32, then drop the two pictures
        // of row 0. What remains is an index within this row.
        QCOMPARE(named((offset - 20) / 32 - 2, count), pictures.groups.at(g));
    }
    QVERIFY(!list.GetSpdPictureGroupRange(1, &offset, &count, int(pictures.groups.size()), 2));
}

void TestScriptList::pictureTables()
{
    CScriptList list;
    fillScript(
        list, { "page||||||cover", "1||||||l1,l2,right1", "||||||a;b", "2", "3|||link,x|||p" });
    // Row 3 has no picture, so with false the call refuses with -1. With true it still tells where
    // the row would start: 1 + 3 + 2 = 6.
    QCOMPARE(list.CountPicturesBefore(3, false), -1);
    QCOMPARE(list.CountPicturesBefore(3, true), 6);
    QCOMPARE(list.CountPicturesBefore(-1, false), 7);
    // Section rows count here, not in the book's item counts.
    QCOMPARE(list.CountItemsBefore(SCRIPT_COL_PICTURE, 3), 5);
    int offset = 0, count = 0;
    QVERIFY(list.GetPictureTableEntry(1, &offset, &count));
    // The cover on the page row comes first, so this row's table starts one record in.
    QCOMPARE(offset, 1 * 32 + 20);
    QCOMPARE(count, 3);
    int left = 0, leftCount = 0, right = 0, rightCount = 0;
    // The cell "l1,l2,right1" is split into two tables that lie one after the other: l1 and l2 on
    // the left, and right1 behind them, 2 * 32 = 64 further on.
    QVERIFY(list.GetRowPictureTable(1, &left, &leftCount, &right, &rightCount));
    QCOMPARE(leftCount, 2);
    QCOMPARE(rightCount, 1);
    QCOMPARE(right, left + 64);
    QVERIFY(list.GetRowPictureTable(2, &left, &leftCount, &right, &rightCount));
    QCOMPARE(leftCount, 2);
    QCOMPARE(rightCount, 0);
    QVERIFY(!list.GetRowPictureTable(3, &left, &leftCount, &right, &rightCount));
    QCOMPARE(list.CountBlockPictures(1), 5);
    // The attribute "link" is recognised before a comma, but not after a semicolon as in the next
    // list.
    QVERIFY(list.IsLinkPictureRow(4));
    CScriptList semicolon;
    fillScript(semicolon, { "1|||spd;link||||p" });
    QVERIFY(!semicolon.IsLinkPictureRow(0));

    QTemporaryDir dir;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString png = dir.filePath(QStringLiteral("a.PNG"));
    QVERIFY(image.save(png, "PNG"));
    short width = 0, height = 0;
    QVERIFY(GetPictureSize(png, &width, &height));
    QCOMPARE(width, short(40));
    QCOMPARE(height, short(30));
    // The kind of file is settled by its extension: ".gif" is refused, while a missing ".jpg"
    // still returns true with a width of 0. A true result alone doesn't mean that a size was read.
    QVERIFY(!GetPictureSize(dir.filePath(QStringLiteral("a.gif")), &width, &height));
    QVERIFY(GetPictureSize(dir.filePath(QStringLiteral("missing.jpg")), &width, &height));
    QCOMPARE(width, short(0));
}

void TestScriptList::voiceFilePaths()
{
    QTemporaryDir dir;
    const QString project = dir.path() + u'/';
    // None of the ids below names a folder; the lookup has to find the right one, "chn" or "eng",
    // under the project by itself.
    QVERIFY(touch(project + QStringLiteral("chn/hello_c.wav")));
    QVERIFY(touch(project + QStringLiteral("eng/Word.MP3")));
    QVERIFY(touch(project + QStringLiteral("eng/word.wav")));
    CScriptList list;
    list.SetProjectFolder(project);
    QCOMPARE(list.GetVoiceFilePath(QStringLiteral("hello_C")),
        project + QStringLiteral("chn/hello_c.wav"));
    // Found without regard to case, ".mp3" before ".wav".
    QCOMPARE(
        list.GetVoiceFilePath(QStringLiteral("word")), project + QStringLiteral("eng/Word.MP3"));
    QCOMPARE(list.GetVoiceFilePath(QStringLiteral("none")), QString());
    // An id with an extension names a data file, found or not.
    QCOMPARE(
        list.GetVoiceFilePath(QStringLiteral("x.mp3")), project + QStringLiteral("data/x.mp3"));
}

void TestScriptList::videoCounts()
{
    CScriptList list;
    // Video cells are split like voice cells, but a row without a video takes no record. Rows 1
    // and 2 form one block with a, b and c.
    fillScript(list, { "page|||p1", "1|||||a;b", "||||| c ", "2|||||d,e", "page|||p2", "1|||||f" });
    // One rule for table size and record numbering: "," and ";" both separate.
    QCOMPARE(list.CountVideosBefore(3), 3);
    QCOMPARE(list.CountVideoItems(3), 3);
    // The size holds one record more than the three videos before row 3, so 4 * 32 = 128.
    QCOMPARE(list.GetVideoTableSize(3), 4 * 32);
    QCOMPARE(list.CountVideosBefore(-1), 6);
    QCOMPARE(list.CountBlockVideos(1), 3);
    QCOMPARE(CScriptList::SplitVideoCell(QStringLiteral("a;b,c")).size(), 3);
    // A page's videos run to the next page row: a, b, c, d and e for page 1, f for page 2. A page
    // that no row names has 0.
    QCOMPARE(CountPageVideos(list, 1), 5);
    QCOMPARE(CountPageVideos(list, 2), 1);
    QCOMPARE(CountPageVideos(list, 3), 0);

    QTemporaryDir dir;
    const QString video = dir.path() + QStringLiteral("/video/");
    QVERIFY(touch(video + QStringLiteral("a.ini")));
    QVERIFY(touch(video + QStringLiteral("E.ini")));
    // Of the five videos on the page, a and e have a settings file; "E.ini" counts for e because
    // case is ignored.
    QCOMPARE(CountPageCutoutFiles(list, 1, video), 2);

    // A file called just "d" is enough for that video to be present, while e has only its ".ini"
    // and is reported missing.
    QVERIFY(touch(video + QStringLiteral("d")));
    QCOMPARE(
        FindMissingVideoName(list, 0, QStringLiteral("2"), dir.path() + u'/'), QStringLiteral("e"));
    // The search starts from the given section row, so outline 1 is found on row 5 with f and not
    // on row 1 with a and b.
    QCOMPARE(
        FindMissingVideoName(list, 4, QStringLiteral("1"), dir.path() + u'/'), QStringLiteral("f"));
    QCOMPARE(FindMissingVideoName(list, 0, QStringLiteral("9"), dir.path() + u'/'), QString());

    // The kind comes from the letters after the last underscore. Case, a folder in front, a dot
    // inside the name and a blank at the end make no difference, but without an underscore the
    // kind is 0.
    QCOMPARE(CScriptList::GetVideoKind(QStringLiteral("w001_002_hl")), 1u);
    QCOMPARE(CScriptList::GetVideoKind(QStringLiteral("w001_002.3_sg")), 16u);
    QCOMPARE(CScriptList::GetVideoKind(QStringLiteral("abc_wdo")), 32u);
    QCOMPARE(CScriptList::GetVideoKind(QStringLiteral("abcwd")), 0u);
    QCOMPARE(CScriptList::GetVideoKind(QStringLiteral("a\\b\\x_SNN ")), 64u);
    QCOMPARE(CScriptList::GetVideoKind(QStringLiteral("abc")), 0u);
    QVERIFY(IsVideoKindSuffix(QStringLiteral("WDO")));
    QVERIFY(!IsVideoKindSuffix(QStringLiteral("xy")));
}

void TestScriptList::videoClipInfo()
{
    QTemporaryDir dir;
    const QString project = dir.path() + u'/';
    CScriptList list;
    list.SetProjectFolder(project);
    // Blanks around the name are dropped, and ".swf" is added only when the name brings no
    // extension.
    QCOMPARE(list.GetVideoFilePath(QStringLiteral(" a_hl ")),
        project + QStringLiteral("video/a_hl.swf"));
    QCOMPARE(list.GetVideoFilePath(QStringLiteral("a_hl.png")),
        project + QStringLiteral("video/a_hl.png"));
    QCOMPARE(
        list.GetVideoFilePath(QStringLiteral("x.swf")), project + QStringLiteral("video/x.swf"));

    QVERIFY(touch(project + QStringLiteral("video/p001_2_sg.png")));
    // The settings file takes the clip's whole name plus ".ini" and is written in code page 936,
    // because its section and two of its keys are Chinese.
    QVERIFY(touch(project + QStringLiteral("video/p001_2_sg.png.ini"),
        cp936::encode(QString::fromUtf8("[抠图]\r\nleft=10\r\ntop=20\r\n宽=30\r\n高=40\r\n"))));
    VideoClipInfo info;
    list.GetVideoClipInfo(&info, QStringLiteral("p001_2_sg.png"));
    QCOMPARE(info.dwKind, 16u);
    QCOMPARE(info.x, std::int16_t(10));
    QCOMPARE(info.y, std::int16_t(20));
    QCOMPARE(info.nWidth, std::int16_t(30));
    QCOMPARE(info.nHeight, std::int16_t(40));
    // The extension field is four bytes wide. "png" leaves room for a closing zero but "mpeg"
    // fills it, so the field must be compared by length and not read as a C string.
    QCOMPARE(QByteArray(info.szExt, 4), QByteArray("png\0", 4));

    // With no settings file the position and size are -1, which keeps "unknown" apart from a real
    // position of 0.
    VideoClipInfo none;
    list.GetVideoClipInfo(&none, QStringLiteral("clip.mpeg"));
    QCOMPARE(none.x, std::int16_t(-1));
    QCOMPARE(none.nHeight, std::int16_t(-1));
    QCOMPARE(QByteArray(none.szExt, 4), QByteArray("mpeg"));
    QCOMPARE(none.dwKind, 0u);
}

void TestScriptList::swfFrames_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // N = 15: 01111, Xmin 0, Xmax 8000, Ymin 0, Ymax 6000.
    auto rect = [](int n, quint32 xmax, quint32 ymax) {
        QByteArray bits;
        auto put = [&](quint32 value, int count) {
            for (int i = count - 1; i >= 0; --i)
                bits.append((value >> i) & 1 ? '1' : '0');
        };
        // An SWF rectangle starts with five bits giving the width of its four fields, followed by
        // Xmin, Xmax, Ymin and Ymax. The values are in twips, 20 to a pixel, so 8000 by 6000 is a
        // frame of 400 by 300.
        put(quint32(n), 5);
        put(0, n);
        put(xmax, n);
        put(0, n);
        put(ymax, n);
        // The fields don't end on a byte boundary: for N = 15 they take 5 + 4 * 15 = 65 bits,
        // padded here to 72, or nine bytes.
        while (bits.size() % 8)
            bits.append('0');
        QByteArray bytes;
        for (int i = 0; i < bits.size(); i += 8)
            bytes.append(char(bits.mid(i, 8).toUInt(nullptr, 2)));
        return bytes;
    };
    // Eight bytes come before the rectangle: the signature, a version byte and a four-byte length
    // left at zero. The size is given because of the zero bytes.
    const QByteArray head("FWS\x06\0\0\0\0", 8);
    QTest::newRow("N=15") << head + rect(15, 8000, 6000) << 400 << 300;
    QTest::newRow("N=16") << head + rect(16, 8000, 6000) << 400 << 300;
    QTest::newRow("N=9 is not decoded") << head + rect(9, 200, 200) << -1 << -1;
    // qCompress puts a four-byte length of its own before the zlib data. A compressed SWF has the
    // zlib data straight after its eight plain bytes, so those four are cut off below.
    QByteArray compressed = qCompress(rect(15, 8000, 6000) + QByteArray(40, '\0'));
    QTest::newRow("compressed") << QByteArray("CWS\x06\0\0\0\0", 8) + compressed.mid(4) << 400
                                << 300;
    QTest::newRow("broken stream") << QByteArray("CWS\x06\0\0\0\0zzzz", 12) << -1 << -1;
}

void TestScriptList::swfFrames()
{
    QFETCH(QByteArray, file);
    QFETCH(int, width);
    QFETCH(int, height);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.swf"));
    QVERIFY(touch(path, file));
    int frame[4] = { 9, 9, 9, 9 };
    // A file with the right signature returns true even if its rectangle can't be decoded. The
    // failure shows in the width and height of -1, so callers must look at those as well.
    QVERIFY(ReadSwfFrameSize(path, frame));
    QCOMPARE(frame[0], 0);
    QCOMPARE(frame[2], width);
    QCOMPARE(frame[3], height);

    QVERIFY(touch(path, "GIF89a"));
    QVERIFY(!ReadSwfFrameSize(path, frame));
    QVERIFY(!ReadSwfFrameSize(dir.filePath(QStringLiteral("none.swf")), frame));
    const unsigned char bits[] = { 0x0F, 0xF0 };
    // Reads eight bits starting at bit 4, counted from the top of the first byte: the low half of
    // 0x0F and the high half of 0xF0 join to 0xFF across the byte boundary.
    QCOMPARE(ReadBits(bits, 8, 4), 0xFFu);
}

void TestScriptList::sectionSearches()
{
    CScriptList list;
    fillScript(list,
        { "page|||p11-p12", "1", "page|||p1", "1", "1.1", "quiz|||p5-p5", "1", "2|||x",
            "Quiz|||p*2-p*2", "1", "page|||p*2" });
    bool single = false;
    // The arguments are the page, then 0 for a page section or 1 for a quiz, then the row to start
    // from. Starting one row later finds the exact "p1" on row 2.
    QCOMPARE(list.FindSectionRow(1, 0, 0, &single), 0); // "p1" is found inside "p11-p12"
    QVERIFY(!single);
    QCOMPARE(list.FindSectionRow(1, 0, 1, &single), 2);
    QVERIFY(single);
    // A range whose two ends are equal, such as "p5-p5", counts as a single page.
    QCOMPARE(list.FindSectionRow(5, 1, 0, &single), 5);
    QVERIFY(single);
    QCOMPARE(list.FindSectionRow(5, 0, 0, nullptr), -1);
    QCOMPARE(list.FindSectionRow(-2, 1, 0, nullptr), 8);
    QCOMPARE(list.FindSectionRow(-2, 0, 0, nullptr), 10);
    QCOMPARE(FindPageSectionRow(list, -2), 10);
    QCOMPARE(FindPageSectionRow(list, 12), 0);
    QCOMPARE(list.CountSectionOutlines(2), 2);
    // Row 6 counts and row 7 does not, because it has "x" as its attribute. Below, a row that
    // isn't a section row has no outlines to count.
    QCOMPARE(list.CountSectionOutlines(5), 1); // quiz: numbered rows with no attribute
    QCOMPARE(list.CountSectionOutlines(1), 0);
    QCOMPARE(list.CountSectionRowPairs(2), 1);
    QCOMPARE(list.CountQuizSectionRows(5, 0, 0), 1);
    QCOMPARE(list.CountQuizSectionRows(5, 0, 1), 2);
    QCOMPARE(list.CountQuizSectionRows(5, 0, 7), 0);
}

void TestScriptList::outlineRowSearches()
{
    CScriptList list;
    fillScript(
        list, { "page|||p1", "1||a", "2||b", "2.1", "||c", "11.2||d", "quiz|||p1-p1", "2||q" });
    QCOMPARE(list.FindOutlineRow(0, 2, 0), 2);
    // The last two arguments are the numbers before and after the dot, so this looks for 2.1.
    QCOMPARE(list.FindOutlineRow(0, 2, 1), 3);
    QCOMPARE(list.FindOutlineRow(3, 2, 0), -1); // the quiz section row stops the search
    QCOMPARE(list.FindRowInSection(6, QStringLiteral("2")), 7);
    QCOMPARE(list.FindOutlineRowAfter(0, 0x00010002), 3);
    QCOMPARE(list.FindOutlineRowWrapped(-1, 1), 1);
    // A search that starts past the end goes round to the top, which finds row 2 before the quiz's
    // own row 2.
    QCOMPARE(list.FindOutlineRowWrapped(list.GetItemCount(), 2), 2);
    QCOMPARE(list.FindOutlineRowWrapped(1, 0), 2); // no id: the next numbered row
    QString next;
    QCOMPARE(list.FindNextOutlineRow(0, 2, &next), 3);
    QCOMPARE(next, QStringLiteral("2.1"));
    // The sum is 0x000B000B, the id 11.11, which no row has. Row 5 is 11.2, so a near match must
    // not be taken.
    QCOMPARE(list.FindNextOutlineRow(0, 0x000B0002 + 9, &next), -1);
    QCOMPARE(list.FindNextOutlineRow(0, 0, &next), -1);
    // Text records before row 3: rows 1 and 2.
    QCOMPARE(list.FindNextRowOfOutline(0, 0x00010002, false), 2 * 32 + 16);
    // Rows 1, 2 and 4 have text before row 5, so three records of 32 and a lead of 16 give 112.
    QCOMPARE(list.FindNextRowOfOutline(0, 0x00020001, true), 3 * 32 + 16); // 11.2 holds "1."
    QCOMPARE(list.FindNextRowOfOutline(0, 0x00020001, false), -1);
    QCOMPARE(list.FindNextRowOfOutline(0, 1, false), 16);
    QCOMPARE(list.FindVoiceRow(QStringLiteral("x"), 0), -1);
}

void TestScriptList::blockTexts()
{
    CScriptList list;
    fillScript(list, { "1||A|a1|v1", "|||a2|", "||B||v2", "2||C" });
    QCOMPARE(list.GetBlockText(0), QStringLiteral("AB"));
    // The first flag takes in the whole block and the second puts a line break between the rows.
    // The middle row has no text and adds no break of its own.
    QCOMPARE(list.GetRowTextHtml(0, true, true), QStringLiteral("A<br>B"));
    QCOMPARE(list.GetRowTextHtml(0, true, false), QStringLiteral("AB"));
    QCOMPARE(list.GetRowTextHtml(0, false, true), QStringLiteral("A"));
    QCOMPARE(list.GetBlockVoices(0, true), QStringLiteral("v1;v2"));
    QCOMPARE(list.GetBlockAttributes(0, true), QStringLiteral("a1;a2"));
    // Starts inside the block at row 1, whose text is empty: it's skipped along with its
    // separator, so the result is "B" and not "|B".
    QCOMPARE(list.JoinBlockCells(1, 2, QStringLiteral("|"), true, true), QStringLiteral("B"));
    QCOMPARE(list.FindVoiceRow(QStringLiteral("v2"), 0), 2);
    QCOMPARE(list.FindVoiceRow(QStringLiteral("v2"), 9), -1);

    CScriptList items;
    fillScript(items, { "1||||a,b;c" });
    // Items are numbered straight through both separators, so c is item 2 although it stands in
    // the second group. An index outside the cell gives an empty string.
    QCOMPARE(items.GetCellItem(0, 4, 2), QStringLiteral("c"));
    QCOMPARE(items.GetCellItem(0, 4, 3), QString());
    QCOMPARE(items.GetCellItem(0, 4, -1), QString());
    QCOMPARE(items.GetCellItem(0, 3, 0), QString());
}

void TestScriptList::pageRefs()
{
    CScriptList list;
    fillScript(list, { "sys", "page_start|||p*2", "1", "page|||p5-p6", "page|||", "page|||p9" });
    // The front page on the "page_start" row comes first and keeps its negative number.
    QCOMPARE(list.GetFirstPageRef(), -2);
    QCOMPARE(list.GetLastPageRef(), 9);
    CScriptList empty;
    // Nothing names a page: the program's "no page" value, never garbage.
    QCOMPARE(empty.GetFirstPageRef(), NO_PAGE);
    QCOMPARE(empty.GetLastPageRef(), NO_PAGE);
}

void TestScriptList::outlineRecords()
{
    QTemporaryDir dir;
    const QString project = dir.path() + u'/';
    // Builds a record of 56 bytes whose first four hold the packed outline id, lowest byte first.
    // The lookup returns the position of the record with that id.
    auto record = [](quint32 key) {
        QByteArray bytes(56, '\0');
        for (int b = 0; b < 4; ++b)
            bytes[b] = char((key >> (8 * b)) & 0xFF);
        return bytes;
    };
    QVERIFY(touch(project + QStringLiteral("oliFile/p005.oli"), record(1) + record(0x00010003)));
    QVERIFY(touch(project + QStringLiteral("oliFile/f03.oli"), record(2) + QByteArray(4, '\0')));
    QCOMPARE(FindOutlineRecordIndex(project, 5, 0x00010003), 1);
    QCOMPARE(FindOutlineRecordIndex(project, 5, 9), -1);
    QCOMPARE(FindOutlineRecordIndex(project, -3, 2), 0);
    QCOMPARE(FindOutlineRecordIndex(project, -3, 0), 1); // a short last record reads as zeros
    // No file exists for page 7, which gives the same -1 as an id that the file lacks.
    QCOMPARE(FindOutlineRecordIndex(project, 7, 1), -1);

    OutlineRef ref;
    // Set to a value other than 0 so that the parser has to clear it.
    ref.nReset = 5;
    // The id 3.1 packs to 0x00010003, the second record of p005.oli, hence index 1. The return
    // value 0 means that the reference was resolved.
    QCOMPARE(ParseOutlineReference(QStringLiteral("Page5,num3.1,level2"), &ref, project), 0);
    QCOMPARE(ref.nPage, std::int16_t(5));
    QCOMPARE(ref.nRecordIndex, std::int16_t(1));
    QCOMPARE(ref.nLevel, std::int16_t(2));
    QCOMPARE(ref.nReset, 0);

    CScriptList list;
    list.SetProjectFolder(project);
    fillScript(list, { "page|||p4-p5", "3.1|||level3", "9" });
    OutlineRef row;
    QCOMPARE(ResolveRowOutlineRef(list, 1, &row), 1); // not on p4, found on p5
    QCOMPARE(row.nPage, std::int16_t(5));
    QCOMPARE(row.nLevel, std::int16_t(3));
    // The reference still holds index 1 from the call before, and a failed search puts it back to
    // 0. Since 0 is also a valid record, only the return value tells the two apart.
    QCOMPARE(ResolveRowOutlineRef(list, 2, &row), -1);
    QCOMPARE(row.nRecordIndex, std::int16_t(0));
    QCOMPARE(ParseLevelNumber(QStringLiteral("x,LEVEL7,y")), std::int16_t(7));
    QCOMPARE(ParseLevelNumber(QStringLiteral("x")), std::int16_t(0));
}

void TestScriptList::namesStayInFolder()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/data/");
    QVERIFY(touch(folder + QStringLiteral("Sub/Clip.PNG")));
    // Backslashes count as folder separators, and the result carries the case found on disk, not
    // the one in the script.
    QCOMPARE(ResolveScriptName(folder, QStringLiteral("sub\\clip.png")),
        folder + QStringLiteral("Sub/Clip.PNG"));
    QCOMPARE(
        ResolveScriptName(folder, QStringLiteral("new.png")), folder + QStringLiteral("new.png"));
    // A file made after a lookup is found on the next one.
    QCOMPARE(
        ResolveScriptName(folder, QStringLiteral("LATE.png")), folder + QStringLiteral("LATE.png"));
    QVERIFY(touch(folder + QStringLiteral("Late.png")));
    QCOMPARE(
        ResolveScriptName(folder, QStringLiteral("LATE.png")), folder + QStringLiteral("Late.png"));
    // The lookup tells when it saw the file: as written, or in another case
    // after the folders as written.
    bool exists = false;
    QCOMPARE(ResolveScriptName(folder, QStringLiteral("Sub/CLIP.png"), &exists),
        folder + QStringLiteral("Sub/Clip.PNG"));
    QCOMPARE(ResolveScriptName(folder, QStringLiteral("Sub/Clip.PNG"), &exists),
        folder + QStringLiteral("Sub/Clip.PNG"));
    QVERIFY(exists);
    QCOMPARE(ResolveScriptName(folder, QStringLiteral("Sub/none.png"), &exists),
        folder + QStringLiteral("Sub/none.png"));
    QVERIFY(!exists);
    // A name that climbs out of the folder, starts at the root or brings a drive letter gives an
    // empty string, as does an empty name. In the second case "a/.." cancels out and the next ".."
    // would leave the folder.
    QCOMPARE(ResolveScriptName(folder, QStringLiteral("../secret")), QString());
    QCOMPARE(ResolveScriptName(folder, QStringLiteral("a/../../x")), QString());
    QCOMPARE(ResolveScriptName(folder, QStringLiteral("/etc/passwd")), QString());
    QCOMPARE(ResolveScriptName(folder, QStringLiteral("C:\\x.mp3")), QString());
    QCOMPARE(ResolveScriptName(folder, QString()), QString());
}

// Starts the tests with a QCoreApplication and no window system. QImage and QColor work without a
// GUI application; a test that needed QPixmap or a widget would need another main.
QTEST_GUILESS_MAIN(TestScriptList)
#include "tst_scriptlist.moc"
