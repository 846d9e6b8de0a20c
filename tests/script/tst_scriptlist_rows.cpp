/*
 * Checks how CScriptList classifies, counts, edits, sorts and exports script rows, without opening
 * a window. Most lists come from fillScript, where each string is one row and | parts its cells,
 * so cell 3 holds the attributes and cell 7 the special data. Row numbers count from 0, and a row
 * with an empty first cell continues the numbered row above it. Apart from the data that
 * quizRows_data hands to quizRows, no test depends on another.
 */
#include "helper_scriptrows.h"

#include "platform/sinks.h"
#include "script/scriptlist.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestScriptRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void spdRows();
    void spdCounts();
    void spdRanges();
    void quizRows_data();
    void quizRows();
    void quizRowsFollowEdits();
    void quizKinds();
    void defaultQuizType();
    void lessonCodes();
    void tutorRows();
    void dictionaryKeys();
    void dictionaryEntries();
    void sortKeepsSpecialData();
    void mergeContinuationRows();
    void itemListsAndBuffers();
};

// With true the row's own attribute cell is enough. With false the row must also stand under a
// page row, or be one.
void TestScriptRows::spdRows()
{
    CScriptList list;
    fillScript(list,
        { "1|||spd", "page|||p1", "1|||Spd;m1", "2|||x,spds", "quiz|||p1-p1", "1|||spd",
            "page|||spd,p2" });
    QVERIFY(list.IsSpdRow(0, true));
    QVERIFY(!list.IsSpdRow(0, false)); // above the first section row
    // The keyword is found in any case and beside other codes. In the next check x,spds passes
    // too, so a longer word beginning with spd is enough.
    QVERIFY(list.IsSpdRow(2, false));
    QVERIFY(list.IsSpdRow(3, false));
    QVERIFY(!list.IsSpdRow(5, false)); // under a quiz row
    QVERIFY(list.IsSpdRow(5, true));
    QVERIFY(list.IsSpdRow(6, false)); // itself a page row
    QVERIFY(!list.IsSpdRow(1, true));
    QVERIFY(list.HasSpdRows());
    // One spd row lies above the first section row and the other under quiz, so a list can hold
    // the word and still answer no.
    CScriptList none;
    fillScript(none, { "1|||spd", "quiz|||p1", "1|||spd" });
    QVERIFY(!none.HasSpdRows());
}

// A count for -1 takes in the whole list. For a row number, voices stop before that row while
// named rows include it.
void TestScriptRows::spdCounts()
{
    CScriptList list;
    fillScript(list,
        { "page|||p1", "1||t|spd|a,b||p1;p2|name=A", "2||t||x",
            "3||u|spd|c|||name=", "4|||spd|1@2|||folder=n;name=B" });
    // Row 1 gives t and row 3 gives u. Row 2 has a text but no spd, row 4 has spd but no text.
    QCOMPARE(list.CountSpdTexts(-1), 2);
    QCOMPARE(list.CountSpdVoices(-1), 5); // no "null" voice; note digits of a folder row
    QCOMPARE(list.CountSpdPictures(-1), 2);
    // Rows 1 and 4 count. Row 3 has name= with nothing after it, which is no name.
    QCOMPARE(list.CountSpdNamedRows(-1), 2); // the last row counts
    QCOMPARE(list.CountSpdNamedRows(1), 1);
    QCOMPARE(list.CountSpdNamedRows(-5), 0);
    // The package writer's caches answer whatever the flag says.
    list.CacheNamedSpdCount(4, 6);
    // The cached 6 stands for the rows before row 4, and row 4 adds itself because it is named B,
    // so 7.
    QCOMPARE(list.CountSpdNamedRows(4), 7);
    list.CacheVoiceCount(3, 40);
    QCOMPARE(list.CountSpdVoices(3), 40);
    // Without the caches the voices are counted from the cells again: a and b lie before row 3, so
    // 2.
    list.ClearCountCache();
    QCOMPARE(list.CountSpdVoices(3), 2);
}

void TestScriptRows::spdRanges()
{
    CScriptList list;
    fillScript(list,
        { "page|||p1", "1||t|spd|v||p,q", "||u|spd", "2||w|spd|a,b;c||p,right1,right2", "3" });
    int offset = 0, count = 0;
    QVERIFY(list.GetSpdTextRange(1, &offset, &count));
    // The block of row 1 takes in its continuation row 2, so t and u both count.
    QCOMPARE(count, 2);
    QCOMPARE(offset, 16);
    count = 0;
    QVERIFY(!list.GetSpdTextRange(2, &offset, &count)); // a continuation row starts no block
    QVERIFY(!list.GetSpdTextRange(4, &offset, &count));

    // The last two arguments pick a group and tell into how many groups the semicolon splits the
    // cell. Group 1 of 2 is c alone; v, a and b come before it, giving 3 * 32 + 20 = 116.
    QVERIFY(list.GetSpdVoiceRange(3, &offset, &count, 1, 2));
    QCOMPARE(count, 1);
    QCOMPARE(offset, (2 + 1) * 32 + 20);
    // As a single group the cell gives a, b and c, with only v before them: 1 * 32 + 20 = 52.
    QVERIFY(list.GetSpdVoiceRange(3, &offset, &count, 0, 1));
    QCOMPARE(count, 3);
    QCOMPARE(offset, 1 * 32 + 20);
    // Groups count from 0, so index 2 of 2 is past the end.
    QVERIFY(!list.GetSpdVoiceRange(3, &offset, &count, 2, 2));
    QVERIFY(!list.GetSpdVoiceRange(2, &offset, &count, 0, 1));

    int right = 0;
    // Row 1 has the pictures p and q but no right picture, so there is no range to report.
    QVERIFY(!list.GetSpdPictureRange(1, &offset, &right));
    QCOMPARE(right, 0);
    QVERIFY(list.GetSpdPictureRange(3, &offset, &right));
    QCOMPARE(right, 2);
    // The offset points at right1: p and q of row 1 and p of this row come first, so 3 * 32 + 20 =
    // 116.
    QCOMPARE(offset, (2 + 1) * 32 + 20);
    // As a group the right pictures count like the others, so the range starts at p and skips only
    // the two pictures of row 1: 2 * 32 + 20 = 84.
    QVERIFY(list.GetSpdPictureGroupRange(3, &offset, &count, 0, 1));
    QCOMPARE(count, 3);
    QCOMPARE(offset, 2 * 32 + 20);

    CScriptList songs;
    fillScript(songs, { "1|||kidsg,tvsg", "2|||KIDSG", "3|||x" });
    // Two song words in a cell give one value, not a sum: kidsg alone is 1, yet kidsg with tvsg is
    // 4.
    QCOMPARE(songs.GetSongKind(0), 4);
    QCOMPARE(songs.GetSongKind(1), 1);
    QCOMPARE(songs.GetSongKind(2), 0);
}

// The rows that differ in one cell matter most: nar and c0 fail alone but pass together, and
// attr=tutor turns an spd row off unless a tag word stands beside spd.
void TestScriptRows::quizRows_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("quiz");
    QTest::newRow("choose prefix") << "1|||choose1" << true;
    QTest::newRow("linktag") << "1|||linktag" << true;
    QTest::newRow("game") << "1|||game" << true;
    QTest::newRow("nar alone") << "1|||nar" << false;
    QTest::newRow("nar then c0 shares the flag word") << "1|c0||nar" << true;
    QTest::newRow("c0 alone") << "1|c0" << false;
    QTest::newRow("click mode") << "1|C0_Random" << true;
    QTest::newRow("ask voice") << "1|ASK" << true;
    QTest::newRow("spd") << "1|||spd" << true;
    QTest::newRow("spd tutor") << "1|||spd||||attr=tutor" << false;
    QTest::newRow("spd tutor with tag") << "1|||spd,tag1||||attr=tutor" << true;
    QTest::newRow("plain") << "1|||en" << false;
}

void TestScriptRows::quizRows()
{
    QFETCH(QString, row);
    QFETCH(bool, quiz);
    CScriptList list;
    // This array owns the bytes behind the pointer given to fillScript, so it has to live until
    // that call is done.
    const QByteArray text = row.toUtf8();
    fillScript(list, { text.constData() });
    QCOMPARE(list.IsQuizRow(0), quiz);
}

// The answers are kept between questions; every change of the rows must
// reach them: an edited cell, a row put in or taken out, new rows.
void TestScriptRows::quizRowsFollowEdits()
{
    CScriptList list;
    fillScript(list, { "1|||game", "2|||en", "3|||choose1" });
    // Asks for every row each time, so each edit below meets answers that have already been kept.
    const auto answers = [&list] {
        QList<bool> quiz;
        for (int row = 0; row < list.GetItemCount(); ++row)
            quiz << list.IsQuizRow(row);
        return quiz;
    };
    QCOMPARE(answers(), (QList<bool> { true, false, true }));
    QVERIFY(list.SetItemText(1, SCRIPT_COL_VOICE_ATTR, QStringLiteral("ask")));
    QVERIFY(list.SetItemText(2, SCRIPT_COL_ATTR, QStringLiteral("en")));
    QCOMPARE(answers(), (QList<bool> { true, true, false }));
    // The new row pushes the others down by one, so answers kept by row number have to move with
    // them.
    list.InsertItem(0, QStringLiteral("page"));
    QCOMPARE(answers(), (QList<bool> { false, true, true, false }));
    QVERIFY(list.DeleteItem(1));
    QCOMPARE(answers(), (QList<bool> { false, true, false }));
    QVERIFY(list.SetItemText(0, SCRIPT_COL_ATTR, QStringLiteral("spd")));
    QCOMPARE(answers(), (QList<bool> { true, true, false }));
    // The special data cell is part of the answer as well: attr=tutor takes back what spd gave.
    QVERIFY(list.SetItemText(0, SCRIPT_COL_SPECIAL, QStringLiteral("attr=tutor")));
    QCOMPARE(answers(), (QList<bool> { false, true, false }));
    fillScript(list, { "1|||en", "2|||link" });
    QCOMPARE(answers(), (QList<bool> { false, true }));
    QVERIFY(!list.IsQuizRow(2));
    QVERIFY(!list.IsQuizRow(-1));
}

void TestScriptRows::quizKinds()
{
    CScriptList list;
    fillScript(list,
        { "1|||||||attr=cpreg;pos=(1,2)", "2|||||||attr=", "3|||||||name=x", "4|||fill，circletag",
            "5|||x", "6|C0_Random", "7|c0_random", "8||t||", "||u|choose", "||v|ig", "9" });
    short sub = -1;
    // The word cpreg sits at index 5 of g_quizScreenKinds with the value 1, which agrees with 1 <<
    // 5 = 0x20 and a sub-kind of 1.
    QCOMPARE(list.GetQuizScreenKind(0, &sub), 0x20u);
    QCOMPARE(sub, short(1));
    QCOMPARE(list.GetQuizScreenKind(1, &sub), 0u);
    QCOMPARE(sub, short(0));
    // An attr= without a value sets the sub-kind to 0, but a cell without attr leaves the caller's
    // variable alone. The 5 tells the two apart.
    sub = 5;
    QCOMPARE(list.GetQuizScreenKind(2, &sub), 0u);
    QCOMPARE(sub, short(5));
    // The full-width comma parts words too, so circletag is found behind fill. No tag is -1, not
    // 0.
    QCOMPARE(list.GetQuizTag(3), 1);
    QCOMPARE(list.GetQuizTag(4), -1);
    QCOMPARE(list.CountClickModeRows(), 1);
    // Rows 7 to 9 form the block with the texts t, u and v. The flag brings in the two rows that
    // carry an attribute; without it one text is left.
    QCOMPARE(list.CountBlockTexts(7, true), 3);
    QCOMPARE(list.CountBlockTexts(7, false), 1);
}

// Numbered rows under quiz take the default type and the file is rewritten. The page section, the
// spd row and the continuation row keep their cells, and the result is the number of rows changed.
void TestScriptRows::defaultQuizType()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.script"));
    {
        // The inner block closes the file at its end, so the bytes are written out before
        // LoadScriptFile opens it by name.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("page\t\t\tp1\r\n1\t\t\tm1\r\nquiz\t\t\tp1-p1\r\n1\t\t\tm1,u1,"
                   "l1\r\n2\t\t\tScreen\r\n3\t\t\tspd\r\n\t\t\tx\r\n");
    }
    CScriptList list;
    QCOMPARE(list.LoadScriptFile(path), 7);
    NullProgressSink progress;
    // Only row 3 changes: its lesson code gives way to screen. Row 4 already holds that type in
    // another case, so it keeps its spelling and is not counted.
    QCOMPARE(list.SetDefaultQuizType(1, &progress), 1);
    QCOMPARE(list.GetItemText(3, SCRIPT_COL_ATTR), QStringLiteral("screen"));
    QCOMPARE(list.GetItemText(4, SCRIPT_COL_ATTR), QStringLiteral("Screen"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_ATTR), QStringLiteral("m1"));
    // A second list reads the file afresh, which shows that the type was saved and not just set in
    // memory.
    CScriptList saved;
    QCOMPARE(saved.LoadScriptFile(path), 7);
    QCOMPARE(saved.GetItemText(3, SCRIPT_COL_ATTR), QStringLiteral("screen"));
    QCOMPARE(list.SetDefaultQuizType(0, nullptr), 2);
    QCOMPARE(list.GetItemText(5, SCRIPT_COL_ATTR), QStringLiteral("spd"));
    QCOMPARE(list.GetItemText(6, SCRIPT_COL_ATTR), QStringLiteral("x"));
    QCOMPARE(list.SetDefaultQuizType(5, nullptr), 0);
}

void TestScriptRows::lessonCodes()
{
    int m = -1, u = -1, l = -1;
    CScriptList::ParseLessonCode(QStringLiteral("m1,u2,l3"), &m, &u, &l);
    QCOMPARE(QList<int>({ m, u, l }), QList<int>({ 1, 2, 3 }));
    CScriptList::ParseLessonCode(QStringLiteral("m1u2l3"), &m, &u, &l);
    QCOMPARE(QList<int>({ m, u, l }), QList<int>({ 1, 2, 3 }));
    // The u in tutor has no digit behind it, so it is no code. The missing l comes back as 0, not
    // as the 3 left by the call before.
    CScriptList::ParseLessonCode(QStringLiteral("tutor,M1,u2"), &m, &u, &l);
    QCOMPARE(QList<int>({ m, u, l }), QList<int>({ 1, 2, 0 }));
    int kind = 0;
    // With two codes present the number of u wins. Without a code, kind is left as it was, hence
    // the 9 below.
    QCOMPARE(FindLessonCodeNumber(QStringLiteral("m2,u3"), &kind), 3);
    QCOMPARE(kind, 1);
    kind = 9;
    QCOMPARE(FindLessonCodeNumber(QStringLiteral("x"), &kind), 0);
    QCOMPARE(kind, 9);
    // The m at index 1 is followed by a comma, so the search goes on to index 3, where a digit
    // follows.
    QCOMPARE(CScriptList::FindKeyWithDigit(QStringLiteral("am,m5"), QStringLiteral("m")), 3);
    QCOMPARE(CScriptList::FindKeyWithDigit(QStringLiteral("xm"), QStringLiteral("m")), -1);

    CScriptList list;
    fillScript(list,
        { "page|||p1,m1,u1,l1", "1", "page|||p2,M2", "page|||p3,m1,u1,l1", "page|||p4,m1,u1,l1",
            "page|||p5,m1,u2,l1", "2" });
    QVERIFY(list.HasLessonCode(0));
    QVERIFY(!list.HasLessonCode(2)); // written as is: M2 is no code here
    // Pages p1, p3 and p4 share m1,u1,l1 and make one lesson; p5 with u2 makes the second.
    QCOMPARE(list.CountLessons(), 2);
    // The code comes from p5, the nearest page above row 6. Nothing lies above row 0, so that call
    // fails and m keeps its 42.
    QVERIFY(list.GetLessonCodeBefore(6, &m, &u, &l));
    QCOMPARE(u, 2);
    m = 42;
    QVERIFY(!list.GetLessonCodeBefore(0, &m, &u, &l));
    QCOMPARE(m, 42);
}

// A target must begin with &&&&; the words after it are looked for inside the texts of the tutor
// rows.
void TestScriptRows::tutorRows()
{
    CScriptList list;
    fillScript(list,
        { QString::fromUtf8("1||第一课文 |TUTOR").toUtf8().constData(), "2||x|tutor",
            "3||课文|tutor" });
    QCOMPARE(list.FindTutorRow(QString::fromUtf8("&&&&课文"), 1), 2);
    QCOMPARE(list.FindTutorRow(QString::fromUtf8("&&&&一课文"), 1), 0); // wraps round
    // From row 0 the same words already match inside the longer text of that row.
    QCOMPARE(list.FindTutorLessonRow(QString::fromUtf8("&&&&课文"), 0), 0);
    QCOMPARE(list.FindTutorRow(QString::fromUtf8("课文"), 0), -1);
    QCOMPARE(list.FindTutorRow(QString(), 0), -1);
    QCOMPARE(list.FindTutorRow(QStringLiteral("&&&&none"), 0), -1);
}

void TestScriptRows::dictionaryKeys()
{
    CScriptList list;
    fillScript(list, { "dic", "key", "1", "2", "", "3", "x", "4", "DIC" });
    // The keys 1, 2 and 3 count across the empty row, but 4 does not, as x stands before it.
    QCOMPARE(list.CountDictionaryKeys(), 3);
    QVERIFY(list.HasDictionaryKey(3));
    QVERIFY(!list.HasDictionaryKey(4));
    QCOMPARE(list.CountDicRows(), 2);
    CScriptList keys;
    fillScript(keys, { "1|||key(a)", "2|||Key", "3|||k_phs,kt_ans" });
    QCOMPARE(keys.CountKeyRows(), 1);
    // One cell can answer both questions: k_phs gives the word kind and kt_ans the text kind.
    QCOMPARE(keys.GetWordKind(2), 1);
    QCOMPARE(keys.GetTextKind(2), 3);
    QCOMPARE(keys.GetWordKind(0), 0);
}

// A found range runs from start up to, but not including, end. The explanation is rows 1 and 2:
// the row with an empty attribute cell still belongs to it, and kt_read at row 3 ends it.
void TestScriptRows::dictionaryEntries()
{
    CScriptList list;
    fillScript(
        list, { "1", "|||k_exp", "|||", "|||kt_read", "|||k_eg", "2", "|||KT_LEAD", "|||kt_tran" });
    int start = 0, end = 0;
    QCOMPARE(list.FindExplanationRows(0, &start, &end), 1);
    QCOMPARE(start, 1);
    QCOMPARE(end, 3);
    start = 0;
    list.FindExampleRows(0, &start, &end);
    QCOMPARE(start, 4);
    QCOMPARE(end, 5);
    start = 0;
    list.FindTextKindRows(5, &start, &end);
    QCOMPARE(start, 6);
    QCOMPARE(end, 8);
    // The count runs from the given row to the next numbered one: rows 1 to 4 make 4. From row 5
    // it runs to the end of the list, rows 5 to 7.
    QCOMPARE(list.CountBlockRows(1, 0), 4);
    QCOMPARE(list.CountBlockRows(5, 0), 3);
}

// Sorting moves the other cells but leaves the special data in place: A rises from row 1 to row 0
// and then stands beside s0.
void TestScriptRows::sortKeepsSpecialData()
{
    CScriptList list;
    fillScript(list,
        { "b|||||||s0", "A|||||||s1", "c|||||||s2", QString::fromUtf8("中").toUtf8().constData(),
            "d" });
    QCOMPARE(list.SortRows(0, 0, 4), 5);
    QStringList order;
    for (int row = 0; row < 5; ++row)
        order << list.GetItemText(row, 0);
    QCOMPARE(order, QStringList({ "A", "b", "c", "d", QString::fromUtf8("中") }));
    QCOMPARE(list.GetItemText(0, SCRIPT_COL_SPECIAL), QStringLiteral("s0"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_SPECIAL), QStringLiteral("s1"));

    CScriptList three;
    fillScript(three, { "b|||||||s0", "A", "c" });
    // The rows are split around b, the first one. A goes before it and c stays behind it, so b
    // ends at row 1, the returned number.
    QCOMPARE(three.PartitionRows(0, 0, 2), 1);
    QCOMPARE(three.GetItemText(0, 0), QStringLiteral("A"));
    QCOMPARE(three.GetItemText(1, 0), QStringLiteral("b"));
    QCOMPARE(three.GetItemText(0, SCRIPT_COL_SPECIAL), QStringLiteral("s0"));

    // A long sorted list sorts without deep recursion.
    CScriptList sorted;
    QList<ScriptRow> rows;
    for (int i = 0; i < 3000; ++i) {
        ScriptRow row;
        // Padding to five digits makes text order and number order agree; without it 10 would sort
        // before 2.
        row.cells[0] = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        rows.append(row);
    }
    sorted.SetRows(rows);
    sorted.SortRows(0, 0, 2999);
    QCOMPARE(sorted.GetItemText(2999, 0), QStringLiteral("02999"));
}

void TestScriptRows::mergeContinuationRows()
{
    CScriptList list;
    fillScript(list, { "|z|orphan", "1|w|x", "|a|b", "|c|d", "2|e|f" });
    list.MergeContinuationRows();
    QCOMPARE(list.GetItemCount(), 3);
    QCOMPARE(list.GetItemText(0, 2), QStringLiteral("orphan")); // kept, not lost
    // Cell 1 joins the rows of the block with &. Cell 2 puts each row's cell 1 before its text and
    // joins these pairs with @, so w and x become wx.
    QCOMPARE(list.GetItemText(1, 1), QStringLiteral("w&a&c"));
    QCOMPARE(list.GetItemText(1, 2), QStringLiteral("wx@ab@cd"));
    QCOMPARE(list.GetItemText(2, 2), QStringLiteral("ef"));
}

void TestScriptRows::itemListsAndBuffers()
{
    CScriptList list;
    fillScript(list, { "1||||a;b|v1|", "2|||k1,k2" });
    CScriptList items;
    fillScript(items, { "old" });
    // The old content of items is replaced. Row 0 gives a, b and v1 from two cells, then row 1
    // gives k1 and k2.
    QCOMPARE(list.CopyCellItemsToList(&items, 0, true), 5);
    QStringList order;
    for (int row = 0; row < items.GetItemCount(); ++row)
        order << items.GetItemText(row, 0);
    QCOMPARE(order, QStringList({ "a", "b", "v1", "k1", "k2" }));
    // The whole cell k1,k2 is compared, so the single items k1 and k2 do not match. The result
    // counts from 1: 0 means none, and item 4 gives 5.
    QCOMPARE(list.FindMatchingRow(items, 1, SCRIPT_COL_ATTR, 0), 0);
    items.SetItemText(4, 0, QStringLiteral("k1,k2"));
    QCOMPARE(list.FindMatchingRow(items, 1, SCRIPT_COL_ATTR, 0), 5);

    CScriptList pairs;
    // 丂 is 81 40: its second byte must not become a carriage return.
    fillScript(pairs, { QString::fromUtf8("1|a|b@c丂").toUtf8().constData(), "2" });
    // The length is in bytes of the encoded text: b, @, c and two for the last character.
    QCOMPARE(pairs.GetColumnTextLength(2), 5);
    QByteArray buffer;
    // Cell 1 goes before the text and @ turns into a carriage return, which makes 6 bytes. The
    // second row has neither cell and adds nothing.
    QCOMPARE(pairs.AppendColumnPairs(1, 2, buffer), 6);
    QCOMPARE(buffer, QByteArray("ab\rc\x81\x40"));
}

QTEST_GUILESS_MAIN(TestScriptRows)
#include "tst_scriptlist_rows.moc"
