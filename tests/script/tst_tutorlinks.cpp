// Linking a freshly read tutoring spreadsheet with the point-read script:
// reflect rows go into the text analysis of their own lesson with their
// words wrapped as word explanations, the reference block gets its tag
// rows, meaning-paragraph guides copy the reference rows their tags name,
// and guides that got nothing go again.

#include "helper_scriptrows.h"
#include "helper_tutor.h"

#include "script/tutorlist.h"

#include <QTest>

// Each test fills a script and a sheet, calls LinkLessons once and checks the changed sheet;
// textHelpers and hanziRuns call the parsing functions directly. firstCells compares the directory
// column, which shows where rows were put in, and the other cells are then read by row index.
// Those indexes hold for the linked sheet, not for the one filled in.
class TestTutorLinks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reflectRowsAndTags();
    void referenceWords_data();
    void referenceWords();
    void meaningGuideCopiesReferenceRows();
    void meaningNumberFromTheFifthByte_data();
    void meaningNumberFromTheFifthByte();
    void reflectRowWithoutLessonIsSkipped_data();
    void reflectRowWithoutLessonIsSkipped();
    void textHelpers();
    void hanziRuns_data();
    void hanziRuns();
};

// The reflect rows find their lesson through the tutor row above them: "1 春晓" leads to "&&&&春晓".
// The two rows below the heading become references 0 and 1, counted from zero, once "$$##" stands
// before them.
void TestTutorLinks::reflectRowsAndTags()
{
    CScriptList script;
    fillScript(script,
        {
            "page|||p1",
            "1||1 春晓|tutor,m1,u2,l3",
            "2||我爱春风|reflect,centre|r1.mp3|v.mp4|rp.jpg|reflect(0-x)",
            "3||又绿江岸|reflect,left,right||||reflect(1-a-绿江南)",
        });
    CTutorList list;
    fillTutor(list, { "&&&&春晓", "####课文解析", "|旁白|春风，又绿", "|旁白|第二行" });
    list.LinkLessons(script);

    // "$$##" right after the heading, the reflect rows in point-read order
    // before it, "$$**" as the lesson's last row.
    QCOMPARE(firstCells(list),
        QStringList({ "&&&&春晓", "####课文解析", "", "", "$$##", "", "", "$$**" }));
    // Reference 0 reads "春风，又绿". Its first run of Chinese characters ends at the comma, and this
    // 春风 is wrapped where it occurs in the reflect row, with the reference number behind "||".
    QCOMPARE(list.GetItemText(2, TUTOR_COL_TEXT), QStringLiteral("我爱$$@@春风||0"));
    // The keyword "centre" of the script becomes the alignment word used in tutoring sheets, and
    // "reflect" itself is not carried over.
    QCOMPARE(list.GetItemText(2, TUTOR_COL_ATTR), QStringLiteral("居中"));
    QCOMPARE(list.GetItemText(2, TUTOR_COL_VOICE), QStringLiteral("r1.mp3"));
    QCOMPARE(list.GetItemText(2, TUTOR_COL_PICTURE), QStringLiteral("rp.jpg"));
    QCOMPARE(list.GetItemText(2, TUTOR_COL_VIDEO), QStringLiteral("v.mp4"));
    // The inserted row gets no role, unlike the sheet's own rows.
    QCOMPARE(list.GetItemText(2, TUTOR_COL_ROLE), QString());
    // The longest beginning of the named word found in the text; the last
    // alignment keyword decides.
    QCOMPARE(list.GetItemText(3, TUTOR_COL_TEXT), QStringLiteral("又$$@@绿江||1岸"));
    QCOMPARE(list.GetItemText(3, TUTOR_COL_ATTR), QStringLiteral("右对齐"));
}

// The references are fixed: 0 is "春风，又绿" and 1 is "第二行". Each row varies the special cell and the
// reflect text, and gives the text expected after wrapping.
void TestTutorLinks::referenceWords_data()
{
    QTest::addColumn<QString>("special");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("linked");
    QTest::newRow("first run of reference 0") << "reflect(0-x)"
                                              << "我爱春风"
                                              << "我爱$$@@春风||0";
    // 绿江南 is not in the text, so its end is cut until 绿江 is found.
    QTest::newRow("named word, longest beginning found") << "reflect(1-a-绿江南)"
                                                         << "又绿江岸"
                                                         << "又$$@@绿江||1岸";
    // Not even the first character of the named word occurs, so the first run of reference 1, 第二行,
    // is looked for instead.
    QTest::newRow("named word not in the text falls back to the run") << "reflect(1-a-秋)"
                                                                      << "读第二行"
                                                                      << "读$$@@第二行||1";
    QTest::newRow("space before the dash keeps the number") << "reflect(1 -x)"
                                                            << "读第二行"
                                                            << "读$$@@第二行||1";
    // Each reference in the list wraps its own word, so the second must still be found after the
    // first tag has made the text longer.
    QTest::newRow("two references") << "reflect(0-x,1-y)"
                                    << "春风第二行"
                                    << "$$@@春风||0$$@@第二行||1";
    QTest::newRow("letter case of the cell") << "REFLECT(0-X)"
                                             << "春风"
                                             << "$$@@春风||0";
    // There are two references, so number 9 names none and the text stays as it was.
    QTest::newRow("reference beyond the list") << "reflect(9-x)"
                                               << "我爱春风"
                                               << "我爱春风";
    QTest::newRow("word not in the text") << "reflect(0-x)"
                                          << "秋天"
                                          << "秋天";
    QTest::newRow("no reference list") << ""
                                       << "我爱春风"
                                       << "我爱春风";
}

// The sheet already has both tag rows here. Linking must use them and not add a second pair, so
// the one new row is the reflect row right before "$$##".
void TestTutorLinks::referenceWords()
{
    QFETCH(QString, special);
    QFETCH(QString, text);
    QFETCH(QString, linked);
    CScriptList script;
    fillScript(script, { "page|||p1", "1||1 春晓|tutor,m1,u2,l3" });
    // The reflect row is appended behind the tutor row, since the lesson is taken from a tutor row
    // above.
    QList<ScriptRow> rows = script.Rows();
    ScriptRow reflect;
    reflect.cells[SCRIPT_COL_TEXT] = text;
    reflect.cells[SCRIPT_COL_ATTR] = QStringLiteral("reflect");
    reflect.cells[SCRIPT_COL_SPECIAL] = special;
    rows.append(reflect);
    script.SetRows(rows);
    CTutorList list;
    fillTutor(
        list, { "&&&&春晓", "####课文解析", "$$##", "|旁白|春风，又绿", "|旁白|第二行", "$$**" });
    list.LinkLessons(script);
    QCOMPARE(
        firstCells(list), QStringList({ "&&&&春晓", "####课文解析", "", "$$##", "", "", "$$**" }));
    QCOMPARE(list.GetItemText(2, TUTOR_COL_TEXT), linked);
}

// Linking turns twelve rows into sixteen: a guide heading, the copied reference, the reflect row
// and the missing "$$**". The reflect row is put in at the same time, so the copy must still come
// from the right reference after rows have moved.
void TestTutorLinks::meaningGuideCopiesReferenceRows()
{
    CScriptList script;
    fillScript(script,
        {
            "page|||p1",
            "1||1 春晓|tutor",
            "2||参考零在这|reflect||||reflect(0-x)",
        });
    CTutorList list;
    fillTutor(list,
        {
            "&&&&春晓",
            "####课文解析",
            "|旁白|$$&&2第一段",
            "$$##",
            "|旁白|参考零",
            "|旁白|参考一",
            "|乙|参考二|中|c.mp3|p.jpg|m.mp4",
            "####知识拓展",
            "|旁白|拓展",
            "&&&&别的课",
            "####课文解析",
            "|旁白|没有标签",
        });
    list.LinkLessons(script);
    // "$$**" stands right before "####知识拓展"; the guide of the first
    // analysis holds a copy of reference 2; the second analysis, without
    // tags, keeps no guide.
    QCOMPARE(firstCells(list),
        QStringList({ "&&&&春晓", "意义段导读", "", "####课文解析", "", "", "$$##", "", "", "",
            "$$**", "####知识拓展", "", "&&&&别的课", "####课文解析", "" }));
    // "$$&&2" names the third row after "$$##", as references are counted from 0. The cells are
    // copied unchanged: 中 is not turned into another alignment word.
    QCOMPARE(list.GetItemText(2, TUTOR_COL_TEXT), QStringLiteral("参考二"));
    QCOMPARE(list.GetItemText(2, TUTOR_COL_ROLE), QStringLiteral("乙"));
    QCOMPARE(list.GetItemText(2, TUTOR_COL_ATTR), QStringLiteral("中"));
    QCOMPARE(list.GetItemText(2, TUTOR_COL_VOICE), QStringLiteral("c.mp3"));
    QCOMPARE(list.GetItemText(2, TUTOR_COL_PICTURE), QStringLiteral("p.jpg"));
    QCOMPARE(list.GetItemText(2, TUTOR_COL_VIDEO), QStringLiteral("m.mp4"));
    // The reflect row follows the lesson's own analysis row at index 4 and stands right before
    // "$$##".
    QCOMPARE(list.GetItemText(5, TUTOR_COL_TEXT), QStringLiteral("$$@@参考零||0在这"));
}

// The tag anywhere in the text makes the row count, but the number is taken from a fixed byte
// position. When no digit is found there, reference 0 is copied.
void TestTutorLinks::meaningNumberFromTheFifthByte_data()
{
    QTest::addColumn<QString>("text"); // of the row with the tag
    QTest::addColumn<QString>("copied"); // text of the reference row copied
    QTest::newRow("tag in front") << "$$&&2见下"
                                  << "参考二";
    QTest::newRow("spaces before the number") << "$$&&  1"
                                              << "参考一";
    // The number is read from the fifth byte (code page 936) whatever
    // stands before it, the tag or not.
    QTest::newRow("two characters before") << "一二1$$&&"
                                           << "参考一";
    // The fifth byte begins 段, which is no digit, so reference 0 is copied although the tag itself
    // says 2.
    QTest::newRow("tag later in the text") << "第一段$$&&2"
                                           << "参考零";
    // Two letters and "$$" fill the first four bytes, and the fifth is "&".
    QTest::newRow("no number") << "ab$$&&2"
                               << "参考零";
}

void TestTutorLinks::meaningNumberFromTheFifthByte()
{
    QFETCH(QString, text);
    QFETCH(QString, copied);
    // The script stays empty: building the guide needs nothing but the sheet.
    CScriptList script;
    CTutorList list;
    // The bytes are kept in a named variable because constData() points into them, and a temporary
    // would be gone before fillTutor reads it.
    const QByteArray tagged = ("|旁白|" + text).toUtf8();
    fillTutor(list,
        { "&&&&课", "####课文解析", tagged.constData(), "$$##", "|旁白|参考零", "|旁白|参考一",
            "|旁白|参考二", "$$**" });
    list.LinkLessons(script);
    QCOMPARE(firstCells(list),
        QStringList(
            { "&&&&课", "意义段导读", "", "####课文解析", "", "$$##", "", "", "", "$$**" }));
    QCOMPARE(list.GetItemText(2, TUTOR_COL_TEXT), copied);
}

// The first row has a fitting lesson but no row with the tutor attribute; the second has the
// attribute, but its key 秋思 matches no lesson.
void TestTutorLinks::reflectRowWithoutLessonIsSkipped_data()
{
    QTest::addColumn<QString>("tutorRow");
    QTest::addColumn<QString>("lessonRow");
    QTest::newRow("no tutor row above") << "1||1 春晓|page"
                                        << "&&&&春晓";
    QTest::newRow("no lesson with the key") << "1||1 秋思|tutor"
                                            << "&&&&春晓";
}

void TestTutorLinks::reflectRowWithoutLessonIsSkipped()
{
    QFETCH(QString, tutorRow);
    QFETCH(QString, lessonRow);
    CScriptList script;
    QList<ScriptRow> rows;
    for (const QString &line :
        { tutorRow, QStringLiteral("2||我爱春风|reflect||||reflect(0-x)") }) {
        ScriptRow row;
        const QStringList cells = line.split(u'|');
        for (int i = 0; i < cells.size(); ++i)
            row.cells[size_t(i)] = cells.at(i);
        rows.append(row);
    }
    script.SetRows(rows);
    CTutorList list;
    QList<TutorRow> sheet(4);
    sheet[0].cells[0] = lessonRow;
    sheet[1].cells[0] = QStringLiteral("####课文解析");
    sheet[2].cells[0] = QStringLiteral("$$##");
    sheet[3].cells[2] = QStringLiteral("春风");
    list.SetRows(sheet, TUTOR_COLUMN_COUNT);
    QStringList logged;
    list.m_log = [&logged](const QString &line) { logged << line; };
    list.LinkLessons(script);
    // Nothing is put into a lesson the row does not belong to; the log
    // says which row was left out.
    QCOMPARE(list.GetItemCount(), 4);
    // A reflect row put in by mistake would stand right before "$$##", so it would show up at this
    // index.
    QCOMPARE(list.GetItemText(2, TUTOR_COL_DIRECTORY), QStringLiteral("$$##"));
    QCOMPARE(logged.size(), 1);
    QVERIFY(logged.first().contains(QStringLiteral("我爱春风")));
}

void TestTutorLinks::textHelpers()
{
    // With true the count runs backwards from the given position and passes over spaces: 3, 2 and
    // 1 are counted, and the b ends it. This is the spacing of "reflect(1 -x)".
    QCOMPARE(CTutorList::CountDigits(QStringLiteral("ab12 3-x"), 5, true), 3);
    QCOMPARE(CTutorList::CountDigits(QStringLiteral("12-x"), 0, false), 2);
    // A start behind the last character gives 0, even when counting backwards would meet digits.
    QCOMPARE(CTutorList::CountDigits(QStringLiteral("12"), 2, true), 0);
    // A dash belongs to the token and the closing bracket ends it.
    QCOMPARE(CTutorList::TakeToken(QStringLiteral("2-a-春风) x"), 2), QStringLiteral("a-春风"));
    QCOMPARE(CTutorList::TakeToken(QStringLiteral("ab"), 2), QString());
    QCOMPARE(CTutorList::FindTokenEnd(QStringLiteral("x,y"), 0), 1);
    // Without a separator the end is the length of the text.
    QCOMPARE(CTutorList::FindTokenEnd(QStringLiteral("xy"), 0), 2);
    QCOMPARE(
        CTutorList::LongestFoundPrefix(QStringLiteral("又绿江岸"), QStringLiteral("绿江南"), 0),
        QStringLiteral("绿江"));
    QCOMPARE(
        CTutorList::LongestFoundPrefix(QStringLiteral("又绿"), QStringLiteral("春"), 0), QString());
    // The word may be longer than the text it is looked for in.
    QCOMPARE(CTutorList::LongestFoundPrefix(QStringLiteral("绿"), QStringLiteral("绿绿"), 0),
        QStringLiteral("绿"));
    CTutorList list;
    fillTutor(list, { "&&&&一", "x", "&&&&二" });
    QVERIFY(list.IsSheetLessonRow(0));
    QVERIFY(!list.IsSheetLessonRow(1));
    // The search starts below the given row, so a lesson row does not find itself. When no lesson
    // follows, the row count is returned, which serves as the end of the last lesson.
    QCOMPARE(list.FindNextLessonRow(0), 2);
    QCOMPARE(list.FindNextLessonRow(2), 3);
}

// Leading letters and leading symbols are both passed over, but not in any order, which the first
// two rows set against each other.
void TestTutorLinks::hanziRuns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("run");
    // Once the opening quote has been skipped, a letter ends the search, so 春 is not reached and
    // the result is empty.
    QTest::newRow("letter after a skipped symbol") << "“a春"
                                                   << "";
    // Letters at the very start are skipped, and the run then ends before the comma.
    QTest::newRow("letters before the run") << "ab春风，x"
                                            << "春风";
    QTest::newRow("quoted") << "“春风”"
                            << "春风";
    QTest::newRow("to the end") << "春风"
                                << "春风";
    QTest::newRow("none") << "abc"
                          << "";
}

void TestTutorLinks::hanziRuns()
{
    QFETCH(QString, text);
    QFETCH(QString, run);
    QCOMPARE(CTutorList::ExtractHanziRun(text, 0), run);
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestTutorLinks)
#include "tst_tutorlinks.moc"
