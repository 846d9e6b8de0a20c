// Converting the tutoring rows into script rows (reference blocks first,
// paragraph numbers, split polyphone rows) and the bytes of the tutoring
// texts: link records for the inline tags and for the row's voices,
// pictures and videos, the alignment record and the new-character fields.

#include "helper_scriptrows.h"
#include "helper_tutor.h"

#include "platform/codec.h"
#include "script/tutorlist.h"

#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

namespace {

// Fixing the byte order here keeps the expected records the same on any host: 102 gives 66 00 00
// 00.
QByteArray le32(std::uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// FF FF 85 80 and the link record; an inline tag's record has 0x00FF0000.
QByteArray L(int type, int id, bool inlineTag = true)
{
    // The record takes 24 bytes: four mark bytes, then type, id, 0xFFFFFFFF, the inline word and
    // zero at four bytes each. The inline word is the one place where a tag in the text differs
    // from an attachment of the row, so a wrong last argument fails the comparison even when type
    // and id are right.
    return QByteArray("\xFF\xFF\x85\x80", 4) + le32(std::uint32_t(type)) + le32(std::uint32_t(id))
        + le32(0xFFFFFFFFu) + le32(inlineTag ? 0x00FF0000u : 0u) + le32(0);
}

// Ends the innermost open link. A link around no text still needs it, and nested links need one
// each.
const QByteArray C("\xFF\xFE\x85\x80", 4);

// Opens the alignment around a whole row in 20 bytes: mark, value and twelve zero bytes. In the
// expected bytes it stands before the row's links and is closed by AC after the last text.
QByteArray A(int value)
{
    return QByteArray("\xFF\xFF\x84\x80", 4) + le32(std::uint32_t(value)) + QByteArray(12, '\0');
}

const QByteArray AC("\xFF\xFE\x84\x80", 4);

// Source literals are UTF-8 while the built text is code page 936, so expected text has to be
// encoded before it is joined to the record bytes.
QByteArray T(const char *text)
{
    return cp936::encode(QString::fromUtf8(text));
}

// A point-read script of 100 texts: tutoring texts are numbered from 100,
// voices from 101 (record 0 and one voice position per text row).
void fillHundredTexts(CScriptList &script)
{
    // The row count is what the expected ids rest on: with 100 rows, number 2 in a tag becomes
    // text id 102 and the first voice of a sheet becomes 101. Another count would shift those ids
    // in each test that uses this script.
    QList<ScriptRow> rows(100);
    for (int i = 0; i < 100; ++i) {
        rows[i].cells[SCRIPT_COL_NUMBER] = QString::number(i + 1);
        rows[i].cells[SCRIPT_COL_TEXT] = QStringLiteral("t");
    }
    script.SetRows(rows);
}

} // namespace

// Each private slot is run by QTest as a test of its own, and rowText runs once for each row that
// rowText_data adds. The tests share no fixture: each builds its own script and list, converts,
// and then reads cells or builds the bytes of a row, because BuildRowText works on converted rows
// and not on sheet rows.
class TestTutorConversion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void convertLessons();
    void rowText_data();
    void rowText();
    void paragraphGuide();
    void inlinePicturesGetIdsOfTheirOwn();
    void supportOperations();
};

// Fourteen sheet rows become fifteen script rows: the row before the first lesson is dropped, the
// missing "$$**" of the first lesson is added, and "A→B" is split in two. The role is lost on the
// lesson row and inside reference blocks, but 乙, which follows "$$**", keeps it.
void TestTutorConversion::convertLessons()
{
    CScriptList script;
    fillHundredTexts(script);
    CTutorList list;
    fillTutor(list,
        {
            "|旁白|before any lesson",
            "&&&&春晓|角色||居中|l.mp3|lp.jpg|lv.mp4",
            "####课文解析",
            "|旁白|3 春眠不觉晓|左对齐",
            "|旁白|3x",
            "****多音字",
            "|旁白|A→B|居中",
            "$$##",
            "|旁白|参考|x||p.jpg",
            "&&&&二",
            "$$##",
            "|旁白|甲",
            "$$**",
            "|旁白|乙",
        });
    list.ConvertToScript(script);
    QStringList cells;
    for (int r = 0; r < list.GetScriptRowCount(); ++r) {
        // The cells are passed in one arg() call, so a percent sign in a cell is not taken for a
        // further placeholder.
        cells << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                     .arg(list.GetScriptCellText(r, SCRIPT_COL_NUMBER),
                         list.GetScriptCellText(r, SCRIPT_COL_VOICE_ATTR),
                         list.GetScriptCellText(r, SCRIPT_COL_TEXT),
                         list.GetScriptCellText(r, SCRIPT_COL_ATTR),
                         list.GetScriptCellText(r, SCRIPT_COL_VOICE),
                         list.GetScriptCellText(r, SCRIPT_COL_VIDEO),
                         list.GetScriptCellText(r, SCRIPT_COL_PICTURE));
    }
    // Reference blocks right after their lesson row, closed by "$$**" also
    // when the sheet has none; pictures and videos change columns.
    const QStringList expected = {
        "&&&&春晓|||居中|l.mp3|lv.mp4|lp.jpg",
        "$$##||||||",
        "||参考|x|||p.jpg",
        "$$**||||||",
        "####课文解析||||||",
        "|旁白|3 春眠不觉晓|左对齐;pgh3|||",
        "|旁白|3x||||",
        "****多音字||||||",
        "|旁白|A|居中|||",
        "||B|居中|||",
        "&&&&二||||||",
        "$$##||||||",
        "||甲||||",
        "$$**||||||",
        "|旁白|乙||||",
    };
    // "3 春眠不觉晓" gets "pgh3" added behind its own attribute because a space follows the number;
    // "3x" gets nothing. Both halves of the split row repeat the attribute, but the role stays
    // with the first half.
    QCOMPARE(cells, expected);
    QCOMPARE(list.TextBase(), 100);
    QCOMPARE(list.VoiceBase(), 101);
}

// Each row gives the sheet cells after the directory column, separated by tabs, and the link bound
// before the build. The expected results are the bytes appended, the returned field number, the
// bound afterwards and the count of log lines.
void TestTutorConversion::rowText_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("row"); // role, text, attribute, voices, pictures, videos
    QTest::addColumn<int>("bound");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("boundAfter");
    QTest::addColumn<int>("logged");

    // The number behind the word is moved into the record in front of it: text base 100 plus 2
    // gives id 102. This link raises the bound by one.
    QTest::newRow("word explanation")
        << ""
        << "\t$$@@苹果||2" << 0 << (L(5, 102) + T("苹果") + C) << 0 << 1 << 0;
    // Reading stops at the digit that takes the number past the bound. With bound 0 the 1 is
    // already past it, so the id is 101 and the 2 stays in the text.
    QTest::newRow("number cut at the bound")
        << ""
        << "\t$$&&12" << 0 << (L(29, 101) + C + T("2")) << 0 << 1 << 0;
    // With bound 10 the 1 is still below it, so the 2 is read as well and 12 gives id 112.
    QTest::newRow("number read to the bound")
        << ""
        << "\t$$&&12" << 10 << (L(29, 112) + C) << 0 << 11 << 0;
    // No digits count as number 0, which gives the text base itself as id. The bound is not raised
    // in this case.
    QTest::newRow("number without digits")
        << ""
        << "\t$$&&末" << 0 << (L(29, 100) + C + T("末")) << 0 << 0 << 0;
    // The number stands behind the closing tag but belongs in the opening record, so the close has
    // to be found before the record can be written. Unlike the word link, this one leaves the
    // bound alone.
    QTest::newRow("sentence guide")
        << ""
        << "\t****句子$$^^3" << 0 << (L(27, 103) + T("句子") + C) << 0 << 0 << 0;
    // The outer guide takes the last number: its record has id 102, and the inner one has 101.
    QTest::newRow("nested sentence guides")
        << ""
        << "\t****a****b$$^^1$$^^2" << 0 << (L(27, 102) + T("a") + L(27, 101) + T("b") + C + C) << 0
        << 0 << 0;
    // The alignment encloses everything else. Two voices give two empty links with ids counted
    // from voice base 101, and the picture follows them with id 0.
    QTest::newRow("attachments and alignment") << ""
                                               << "\t文\t居中\tv1,v2\tp.jpg" << 0
                                               << (A(3) + L(25, 101, false) + C + L(25, 102, false)
                                                      + C + L(1, 0, false) + C + T("文") + AC)
                                               << 0 << 0 << 0;
    QTest::newRow("video attachments come first")
        << ""
        << "\t文\t\tv1\tp.jpg\tm1;m2" << 0
        << (L(13, 0, false) + C + L(13, 1, false) + C + L(25, 101, false) + C + L(1, 0, false) + C
               + T("文"))
        << 0 << 0 << 0;
    QTest::newRow("attribute alone makes nothing") << ""
                                                   << "\t\t居中" << 0 << QByteArray() << 0 << 0 << 0;
    // A word that is no known alignment still produces the record, with value 0, and its close.
    QTest::newRow("alignment word unknown")
        << ""
        << "\tx\t粗体" << 0 << (A(0) + T("x") + AC) << 0 << 0 << 0;
    // The label is taken off the text and reported through the return value instead, here field 1.
    QTest::newRow("new-character field") << "****生字"
                                         << "\t拼音：chūn" << 0 << T("chūn") << 1 << 0 << 0;
    QTest::newRow("later field label") << "****生字"
                                       << "\t组词：春天" << 0 << T("春天") << 7 << 0 << 0;
    QTest::newRow("label outside its section") << "####学习目标"
                                               << "\t拼音：a" << 0 << T("拼音：a") << 0 << 0 << 0;
    // Without "||" and a number the opening tag is dropped, the word is kept and one line is
    // logged.
    QTest::newRow("word without its number stays text") << ""
                                                        << "\t$$@@词" << 0 << T("词") << 0 << 0 << 1;
    QTest::newRow("sentence guide without its close stays text")
        << ""
        << "\t****句" << 0 << T("句") << 0 << 0 << 1;
    QTest::newRow("inline pictures of a row without its own")
        << ""
        << "\t@@##pt001_001.jpg与@@##pt001_002.jpg" << 0 << (L(1, 0) + C + T("与") + L(1, 1) + C)
        << 0 << 0 << 0;
    // The row's own picture takes id 0, so the inline one gets 1 although it is the first picture
    // named in the text.
    QTest::newRow("inline picture after the row's own")
        << ""
        << "\t@@##pt001_001.jpg后\t\t\ta.jpg" << 0 << (L(1, 0, false) + C + L(1, 1) + C + T("后")) << 0
        << 0 << 0;
}

void TestTutorConversion::rowText()
{
    QFETCH(QString, heading);
    QFETCH(QString, row);
    QFETCH(int, bound);
    QFETCH(QByteArray, bytes);
    QFETCH(int, field);
    QFETCH(int, boundAfter);
    QFETCH(int, logged);

    CScriptList script;
    fillHundredTexts(script);
    CTutorList list;
    // The lesson row is always needed, since conversion drops rows that stand before any lesson.
    // The optional heading goes between it and the tested row.
    QList<TutorRow> sheet(heading.isEmpty() ? 2 : 3);
    sheet[0].cells[TUTOR_COL_DIRECTORY] = QStringLiteral("&&&&课");
    if (!heading.isEmpty())
        sheet[1].cells[TUTOR_COL_DIRECTORY] = heading;
    const QStringList cells = row.split(u'\t');
    // Column 0 is the directory, so cell i of the test row goes to column i + 1.
    for (int i = 0; i < cells.size() && i + 1 < TUTOR_COLUMN_COUNT; ++i)
        sheet.last().cells[size_t(i + 1)] = cells.at(i);
    list.SetRows(sheet, TUTOR_COLUMN_COUNT);
    QStringList lines;
    // The log is connected before the conversion, so a line written by either step counts towards
    // the expected number.
    list.m_log = [&lines](const QString &line) { lines << line; };
    list.ConvertToScript(script);

    const int converted = list.GetScriptRowCount() - 1;
    // The bound has to be set after the conversion and before the build, which both reads and
    // raises it.
    list.m_nLinkBound = bound;
    // Bytes already in the buffer must survive: the build appends and does not clear.
    QByteArray out("head");
    QCOMPARE(list.BuildRowText(converted, out), field);
    QCOMPARE(out.toHex(' '), (QByteArray("head") + bytes).toHex(' '));
    QCOMPARE(list.m_nLinkBound, boundAfter);
    // Broken tags are logged and the build goes on.
    QCOMPARE(lines.size(), logged);
}

void TestTutorConversion::paragraphGuide()
{
    CScriptList script;
    fillHundredTexts(script);
    CTutorList list;
    fillTutor(list,
        {
            "&&&&课",
            "####课文解析",
            "|旁白|2 第二段",
            "|旁白|^^^^1看",
            "|旁白|^^^^3",
        });
    list.ConvertToScript(script);
    list.m_nLinkBound = 0;
    // Under a heading the guide is of type 30 and carries the paragraph
    // number of the nearest numbered row above it.
    QByteArray out;
    list.BuildRowText(3, out);
    // Row 3 has no paragraph number itself, so the 2 comes from "2 第二段" above it. It is written as
    // a single byte between the record and its close.
    QCOMPARE(out.toHex(' '), (L(30, 101) + QByteArray(1, '\x02') + C + T("看")).toHex(' '));
    QCOMPARE(list.m_nLinkBound, 1);
    out.clear();
    list.BuildRowText(4, out);
    // The search for the paragraph number passes over the unnumbered row 3 and finds the same 2.
    QCOMPARE(out.toHex(' '), (L(28, 103) + QByteArray(1, '\x02') + C).toHex(' '));
    // The inline picture was added to the row's pictures.
    CTutorList pictures;
    fillTutor(pictures, { "&&&&课", "|旁白|@@##pt001_002.png|||a.jpg" });
    pictures.ConvertToScript(script);
    out.clear();
    pictures.BuildRowText(1, out);
    QCOMPARE(
        pictures.GetScriptCellText(1, SCRIPT_COL_PICTURE), QStringLiteral("a.jpg;pt001_002.png"));
    // With row -1 the result equals the number of pictures in this list, one of the row's own and
    // one inline.
    QCOMPARE(pictures.GetPictureId(-1, 0), 2);
}

void TestTutorConversion::inlinePicturesGetIdsOfTheirOwn()
{
    // Inline pictures are added behind the row's own pictures, and the
    // picture block numbers them in that order. Numbered from the row's
    // first picture id (the row's first id plus the count of inline
    // pictures before), the first inline picture would share its id with
    // the row's own first picture and the link would show a.jpg: each link
    // must name the picture at its own place in the row's list.
    CScriptList script;
    fillHundredTexts(script);
    CTutorList list;
    fillTutor(list,
        { "&&&&课", "|旁白|@@##pt001_001.jpg和@@##pt001_002.jpg|||a.jpg,b.jpg",
            "|旁白|后|||c.jpg" });
    list.ConvertToScript(script);
    QByteArray out;
    list.BuildRowText(1, out);
    // The sheet separates its own pictures with a comma while the added ones are joined with a
    // semicolon, so both have to split the list.
    const QStringList pictures
        = list.GetScriptCellText(1, SCRIPT_COL_PICTURE).split(QRegularExpression("[,;]"));
    QCOMPARE(pictures, QStringList({ "a.jpg", "b.jpg", "pt001_001.jpg", "pt001_002.jpg" }));
    const int first = list.GetPictureId(1);
    QCOMPARE(out.toHex(' '),
        (L(1, first, false) + C + L(1, first + 1, false) + C + L(1, first + 2) + C + T("和")
            + L(1, first + 3) + C)
            .toHex(' '));
    // The next row's picture follows all four.
    QCOMPARE(list.GetPictureId(2), first + 4);
}

void TestTutorConversion::supportOperations()
{
    // A tag is recognised only when it starts exactly at the given position; the result is the
    // number of the tag, or -1.
    QCOMPARE(CTutorList::GetInlineTagIndex(QStringLiteral("$$@@x"), 0), 0);
    QCOMPARE(CTutorList::GetInlineTagIndex(QStringLiteral("a@@##x"), 1), 4);
    QCOMPARE(CTutorList::GetInlineTagIndex(QStringLiteral("a@@##x"), 0), -1);
    QCOMPARE(CTutorList::FindMatchingClose(QStringLiteral("a$$^^1"), "****", "$$^^"), 1);
    // The nested "****" uses up the close at 6, so the match for the outer guide is the next one,
    // at 11.
    QCOMPARE(CTutorList::FindMatchingClose(QStringLiteral("a****b$$^^1$$^^2"), "****", "$$^^"), 11);
    // One close for two open guides: the position of that close is returned, not -1.
    QCOMPARE(CTutorList::FindMatchingClose(QStringLiteral("a****b$$^^"), "****", "$$^^"), 6);
    QCOMPARE(CTutorList::FindMatchingClose(QStringLiteral("ab"), "****", "$$^^"), -1);
    int length = -1;
    QCOMPARE(CTutorList::ReadBoundedNumber(QStringLiteral("x"), 0, 5, &length), 0);
    QCOMPARE(length, 0);
    // 1 and 12 are below 100, 123 is past it, so the 4 is left unread and the length is 3.
    QCOMPARE(CTutorList::ReadBoundedNumber(QStringLiteral("1234"), 0, 100, &length), 123);
    QCOMPARE(length, 3);
    // The last argument is the character that must follow the digits. 0xFF lifts this demand, but
    // digits themselves are still needed.
    QCOMPARE(CTutorList::ParseLeadingNumber(QStringLiteral("12 a"), 0, u' '), 12);
    QCOMPARE(CTutorList::ParseLeadingNumber(QStringLiteral("12a"), 0, u' '), -1);
    QCOMPARE(CTutorList::ParseLeadingNumber(QStringLiteral("12a"), 0, QChar(0xFF)), 12);
    QCOMPARE(CTutorList::ParseLeadingNumber(QStringLiteral("a"), 0, QChar(0xFF)), -1);
    // 居中 alone gives 3, as the attachment row above shows; here 左对齐 prevails with 1.
    QCOMPARE(CTutorList::GetAlignment(QStringLiteral("居中;左对齐"), nullptr), 1);
    QCOMPARE(CTutorList::GetAlignment(QStringLiteral("缩进对齐,pgh2"), nullptr), 5);
    QCOMPARE(CTutorList::GetAlignment(QStringLiteral("pgh2"), nullptr), 0);
    // The start values match none of the results expected below, so an output that is not written
    // shows up.
    std::int32_t type = -1;
    std::int16_t level = -9;
    CTutorList::LookupHeading(QStringLiteral("****生字"), &type, &level);
    QCOMPARE(type, 7);
    QCOMPARE(level, std::int16_t(2));
    CTutorList::LookupHeading(QStringLiteral("意义段导读"), &type, &level);
    QCOMPARE(type, 25);
    QCOMPARE(level, std::int16_t(-1));
    CTutorList::LookupHeading(QStringLiteral("&&&&课"), &type, &level);
    QCOMPARE(type, 0);
    QCOMPARE(level, std::int16_t(0));
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated moc code has to be included
// after it.
QTEST_GUILESS_MAIN(TestTutorConversion)
#include "tst_tutorconversion.moc"
