/*
 * Checks the special data cell of a script row from its text to the packed outline entry.
 * ParseSpecialDataText turns key=value pairs parted by semicolons into a SpecialData record, and
 * CScriptList uses such cells to answer for positions, groups and outline fields. The word tables
 * come first, since the attribute bits expected later depend on their values. File names are tried
 * against real files in a temporary folder.
 */
#include "helper_scriptrows.h"

#include "script/attrvocabulary.h"
#include "script/scriptlist.h"
#include "script/specialdata.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using LineMap = std::map<int, int>;
// The alias is needed because the comma in std::map<int, int> would split the macro's argument.
// The declaration lets the map travel in a QTest data column.
Q_DECLARE_METATYPE(LineMap)

namespace {

// Reads four bytes as a little-endian number whatever the host's byte order, and the offset need
// not be aligned.
qint32 s32(const unsigned char *entry, int offset)
{
    return qFromLittleEndian<qint32>(entry + offset);
}

qint16 s16(const unsigned char *entry, int offset)
{
    return qFromLittleEndian<qint16>(entry + offset);
}

} // namespace

class TestSpecialData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void vocabularyTables();
    void parse();
    void fileNames_data();
    void fileNames();
    void lines_data();
    void lines();
    void positions();
    void grouping();
    void outlineEntry();
    void pictureAttributes();
};

// The sizes and last words pin the tables: a word added or dropped shows here before it shifts a
// value elsewhere.
void TestSpecialData::vocabularyTables()
{
    QCOMPARE(g_textAttrTable.size(), size_t(39));
    QCOMPARE(g_voiceAttrTable.size(), size_t(27));
    QCOMPARE(g_pictureAttrTable.size(), size_t(6));
    QCOMPARE(g_specialAttrTable.size(), size_t(17));
    QCOMPARE(g_songKindTable.size(), size_t(7));
    QCOMPARE(g_quizScreenKinds.size(), size_t(9));
    QCOMPARE(g_quizTagTable.size(), size_t(4));
    QCOMPARE(g_textKindTable.size(), size_t(60));
    QCOMPARE(g_clickModeTable.size(), size_t(9));
    QCOMPARE(g_dictSubRowKeywords.size(), size_t(6));
    QCOMPARE(g_textAttrTable.back().keyword(), QStringLiteral("hyperlink"));
    QCOMPARE(g_voiceAttrTable.back().keyword(), QStringLiteral("teach"));
    QCOMPARE(g_textKindTable.back().keyword(), QStringLiteral("paragraph"));
    // The value is compared as unsigned because bit 31 is the sign bit of a 32-bit integer.
    QCOMPARE(std::uint32_t(g_textKindTable.back().nValue), 0x80000000u);
    // The index matters as well as the value: cpreg has to stay at index 5.
    QCOMPARE(g_quizScreenKinds[5].keyword(), QStringLiteral("cpreg"));
    QCOMPARE(g_quizScreenKinds[5].nValue, 1);
}

void TestSpecialData::parse()
{
    const QString folder = QStringLiteral("/books/b/");
    SpecialData record;
    QVERIFY(ParseSpecialDataText(QStringLiteral("pos=(10,20;30,40);attr=egg"), folder, &record));
    QCOMPARE(record.nPosCount, 2);
    QCOMPARE(record.dwAttr, 0x40u);
    QCOMPARE(record.pPos.at(1), QPoint(30, 40));

    // The same key twice keeps its first value; keys differing in case both count.
    SpecialData twice;
    ParseSpecialDataText(QStringLiteral("attr=kok;attr=art"), folder, &twice);
    QCOMPARE(twice.dwAttr, 0x1u);
    SpecialData cased;
    ParseSpecialDataText(QStringLiteral("attr=kok;Attr=art"), folder, &cased);
    QCOMPARE(cased.dwAttr, 0x5u);
    // The words in the value are matched in exact case, so KOK sets no bit.
    SpecialData upper;
    ParseSpecialDataText(QStringLiteral("attr=KOK"), folder, &upper);
    QCOMPARE(upper.dwAttr, 0u);

    // Each key has its own bit, and both true and 1 switch it on, giving 0x3. TRUE in capitals
    // does not.
    SpecialData flags;
    ParseSpecialDataText(QStringLiteral("text=true;voice=1"), folder, &flags);
    QCOMPARE(flags.bFlags, std::uint8_t(0x3));
    SpecialData noFlags;
    ParseSpecialDataText(QStringLiteral("text=TRUE"), folder, &noFlags);
    QCOMPARE(noFlags.bFlags, std::uint8_t(0));

    // The empty pairs at the front are skipped. The file name gets the project folder and data/
    // put before it, while the folder value is kept as written.
    SpecialData file;
    ParseSpecialDataText(
        QStringLiteral(";;name=x;file=a.bin;ma=3;mi=4;num=5;pgh=7-9;folder=notes"), folder, &file);
    QCOMPARE(file.strName, QStringLiteral("x"));
    QCOMPARE(file.strFile, QStringLiteral("/books/b/data/a.bin"));
    QCOMPARE(file.nMa, 3);
    QCOMPARE(file.nMi, 4);
    QCOMPARE(file.nNum, 5);
    QCOMPARE(file.nPghFirst, 7);
    QCOMPARE(file.nPghLast, 9);
    QCOMPARE(file.strFolder, QStringLiteral("notes"));

    // An empty value takes the next pair's text, and the parse ends there.
    SpecialData empty;
    QVERIFY(ParseSpecialDataText(QStringLiteral("name=;ma=2"), folder, &empty));
    QCOMPARE(empty.strName, QStringLiteral("ma=2"));
    QCOMPARE(empty.nMa, 0);

    // An open bracket without its close takes the rest and ends the cell.
    SpecialData open;
    QVERIFY(ParseSpecialDataText(QStringLiteral("pos=(1,2;3;ma=5"), folder, &open));
    // The rest of the cell splits into 1,2 and 3 and ma=5, which makes three items. The unfinished
    // ones still count.
    QCOMPARE(open.nPosCount, 3);
    QCOMPARE(open.pPos.at(1), QPoint(0, 0)); // an item without two numbers is defined
    QCOMPARE(open.nMa, 0);

    // A cell without any pair makes the parse fail and leaves the record as it was, which the 9
    // shows.
    SpecialData untouched;
    untouched.nMa = 9;
    QVERIFY(!ParseSpecialDataText(QString(), folder, &untouched));
    QVERIFY(!ParseSpecialDataText(QStringLiteral("no pairs"), folder, &untouched));
    QCOMPARE(untouched.nMa, 9);
}

// The relative column keeps the case of the script and only turns backslashes into slashes.
// Finding the file in another case is left to ResolveScriptName.
void TestSpecialData::fileNames_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("relative"); // strFile after "<project>/data/"
    QTest::addColumn<bool>("found");
    QTest::newRow("plain") << "a.bin"
                           << "a.bin" << true;
    QTest::newRow("backslash is a separator") << "sub\\a.bin"
                                              << "sub/a.bin" << true;
    QTest::newRow("any case, several levels") << "SUB\\Deep\\B.BIN"
                                              << "SUB/Deep/B.BIN" << true;
    // Names leading out of data/ keep their form, so they are still refused.
    QTest::newRow("parent") << "..\\secret.bin"
                            << "../secret.bin" << false;
    QTest::newRow("parent inside") << "sub\\..\\..\\secret.bin"
                                   << "sub/../../secret.bin" << false;
    QTest::newRow("rooted") << "\\etc\\passwd"
                            << "/etc/passwd" << false;
    QTest::newRow("drive") << "C:\\x.bin"
                           << "C:/x.bin" << false;
}

void TestSpecialData::fileNames()
{
    QFETCH(QString, value);
    QFETCH(QString, relative);
    QFETCH(bool, found);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data/sub/deep")));
    // The file secret.bin really exists beside data/, so the parent rows fail because the name is
    // refused and not because the file is missing.
    for (const char *name :
        { "data/a.bin", "data/sub/a.bin", "data/sub/deep/b.bin", "secret.bin" }) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString folder = dir.path() + u'/';
    const QString dataFolder = folder + QStringLiteral("data/");
    SpecialData record;
    QVERIFY(ParseSpecialDataText(QStringLiteral("name=n;file=") + value, folder, &record));
    QCOMPARE(record.strFile, dataFolder + relative);
    // Looked up as names from scripts are: found in any case, or refused.
    const QString path = ResolveScriptName(dataFolder, record.strFile.mid(dataFolder.size()));
    QCOMPARE(!path.isEmpty() && QFile::exists(path), found);
    // A refused name must come back empty, not as a path that happens not to exist.
    if (!found)
        QVERIFY(path.isEmpty());
}

// The map goes from the first line of a range to its last. A lone number makes a range only as the
// whole value: line=7 gives 7 to 7, but the 7 in a list is left out.
void TestSpecialData::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<LineMap>("expected");
    QTest::newRow("range") << QStringLiteral("line=3-5") << LineMap { { 3, 5 } };
    QTest::newRow("single") << QStringLiteral("line=7") << LineMap { { 7, 7 } };
    QTest::newRow("list") << QStringLiteral("line=(3-5;7;9-12)") << LineMap { { 3, 5 }, { 9, 12 } };
    QTest::newRow("commas") << QStringLiteral("line=1,2-4") << LineMap { { 2, 4 } };
    // Both ranges start at 2, so they share a key and the first one, ending at 3, stays. Spaces
    // around the numbers do not matter.
    QTest::newRow("first wins") << QStringLiteral("line=(2-3; 2 - 8)") << LineMap { { 2, 3 } };
}

void TestSpecialData::lines()
{
    QFETCH(QString, text);
    QFETCH(LineMap, expected);
    SpecialData record;
    ParseSpecialDataText(text, QString(), &record);
    QCOMPARE(record.mapLines, expected);
}

void TestSpecialData::positions()
{
    CScriptList list;
    fillScript(list, { "1|||||||pos=(10,20;30,40);attr=egg", "2|||||||pos=(5,6)", "3" });
    int x = 0, y = 0;
    // With two positions the egg accepts 1 and 2 and refuses 0 and 3. Row 1 has no egg and counts
    // from 0.
    QVERIFY(!list.GetSpecialDataPos(0, &x, &y, 0)); // an egg counts its positions from 1
    QVERIFY(list.GetSpecialDataPos(0, &x, &y, 1));
    QCOMPARE(QPoint(x, y), QPoint(10, 20));
    QVERIFY(list.GetSpecialDataPos(0, &x, &y, 2));
    QVERIFY(!list.GetSpecialDataPos(0, &x, &y, 3));
    QVERIFY(list.GetSpecialDataPos(1, &x, &y, 0));
    QCOMPARE(QPoint(x, y), QPoint(5, 6));
    QVERIFY(!list.GetSpecialDataPos(1, &x, &y, -1));
    QVERIFY(!list.GetSpecialDataPos(2, &x, &y, 0));
}

// Rows are grouped by attribute, and within a group a name counts once in any case. Row 1 named a
// therefore falls together with row 0 named A, which leaves rows 0 and 2.
void TestSpecialData::grouping()
{
    CScriptList list;
    fillScript(list,
        { "1|||||||attr=art;name=A", "2|||||||attr=art;name=a", "3|||||||attr=art;name=B",
            "4|||||||attr=egg;ma=0", "5|||||||attr=kok", "6" });
    std::vector<SpecialDataGroup> groups;
    std::uint32_t all = 0;
    QCOMPARE(list.GroupSpecialDataRows(groups, 0, -1, &all), 2);
    QCOMPARE(groups[0].nAttr, 0x4);
    QCOMPARE(groups[0].nCount, 2);
    QCOMPARE(groups[0].rows, (std::vector<int> { 0, 2 }));
    QCOMPARE(groups[0].strName, QStringLiteral("A"));
    QCOMPARE(groups[1].nAttr, 0x1);
    QCOMPARE(all, 0x5u); // the egg without ma is skipped...
    QCOMPARE(list.CountSpecialDataRows(-1), 5); // ...but still counted here
    // The row given is not counted itself: rows 0, 1 and 2 come before row 3.
    QCOMPARE(list.CountSpecialDataRows(3), 3);
    QCOMPARE(list.GroupSpecialDataRows(groups, 0, -1, nullptr), 2); // groups already there count
}

// Offsets in the entry are a block position plus 20 plus 32 bytes for each item before. The
// positions 1000, 2000 and 3000 belong to voices, pictures and special data, far enough apart that
// a mixed-up block shows in the result.
void TestSpecialData::outlineEntry()
{
    CScriptList list;
    fillScript(list,
        {
            "page|||p1",
            "1|||||||attr=art",
            "2||t||||l1,l2,right1|attr=line;ma=7;mi=8",
            "|||||||attr=kok",
            "3||t||v1,v2|||attr=kok",
            "4||||||p9|attr=wreg",
            "5",
        });
    const SpecialDataBlockPositions positions { 1000, 2000, 3000 };
    unsigned char entry[128];

    // The filler makes a field that was not written stand out from one written as 0.
    std::fill(std::begin(entry), std::end(entry), 0xAA);
    list.FillOutlineSpecialData(2, entry, positions);
    // Row 3 continues row 2, so their attributes are joined: line gives 0x20 and kok 0x1. Both
    // rows count as special data, and only row 1 lies before them, so the offset is 32 + 3000 + 20
    // = 3052.
    QCOMPARE(s32(entry, 60), 0x21);
    QCOMPARE(s16(entry, 110), 2);
    QCOMPARE(s32(entry, 112), 1 * 32 + 3000 + 20);
    QCOMPARE(s32(entry, 64), 20 + 2000);
    // Only l1 and l2 count here. The picture right1 has its own offset, behind those two: 20 + 64
    // + 2000 = 2084.
    QCOMPARE(s32(entry, 72), 2);
    QCOMPARE(s32(entry, 92), 20 + 64 + 2000);
    QCOMPARE(s16(entry, 100), 7);
    QCOMPARE(s16(entry, 102), 8);

    list.FillOutlineSpecialData(4, entry, positions);
    // Voices before row 4: system voice, "null" of row 2.
    QCOMPARE(s32(entry, 76), 2 * 32 + 1000 + 20);
    // For this row the same field points at a voice, v2, one place behind v1. Three special rows,
    // 1 to 3, come before, so the last offset is 3116.
    QCOMPARE(s32(entry, 92), 3 * 32 + 1000 + 20);
    QCOMPARE(s32(entry, 112), 3 * 32 + 3000 + 20);

    list.FillOutlineSpecialData(5, entry, positions);
    // The three pictures of row 2 come before p9, right1 among them: 96 + 20 + 2000 = 2116.
    QCOMPARE(s32(entry, 64), 3 * 32 + 20 + 2000);
    QCOMPARE(s32(entry, 72), 1);

    // The buffer still holds the values of row 5, so a row without special data has to write 0 and
    // -1 itself.
    list.FillOutlineSpecialData(6, entry, positions);
    QCOMPARE(s32(entry, 60), 0);
    QCOMPARE(s16(entry, 110), 0);
    QCOMPARE(s32(entry, 112), -1);
}

void TestSpecialData::pictureAttributes()
{
    // Semicolon and comma both part the words. The three known words set one bit each, 0x80 | 0x10
    // | 0x01 = 0x91, and x adds nothing.
    QCOMPARE(CScriptList::ParsePictureAttributes(QStringLiteral("ST;pic_c1,x,pic_choose")), 0x91u);
    QCOMPARE(CScriptList::ParsePictureAttributes(QString()), 0u);
    CScriptList list;
    fillScript(list, { "1|||pic_link" });
    QCOMPARE(list.GetRowPictureAttributes(0), 0x40u);
}

QTEST_GUILESS_MAIN(TestSpecialData)
#include "tst_specialdata.moc"
