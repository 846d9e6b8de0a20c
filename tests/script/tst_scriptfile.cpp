#include "helper_scriptkinds.h"
#include "helper_scriptrows.h"

#include "platform/codec.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"
#include "helper_filebytes.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QString fixture(const char *name)
{
    return QuorvelTest::dataPath(u"/script/") + QLatin1String(name);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestScriptFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowsFileReadsIntact();
    void roundTripIsByteIdentical();
    void handEditedFile();
    void refusedExtensionKeepsRows();
    void missingFileEmptiesList();
    void unreadableFileIsNamed_data();
    void unreadableFileIsNamed();
    void cellsAreWrittenWhole();
    void saveRefusesEmptyList();
    void fileChangeIsNoticed();
    void snapshotIsDetached();
    void everyReaderGivesTheSameCells_data();
    void everyReaderGivesTheSameCells();
    void encodingDecidesReading_data();
    void encodingDecidesReading();
};

void TestScriptFile::windowsFileReadsIntact()
{
    CScriptList list;
    QCOMPARE(list.LoadScriptFile(fixture("windows.script")), 9);
    QCOMPARE(list.GetItemCount(), 9);
    QCOMPARE(list.RowsRead(), 9);
    QCOMPARE(list.WidestRow(), 8);
    QCOMPARE(list.GetItemText(0, SCRIPT_COL_NUMBER), QStringLiteral("page"));
    QCOMPARE(list.GetItemText(0, SCRIPT_COL_ATTR), QStringLiteral("p1-p2"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_TEXT), QString::fromUtf8("你好，世界"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_VOICE), QStringLiteral("hello,world_c"));
    // Characters whose second byte is '@', '\', '}' or 'p' stay whole.
    QCOMPARE(list.GetItemText(2, SCRIPT_COL_TEXT), QString::fromUtf8("丂$乗亇乸 trail bytes"));
    QCOMPARE(list.GetItemText(3, SCRIPT_COL_SPECIAL), QString::fromUtf8("attr=kok;name=歌"));
    QCOMPARE(list.GetItemText(8, SCRIPT_COL_TEXT),
        QString::fromUtf8("<Font WColor=Red Bold=True>红</Font>"));
    QCOMPARE(list.GetItemText(7, SCRIPT_COL_NUMBER), QString());
    QCOMPARE(list.ScriptPath(), fixture("windows.script"));
}

void TestScriptFile::roundTripIsByteIdentical()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CScriptList list;
    QVERIFY(list.LoadScriptFile(fixture("windows.script")) > 0);
    const QString copy = dir.filePath(QStringLiteral("copy.script"));
    QVERIFY(list.SaveScriptFile(copy));
    QCOMPARE(readAll(copy), readAll(fixture("windows.script")));

    // And once more through a second list, to be sure nothing drifts.
    CScriptList again;
    QCOMPARE(again.LoadScriptFile(copy), list.GetItemCount());
    QCOMPARE(again.SaveScriptData(), list.SaveScriptData());
}

void TestScriptFile::handEditedFile()
{
    CScriptList list;
    QCOMPARE(list.LoadScriptFile(fixture("edited.script")), 4);
    // 12 TAB TAB Hello: three cells, the rest empty.
    QCOMPARE(list.GetItemText(0, SCRIPT_COL_NUMBER), QStringLiteral("12"));
    QCOMPARE(list.GetItemText(0, SCRIPT_COL_VOICE_ATTR), QString());
    QCOMPARE(list.GetItemText(0, SCRIPT_COL_TEXT), QStringLiteral("Hello"));
    // List columns lose spaces and get ASCII separators; text and special
    // data stay as written; a ninth cell fills the line column, a tenth is lost.
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_VOICE_ATTR), QStringLiteral("c0,c1"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_TEXT), QStringLiteral("a  b"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_ATTR), QStringLiteral("p3,p4"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_VOICE), QStringLiteral("x;y"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_SPECIAL), QString::fromUtf8("k=a，b"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_LINE), QStringLiteral("line9"));
    QCOMPARE(list.WidestRow(), 10);
    // An empty line is an empty row; the last line needs no line end.
    QCOMPARE(list.GetItemText(2, SCRIPT_COL_NUMBER), QString());
    QCOMPARE(list.GetItemText(3, SCRIPT_COL_ATTR), QStringLiteral("p*3-p*4"));

    // The line column is never written.
    QVERIFY(!list.SaveScriptData().contains("line9"));

    // The widest row only grows.
    list.LoadScriptData("a\tb\r\n");
    QCOMPARE(list.WidestRow(), 10);
}

void TestScriptFile::refusedExtensionKeepsRows()
{
    CScriptList list;
    fillScript(list, { "1|||x" });
    QCOMPARE(list.LoadScriptFile(fixture("make_fixtures.py")), 0);
    QCOMPARE(list.GetItemCount(), 1);
    QCOMPARE(list.RowsRead(), 0);
    QCOMPARE(list.ScriptPath(), fixture("make_fixtures.py"));
    // The extension is compared without regard to case.
    QTemporaryDir dir;
    const QString upper = dir.filePath(QStringLiteral("A.SCRIPT"));
    QVERIFY(writeFile(upper, "1\t\tx\r\n"));
    QCOMPARE(list.LoadScriptFile(upper), 1);
}

void TestScriptFile::missingFileEmptiesList()
{
    CScriptList list;
    fillScript(list, { "1", "2" });
    QCOMPARE(list.LoadScriptFile(QStringLiteral("/nonexistent/none.script")), 0);
    QCOMPARE(list.GetItemCount(), 0);
}

void TestScriptFile::unreadableFileIsNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named");
    QTest::newRow("named pipe") << "fifo" << QStringLiteral("命名管道(FIFO)");
    QTest::newRow("folder") << "folder" << QStringLiteral("文件夹");
    QTest::newRow("missing") << "missing" << QStringLiteral("不存在");
}

void TestScriptFile::unreadableFileIsNamed()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.script"));
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(path));
    CScriptList list;
    fillScript(list, { "1", "2" });
    // Read without waiting for a writer, the list emptied, the reason kept
    // with the file's name, and carried by the copy a book is made from.
    QCOMPARE(list.LoadScriptFile(path), 0);
    QCOMPARE(list.GetItemCount(), 0);
    QCOMPARE(list.ScriptPath(), path);
    QVERIFY2(list.LoadError().startsWith(QStringLiteral("无法读取点读脚本") + path)
            && list.LoadError().contains(named),
        qPrintable(list.LoadError()));
    QCOMPARE(list.Snapshot()->LoadError(), list.LoadError());

    // A file read, rows given whole, or no .script at all: nothing to tell.
    const QString good = dir.filePath(QStringLiteral("good.script"));
    QVERIFY(writeFile(good, "1\t\tone\t\r\n"));
    QCOMPARE(list.LoadScriptFile(good), 1);
    QVERIFY(list.LoadError().isEmpty());
    QCOMPARE(list.LoadScriptFile(path), 0);
    fillScript(list, { "1" });
    QVERIFY(list.LoadError().isEmpty());
    QCOMPARE(list.LoadScriptFile(path), 0);
    QCOMPARE(list.LoadScriptFile(fixture("make_fixtures.py")), 0);
    QVERIFY(list.LoadError().isEmpty());
}

void TestScriptFile::cellsAreWrittenWhole()
{
    CScriptList list;
    // Well past the 259 bytes an old writer kept, Chinese included.
    const QString longText = QString::fromUtf8("长文本").repeated(200);
    fillScript(list, { "1" });
    list.SetItemText(0, SCRIPT_COL_TEXT, longText);
    CScriptList back;
    back.LoadScriptData(list.SaveScriptData());
    QCOMPARE(back.GetItemText(0, SCRIPT_COL_TEXT), longText);
}

void TestScriptFile::saveRefusesEmptyList()
{
    QTemporaryDir dir;
    CScriptList list;
    QVERIFY(!list.SaveScriptFile(dir.filePath(QStringLiteral("empty.script"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("empty.script"))));
    fillScript(list, { "1" });
    QVERIFY(!list.SaveScriptFile(dir.filePath(QStringLiteral("no/such/folder/x.script"))));
}

void TestScriptFile::fileChangeIsNoticed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.script"));
    QVERIFY(writeFile(path, "1\t\tone\t\r\n"));
    CScriptList list;
    QCOMPARE(list.LoadScriptFile(path), 1);

    int asked = 0;
    auto answer = [&](bool reload) {
        return [&asked, reload](const QString &question) {
            ++asked;
            return question == CScriptList::ScriptChangedQuestion() && reload;
        };
    };
    list.CheckFileChanged(answer(true));
    QCOMPARE(asked, 0); // unchanged file: no question

    QVERIFY(writeFile(path, "1\t\tone\t\r\n2\t\ttwo\t\r\n"));
    {
        QFile touched(path);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(
            QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    }
    list.CheckFileChanged(answer(false));
    QCOMPARE(asked, 1);
    QCOMPARE(list.GetItemCount(), 1);
    list.CheckFileChanged(answer(true)); // "no" kept the old time: asked again
    QCOMPARE(asked, 2);
    QCOMPARE(list.GetItemCount(), 2);
    list.CheckFileChanged(answer(true));
    QCOMPARE(asked, 2);

    QFile::remove(path);
    list.CheckFileChanged(answer(true)); // a vanished file stays silent
    QCOMPARE(asked, 2);
}

void TestScriptFile::snapshotIsDetached()
{
    CScriptList list;
    list.SetProjectFolder(QStringLiteral("/books/a"));
    fillScript(list, { "1||text" });
    const auto copy = list.Snapshot();
    copy->SetItemText(0, SCRIPT_COL_TEXT, QStringLiteral("changed"));
    QCOMPARE(list.GetItemText(0, SCRIPT_COL_TEXT), QStringLiteral("text"));
    QCOMPARE(copy->ProjectFolder(), QStringLiteral("/books/a/"));
}

void TestScriptFile::everyReaderGivesTheSameCells_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("read");
    struct Cell
    {
        const char *name;
        int column;
        const char *cell;
        const char *read;
    };
    const Cell cells[] = {
        { "voice, space after a comma", SCRIPT_COL_VOICE, "cat, bird", "cat,bird" },
        { "voice, full-width separators", SCRIPT_COL_VOICE, "苹果，梨；cat", "苹果,梨;cat" },
        { "picture, full-width comma", SCRIPT_COL_PICTURE, "apple.png，apple.png",
            "apple.png,apple.png" },
        { "picture, spaces around a group", SCRIPT_COL_PICTURE, " p ； q ", "p;q" },
        { "video", SCRIPT_COL_VIDEO, "dog_hl ，a b", "dog_hl,ab" },
        { "attribute", SCRIPT_COL_ATTR, "en， word；spd", "en,word;spd" },
        { "voice attribute", SCRIPT_COL_VOICE_ATTR, "c0 ，c1", "c0,c1" },
        // Text and special data are read as written.
        { "text", SCRIPT_COL_TEXT, "cat, bird，苹果", "cat, bird，苹果" },
        { "special data", SCRIPT_COL_SPECIAL, "name=a b；x，y", "name=a b；x，y" },
        { "plain list", SCRIPT_COL_VOICE, "apple,cat;dog", "apple,cat;dog" },
    };
    for (const QString &kind : scriptkinds::Kinds()) {
        for (const Cell &c : cells)
            QTest::addRow("%s: %s", qPrintable(kind), c.name)
                << kind << c.column << QString::fromUtf8(c.cell) << QString::fromUtf8(c.read);
    }
}

void TestScriptFile::everyReaderGivesTheSameCells()
{
    // Whichever way a script comes in (opened with its project, read by the
    // generator or for a package, analysed, hooked, or reopened from the copy
    // an analysis keeps) its cells read alike; only the script dialog, an
    // editor of the file, shows them as written.
    QFETCH(QString, kind);
    QFETCH(int, column);
    QFETCH(QString, cell);
    QFETCH(QString, read);
    QList<ScriptRow> rows(2);
    rows[0].cells[SCRIPT_COL_NUMBER] = QStringLiteral("page");
    rows[0].cells[SCRIPT_COL_ATTR] = QStringLiteral("p1");
    rows[1].cells[SCRIPT_COL_NUMBER] = QStringLiteral("1");
    rows[1].cells[SCRIPT_COL_TEXT] = QStringLiteral("apple");
    rows[1].cells[size_t(column)] = cell;
    QTemporaryDir dir;
    const QString path = scriptkinds::Write(dir.filePath(QStringLiteral("book")), kind, rows);
    QVERIFY(!path.isEmpty());

    QStringList readers;
    QStringList cells;
    const auto take = [&](const QString &reader, const QList<ScriptRow> &got) {
        readers << reader;
        cells << (got.size() == 2 ? got.at(1).cells[size_t(column)] : QStringLiteral("<no rows>"));
    };
    // The analysis and hooking.
    CScriptList analysed;
    QString error;
    QVERIFY2(LoadScript(analysed, path, &error), qPrintable(error));
    take(QStringLiteral("analysis"), analysed.Rows());
    // What the analysis keeps, read back as opening reads a .script; for a
    // .script the file itself, as opening, the generator and a package
    // read it.
    QString script = path;
    if (kind != u"script") {
        script = dir.filePath(QStringLiteral("copy.script"));
        QVERIFY2(SaveScript(analysed, script, &error), qPrintable(error));
    }
    take(QStringLiteral("opening"), CScriptList::ReadScriptFile(script).rows);
    CScriptList loaded;
    loaded.LoadScriptFile(script);
    take(QStringLiteral("generator"), loaded.Rows());
    CScriptList data;
    data.LoadScriptData(readAll(script));
    take(QStringLiteral("script data"), data.Rows());

    QStringList expected;
    for (int i = 0; i < readers.size(); ++i)
        expected << read;
    QVERIFY2(cells == expected, qPrintable(readers.join(u'|') + u'\n' + cells.join(u'|')));

    // The script dialog's list keeps the file's text.
    QList<ScriptRow> edited;
    QVERIFY(ReadScriptRows(path, edited, &error));
    QCOMPARE(edited.size(), 2);
    QCOMPARE(edited.at(1).cells[size_t(column)], cell);
}

void TestScriptFile::encodingDecidesReading_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<QString>("read");
    const QString chinese = QString::fromUtf8("一学");
    // "一学" in GBK is D2 BB D1 A7, which is well-formed UTF-8 ("һѧ"): the
    // whole file is, and it is still GBK.
    QTest::newRow("gbk, valid utf-8 by chance")
        << cp936::encode(chinese) << QByteArray() << chinese;
    QTest::newRow("ascii") << QByteArray("apple") << QByteArray() << QStringLiteral("apple");
    QTest::newRow("utf-8") << chinese.toUtf8() << QByteArray() << QString();
    QTest::newRow("utf-8 with its mark")
        << chinese.toUtf8() << QByteArray("\xEF\xBB\xBF") << QString();
}

void TestScriptFile::encodingDecidesReading()
{
    // Every reader of script text (the opening and the generator, the
    // analysis and hooking, the script window, the tutoring script) reads a
    // GBK file as GBK and refuses a UTF-8 one, naming it and the way to
    // convert it.
    QFETCH(QByteArray, word);
    QFETCH(QByteArray, mark);
    QFETCH(QString, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("it's a.script"));
    const QByteArray bytes = mark + "page\t\t\tp1\t\r\n1\tc0\t" + word + "\ten\t\r\n";
    QVERIFY(writeFile(path, bytes));

    QStringList errors;
    QStringList texts;
    const auto take = [&](const QString &error, const QList<ScriptRow> &rows) {
        errors << error;
        texts << (rows.size() == 2 ? rows.at(1).cells[SCRIPT_COL_TEXT] : QString());
    };
    const ScriptFileContent opened = CScriptList::ReadScriptFile(path);
    take(opened.loadError, opened.rows);
    CScriptList analysed;
    QString error;
    LoadScript(analysed, path, &error);
    take(error, analysed.Rows());
    QList<ScriptRow> edited;
    ReadScriptRows(path, edited, &error);
    take(error, edited);
    CTutorList tutor;
    const CScriptList pointRead;
    tutor.Load(&pointRead, path);
    errors << tutor.LastError();
    texts << (tutor.GetItemCount() == 2 ? tutor.GetItemText(1, 2) : QString());

    const QString refusal = ScriptEncodingRefusal(path, bytes);
    QCOMPARE(refusal.isEmpty(), !read.isEmpty());
    QCOMPARE(errors, QStringList(4, refusal));
    QCOMPARE(texts, QStringList(4, read));
    QCOMPARE(readAll(path), bytes);
    if (refusal.isEmpty())
        return;
    QVERIFY2(refusal.contains(path) && refusal.contains(QStringLiteral("UTF-8"))
            && refusal.contains(QStringLiteral("GBK")),
        qPrintable(refusal));

    // The way the reason gives converts the file, mark or no mark, and the
    // file then reads as the GBK one does.
    const QString command = refusal.section(QStringLiteral("转换: "), 1);
    QVERIFY2(command.contains(QStringLiteral("iconv -f UTF-8 -t GBK")), qPrintable(refusal));
    if (QStandardPaths::findExecutable(QStringLiteral("iconv")).isEmpty())
        QSKIP("iconv is not installed");
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    QVERIFY(shell.waitForFinished());
    QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
    const ScriptFileContent converted = CScriptList::ReadScriptFile(path);
    QVERIFY2(converted.loadError.isEmpty(), qPrintable(converted.loadError));
    QCOMPARE(converted.rows.size(), 2);
    QCOMPARE(converted.rows.at(1).cells[SCRIPT_COL_TEXT], QString::fromUtf8("一学"));
    QCOMPARE(readAll(path),
        "page\t\t\tp1\t\r\n1\tc0\t" + cp936::encode(QString::fromUtf8("一学")) + "\ten\t\r\n");
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("it's a.script") });
}

QTEST_GUILESS_MAIN(TestScriptFile)
#include "tst_scriptfile.moc"
