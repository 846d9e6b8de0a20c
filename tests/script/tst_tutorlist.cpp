// The tutoring list: loading a sheet by its extension (workbooks keep only
// the lessons the point-read script links, .script files are taken as they
// stand, other files go through the built-in reader), the copy written as a
// .script file, the id numbering after the point-read script, the lesson
// queries and the media paths.

#include "helper_scriptrows.h"
#include "helper_tutor.h"

#include "platform/codec.h"
#include "script/tutorlist.h"
#include "helper_filebytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A point-read script whose lesson "春晓" (module 1, unit 2, lesson 3) has
// a tutoring row; no other lesson has one.
void fillPointRead(CScriptList &script)
{
    fillScript(script,
        {
            "page|||p1",
            "1||1 春晓|tutor,m1,u2,l3",
            "2||春眠不觉晓|cn|a",
        });
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestTutorList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void workbookKeepsLinkedLessons_data();
    void workbookKeepsLinkedLessons();
    void unreadableFilesLoadNothing_data();
    void unreadableFilesLoadNothing();
    void builtInReaderForOtherExtensions();
    void scriptCopyRoundTrip();
    void ids();
    void lessonQueries();
    void mediaPaths();
};

void TestTutorList::workbookKeepsLinkedLessons_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("xlsx") << "教辅.xlsx";
    // The extension decides the reader, whatever its case; the content
    // decides the workbook format.
    QTest::newRow("upper-case XLS holding a package") << "教辅.XLS";
}

void TestTutorList::workbookKeepsLinkedLessons()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(tutorworkbook::Write(path,
        tutorCells({
            "前言||before any lesson",
            "&&&&春晓||||l1.mp3",
            "####学习目标|||居中",
            "|旁白|认识生字|||pic.jpg",
            "|||=12.5",
            "|||=3",
            "|||=2.25",
            "&&&&未知课||unlinked",
            "|旁白|dropped with its lesson",
            "&&&&春晓|||左对齐",
            "|||kept again",
        })));
    CScriptList script;
    fillPointRead(script);
    CTutorList list;
    QCOMPARE(list.Load(&script, path), 8);
    QCOMPARE(firstCells(list),
        QStringList({ "&&&&春晓", "####学习目标", "", "", "", "", "&&&&春晓", "" }));
    // A linked lesson row gets the lesson code of the point-read script.
    QCOMPARE(list.GetItemText(0, TUTOR_COL_ATTR), QStringLiteral("m1,u2,l3"));
    QCOMPARE(list.GetItemText(6, TUTOR_COL_ATTR), QStringLiteral("左对齐,m1,u2,l3"));
    QCOMPARE(list.GetItemText(0, TUTOR_COL_VOICE), QStringLiteral("l1.mp3"));
    QCOMPARE(list.GetItemText(2, TUTOR_COL_PICTURE), QStringLiteral("pic.jpg"));
    // Numbers as a spreadsheet server gives them.
    QCOMPARE(list.GetItemText(3, TUTOR_COL_ATTR), QStringLiteral("12.5"));
    QCOMPARE(list.GetItemText(4, TUTOR_COL_ATTR), QStringLiteral("3"));
    QCOMPARE(list.GetItemText(5, TUTOR_COL_ATTR), QStringLiteral("2.25"));
    QCOMPARE(list.ColumnCountRead(), 6);
}

void TestTutorList::unreadableFilesLoadNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said"); // %1 the path; empty: the system's words are in it
    const QString sheet = QStringLiteral("解析脚本出现了错误,教辅为第一个表\n");
    QTest::newRow("xlsx that is no package")
        << "a.xlsx" << QByteArray("not a workbook")
        << sheet + QStringLiteral("文件%1既不是.xls也不是.xlsx工作簿");
    QTest::newRow("broken xlsx") << "a.xlsx" << QByteArray("PK\x03\x04garbage", 11)
                                 << sheet
            + QStringLiteral("无法作为工作簿包打开%1:不是zip压缩文件");
    QTest::newRow("broken xls") << "a.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)
                                << sheet
            + QStringLiteral("无法作为.xls工作簿打开%1:文件太短，不是复合文档");
    QTest::newRow("other extension, no workbook")
        << "a.bin" << QByteArray("\x01\x02\x03", 3)
        << QStringLiteral("无法读取教辅脚本%1:文件太短，不是复合文档");
    QTest::newRow("other extension, missing") << "a.bin" << QByteArray() << QString();
    QTest::newRow("missing .script") << "missing.script" << QByteArray() << QString();
}

void TestTutorList::unreadableFilesLoadNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!bytes.isEmpty())
        writeFile(path, bytes);
    CScriptList script;
    fillPointRead(script);
    CTutorList list;
    fillTutor(list, { "&&&&old" });
    QCOMPARE(list.Load(&script, path), 0);
    QCOMPARE(list.GetItemCount(), 0);
    // What kept the file from being read, naming it once.
    const QString error = list.LastError();
    if (!said.isEmpty())
        QCOMPARE(error, said.arg(path));
    QVERIFY2(error.count(path) == 1, qPrintable(error));
}

void TestTutorList::builtInReaderForOtherExtensions()
{
    // A workbook stored under another extension is read as it stands, with
    // the built-in reader's own value rules and no linking.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tutor.bin"));
    QVERIFY(QFile::copy(QuorvelTest::dataPath(u"/xls/xlwt.xls"), path));
    CTutorList list;
    const int rows = list.Load(nullptr, path);
    QVERIFY(rows > 0);
    QCOMPARE(list.GetItemCount(), rows);
    QVERIFY(list.ColumnCountRead() > 0);
}

void TestTutorList::scriptCopyRoundTrip()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("t.xlsx"));
    QVERIFY(tutorworkbook::Write(
        source, tutorCells({ "&&&&春晓|||居中", "|旁白|第一段|||", "|||||p1.jpg;p2.jpg" })));
    CScriptList script;
    fillPointRead(script);
    CTutorList list;
    QCOMPARE(list.Load(&script, source), 3);
    const QString copy = dir.filePath(QStringLiteral("教辅.script"));
    QVERIFY(list.SaveAsScriptFile(copy));
    // As many cells per row as the sheet's used range has columns.
    const QList<QByteArray> lines = readAll(copy).split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], cp936::encode(QStringLiteral("&&&&春晓\t\t\t居中,m1,u2,l3\t\t\t\r")));
    QCOMPARE(lines[1].count('\t'), 6);

    CTutorList again;
    QCOMPARE(again.Load(&script, copy), 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < TUTOR_COLUMN_COUNT; ++c)
            QCOMPARE(again.GetItemText(r, c), list.GetItemText(r, c));
    }

    // Cells from attribute on: full-width separators become ASCII and
    // spaces go; text cells stay as written.
    writeFile(
        copy, cp936::encode(QStringLiteral("&&&&a\t角色 x\t文 本\t居中， m1\ta；b\r\n\r\nz")));
    QCOMPARE(again.Load(&script, copy), 3);
    QCOMPARE(again.GetItemText(0, TUTOR_COL_ROLE), QStringLiteral("角色 x"));
    QCOMPARE(again.GetItemText(0, TUTOR_COL_TEXT), QStringLiteral("文 本"));
    QCOMPARE(again.GetItemText(0, TUTOR_COL_ATTR), QStringLiteral("居中,m1"));
    QCOMPARE(again.GetItemText(0, TUTOR_COL_VOICE), QStringLiteral("a;b"));
    QCOMPARE(again.GetItemText(2, TUTOR_COL_DIRECTORY), QStringLiteral("z"));

    // Nothing to write: refused, and no file appears.
    CTutorList empty;
    QString error;
    QVERIFY(!empty.SaveAsScriptFile(dir.filePath(QStringLiteral("none.script")), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.script"))));
}

void TestTutorList::ids()
{
    // Point-read script: 2 texts, 4 voice positions (record 0 + 3), 2
    // pictures, 1 video.
    CScriptList script;
    fillScript(script,
        {
            "1||a|||v.mp4|p1.jpg",
            "2||b||x1,x2||p2.jpg",
        });
    CTutorList list;
    fillTutor(list,
        {
            "&&&&课",
            "####学习目标",
            "|旁白|第一|||",
            "|||||pic.jpg",
            "||||a,B;c",
            "|||左对齐|",
            "|||||q.jpg|m.mp4",
        });
    list.ConvertToScript(script);
    QCOMPARE(list.TextBase(), 2);
    QCOMPARE(list.VoiceBase(), 4);
    QCOMPARE(list.PictureBase(), 2);
    QCOMPARE(list.VideoBase(), 1);
    QCOMPARE(list.GetScriptRowCount(), 7);
    // The first converted row takes the base; a row with only a picture or
    // only voices has a text id; the attribute-only row has none.
    QCOMPARE(list.GetTextId(0), 2);
    QCOMPARE(list.GetTextId(3), 3);
    QCOMPARE(list.GetTextId(4), 4);
    QCOMPARE(list.GetTextId(5), 5);
    QCOMPARE(list.GetTextId(6), 5);
    QCOMPARE(list.GetTextId(-1, 0), 4);
    QVERIFY(list.IsEmptyRow(5));
    QCOMPARE(list.GetVoiceId(5), 7);
    QCOMPARE(list.GetVoiceId(-1, 0), 3);
    QCOMPARE(list.GetPictureId(4), 3);
    QCOMPARE(list.GetPictureId(-1, 0), 2);
    QCOMPARE(list.GetVideoId(-1, 0), 1);
    QCOMPARE(list.GetVideoId(6, 10), 10);
    QCOMPARE(list.CountCellItems(4, SCRIPT_COL_VOICE), 3);
    QStringList items;
    QCOMPARE(list.SplitCell(4, SCRIPT_COL_VOICE, items), 3);
    QCOMPARE(items, QStringList({ "a", "B", "c" }));
    QCOMPARE(list.GetEntryId(1, TUTOR_LINK_WORD), list.GetTextId(2));
    QCOMPARE(list.GetEntryId(1, TUTOR_LINK_VOICE), -1);

    // An empty converted list answers with the bases.
    CTutorList none;
    none.ConvertToScript(script);
    QCOMPARE(none.GetTextId(), 2);
    QCOMPARE(none.GetPictureId(), 2);
}

void TestTutorList::lessonQueries()
{
    CScriptList script;
    fillScript(script,
        {
            "page|||p1,m1,u1,l1",
            "1||a",
            "page|||p2,m1,u2,l3",
            "1||b",
        });
    CTutorList list;
    fillTutor(list,
        {
            "&&&&一|||m1,u1,l1",
            "####学习目标",
            "|旁白|x",
            "&&&&二|||m1,u2,l3",
            "|旁白|y",
        });
    list.ConvertToScript(script);
    QCOMPARE(list.GetLessonCount(), 2);
    QVERIFY(list.IsLessonStart(3));
    QCOMPARE(list.FindLessonStart(2), 0);
    QCOMPARE(list.FindLessonStart(4), 3);
    QVERIFY(list.HasLesson(1, 2, 3));
    QVERIFY(!list.HasLesson(1, 2, 4));
    QCOMPARE(list.FindLessonRow(script, 1), 0);
    QCOMPARE(list.FindLessonRow(script, 3), 3);
    QCOMPARE(CTutorList::IsLessonTextRow(QStringLiteral("课文")), 0);
    QCOMPARE(CTutorList::IsLessonTextRow(QStringLiteral("课文 ")), -1);
}

void TestTutorList::mediaPaths()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QDir().mkpath(folder + "XMLDevide/chn");
    QDir().mkpath(folder + "XMLDevide/pic");
    QDir().mkpath(folder + "Voice");
    writeFile(folder + "XMLDevide/chn/A1.mp3", "x");
    writeFile(folder + "Voice/b2.mp3", "x");
    writeFile(folder + "XMLDevide/pic/pt001_001.jpg", "x");

    // The export folder first, the name in any case, ".mp3" by default.
    QCOMPARE(CTutorList::GetVoicePath(folder, "a1"), folder + "XMLDevide/chn/A1.mp3");
    QCOMPARE(CTutorList::GetVoicePath(folder, "b2"), folder + "Voice/b2.mp3");
    QCOMPARE(CTutorList::GetVoicePath(folder, "c3.wav"), folder + "Voice/c3.wav");
    QCOMPARE(
        CTutorList::GetPicturePath(folder, "PT001_001"), folder + "XMLDevide/pic/pt001_001.jpg");
    QCOMPARE(CTutorList::GetPicturePath(folder, "missing"), QString());
    QCOMPARE(CTutorList::GetVideoPath(folder, "m.mp4"), QString());
    // Names from the sheet never leave the folder.
    QCOMPARE(CTutorList::GetVoicePath(folder, "../../etc/passwd"), QString());
    QCOMPARE(CTutorList::GetPicturePath(folder, "/etc/hosts"), QString());
    QCOMPARE(CTutorList::GetVoicePath(QString(), "a1"), QString());
}

QTEST_GUILESS_MAIN(TestTutorList)
#include "tst_tutorlist.moc"
