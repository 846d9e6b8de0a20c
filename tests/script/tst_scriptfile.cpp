#include "helper_scriptforms.h"
#include "helper_scriptkinds.h"
#include "helper_scriptrows.h"

#include "helper_filebytes.h"
#include "platform/codec.h"
#include "platform/regularfile.h"
#include "platform/sinks.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"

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
    void readFailureNamesWhatAndWhere();
    void cellsAreWrittenWhole();
    void saveRefusesEmptyList();
    void fileChangeIsNoticed();
    void snapshotIsDetached();
    void rowsGivenWholeLeaveTheReadBehind();
    void scriptWithoutDataIsRefused_data();
    void scriptWithoutDataIsRefused();
    void onlyTheScriptsCellsAreNamed_data();
    void onlyTheScriptsCellsAreNamed();
    void everyReaderGivesTheSameCells_data();
    void everyReaderGivesTheSameCells();
    void everyFormInEveryReader_data();
    void everyFormInEveryReader();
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

void TestScriptFile::readFailureNamesWhatAndWhere()
{
    // A named pipe chosen as the script is named as what stands there, in
    // the same words whether it is called .script or .xlsx.
    QTemporaryDir dir;
    for (const char *name : { "pipe.script", "pipe.xlsx" }) {
        const QString path = dir.filePath(QLatin1String(name));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        RegularFile file(path);
        QVERIFY(!file.open(QIODevice::ReadOnly));
        QVERIFY2(file.errorString().contains(QStringLiteral("命名管道(FIFO)")),
            qPrintable(file.errorString()));
        CScriptList list;
        QString error;
        QVERIFY(!LoadScript(list, path, &error));
        QVERIFY2(error.contains(QStringLiteral("无法打开文件%1:%2").arg(path, file.errorString())),
            qPrintable(error));
    }
    // A workbook whose sheet part is damaged (its checksum in the package's
    // directory no longer fits): the reason names the workbook, not only
    // the part.
    QList<ScriptRow> rows(1);
    rows[0].cells[SCRIPT_COL_NUMBER] = QStringLiteral("page");
    const QString book = scriptkinds::Write(dir.filePath(QStringLiteral("book")), "xlsx", rows);
    QVERIFY(!book.isEmpty());
    QByteArray package = readAll(book);
    const QByteArray part("xl/worksheets/sheet1.xml");
    bool damaged = false;
    for (qsizetype at = package.indexOf("PK\x01\x02"); at >= 0 && !damaged;
         at = package.indexOf("PK\x01\x02", at + 4)) {
        const int nameSize = uchar(package.at(at + 28)) | uchar(package.at(at + 29)) << 8;
        if (package.mid(at + 46, nameSize) == part) {
            package[at + 16] = char(package.at(at + 16) ^ 0x5A);
            damaged = true;
        }
    }
    QVERIFY(damaged && writeAll(book, package));
    CScriptList list;
    QString error;
    QVERIFY(!LoadScript(list, book, &error));
    QVERIFY2(error.contains(book) && error.contains(QLatin1String(part)), qPrintable(error));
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

namespace {

// What one reader made of a file: its error, the rows' cells (columns 0-7)
// and its warnings.
struct Reading
{
    QString error;
    QList<QStringList> rows;
    QStringList warnings;
    bool operator==(const Reading &) const = default;
};

QStringList cellsOf(const ScriptRow &row)
{
    return QStringList(row.cells.begin(), row.cells.begin() + SCRIPT_COL_LINE);
}

// The file read by every reader of script text, in this order: the
// opening (also the generator's and a package's reading), the analysis and
// hooking, the script window, the tutoring script.
QList<Reading> readEveryWay(const QString &path)
{
    QList<Reading> readings;
    const auto take
        = [&](const QString &error, const QList<ScriptRow> &rows, const QStringList &warnings) {
              Reading reading { error, {}, warnings };
              for (const ScriptRow &row : rows)
                  reading.rows << cellsOf(row);
              readings << reading;
          };
    CScriptList opened;
    opened.LoadScriptFile(path);
    take(opened.LoadError(), opened.Rows(), opened.LoadWarnings());
    CScriptList analysed;
    QString error;
    CollectingWarningSink lost;
    LoadScript(analysed, path, &error, nullptr, &lost);
    take(error, analysed.Rows(), lost.messages);
    QList<ScriptRow> edited;
    CollectingWarningSink shown;
    ReadScriptRows(path, edited, &error, nullptr, &shown);
    take(error, edited, shown.messages);
    CTutorList tutor;
    const CScriptList pointRead;
    tutor.Load(&pointRead, path);
    Reading tutoring { tutor.LastError(), {}, tutor.ReadWarnings() };
    for (int row = 0; row < tutor.GetItemCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < TUTOR_COLUMN_COUNT; ++column)
            cells << tutor.GetItemText(row, column);
        tutoring.rows << cells;
    }
    readings << tutoring;
    return readings;
}

// The last progress text a read gave.
class LastProgressText : public NullProgressSink
{
public:
    void setText(const QString &text) override { last = text; }
    QString last;
};

// Four lines of a script, one of them empty, the second's text and
// attribute given.
QList<QByteArray> scriptLines(
    const QByteArray &text, const QByteArray &attribute = QByteArray("b\xA3\xAC c"))
{
    return { "page\t\t\tp1\t", "1\tc0\t" + text + "\ten\t" + attribute + "\t", QByteArray(),
        "2\t\tapple\t" };
}

} // namespace

void TestScriptFile::everyFormInEveryReader_data()
{
    // A form's bytes, and what every reader must make of them: the rows of
    // the GBK/LF file with the text cell of the second row read as text, or
    // a refusal naming what the file is (from: the encoding named, "" for
    // no text at all; iconv: the encoding the suggested command converts
    // from; converts: that command succeeds; place: where the refusal says
    // the bytes that make it are).
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("iconv");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<QString>("place");
    const QString apple = QString::fromUtf8("苹果");
    const QByteArray gbk = cp936::encode(apple);
    const auto joined = [](const QByteArray &text, const QList<QByteArray> &ends) {
        const QList<QByteArray> lines = scriptLines(text);
        QByteArray bytes;
        for (int i = 0; i < lines.size(); ++i)
            bytes += lines.at(i) + ends.value(i);
        return bytes;
    };
    const QList<QByteArray> lf(4, QByteArray("\n"));
    const auto read = [](const char *name, const QByteArray &bytes, const QString &text) {
        QTest::newRow(name) << bytes << text << QString() << QString() << false << QString();
    };
    const auto refused = [](const char *name, const QByteArray &bytes, const QString &from,
                             const QString &iconv, bool converts, const QString &place) {
        QTest::newRow(name) << bytes << QString() << from << iconv << converts << place;
    };
    read("gbk, lf", joined(gbk, lf), apple);
    read("gbk, cr lf", joined(gbk, QList<QByteArray>(4, "\r\n")), apple);
    read("gbk, lone cr", joined(gbk, QList<QByteArray>(4, "\r")), apple);
    read("gbk, mixed ends, none at the end", joined(gbk, { "\n", "\r", "\r\n" }), apple);
    // "一学" in GBK is D2 BB D1 A7, which is well-formed UTF-8 ("һѧ"): the
    // whole file is, and it is still GBK.
    const QString chance = QString::fromUtf8("一学");
    read("gbk, valid utf-8 by chance", joined(cp936::encode(chance), lf), chance);
    // "𠮷" in GB18030 takes four bytes, two pairs that are no GBK character.
    read("gb18030 four-byte character", joined(gbk + "\x95\x34\xB2\x35", lf),
        apple + QString(2, QChar::ReplacementCharacter));
    const QString text = cp936::decode(joined(gbk, lf));
    refused("utf-8", text.toUtf8(), "UTF-8", "UTF-8", true, QString());
    refused(
        "utf-8 with its mark", "\xEF\xBB\xBF" + text.toUtf8(), "UTF-8", "UTF-8", true, QString());
    refused("utf-8 holding a character gbk lacks",
        QString(text).replace(apple, QString::fromUtf8("苹果😀")).toUtf8(), "UTF-8", "UTF-8", false,
        QString());
    // Phonetics in place of the Chinese, and nothing else but ASCII: two-byte
    // sequences only. GBK has no "ˈ" or "ə", so iconv stops.
    QByteArray phonetics;
    for (const QByteArray &line : scriptLines(QString::fromUtf8("/ˈæpəl/").toUtf8(), "b, c"))
        phonetics += line + '\n';
    refused(
        "utf-8 phonetics, two-byte sequences only", phonetics, "UTF-8", "UTF-8", false, QString());
    // One Latin-1 byte pasted into the UTF-8 text, in the fourth line's
    // text: iconv stops at it too.
    refused("utf-8 with a latin-1 byte pasted in",
        QString(text)
            .replace(QStringLiteral("apple"), QStringLiteral("H@llo"))
            .toUtf8()
            .replace('@', '\xE9'),
        "UTF-8", "UTF-8", false, QStringLiteral("第4行第3列有1处字节不是UTF-8编码的字符"));
    refused(
        "utf-16le with its mark", Utf16WithMark(text, true), "UTF-16", "UTF-16", true, QString());
    refused("utf-16be with its mark",
        Utf16WithMark(cp936::decode(joined(gbk, QList<QByteArray>(4, "\r\n"))), false), "UTF-16",
        "UTF-16", true, QString());
    // Every other byte zero, or nearly: UTF-16 text without its mark, in
    // either order, told as such and converted from the order it has.
    refused("utf-16le without a mark", Utf16WithMark(text, true).mid(2), "UTF-16", "UTF-16LE", true,
        QStringLiteral("UTF-16编码的文本(低字节在前，没有字节顺序标记)"));
    refused("utf-16be without a mark", Utf16WithMark(text, false).mid(2), "UTF-16", "UTF-16BE",
        true, QStringLiteral("UTF-16编码的文本(高字节在前，没有字节顺序标记)"));
    refused("binary with zero bytes", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10", 20),
        QString(), QString(), false, QStringLiteral("中有零字节(第3行第1列等6处)"));
    // A slip of a tool: one zero byte in a GBK text, after "苹果".
    refused("gbk with one zero byte", joined(gbk + QByteArray(1, '\0'), lf), QString(), QString(),
        false, QStringLiteral("中有零字节(第2行第3列有1处)"));
}

void TestScriptFile::everyFormInEveryReader()
{
    // Every reader of script text (the opening and the generator, the
    // analysis and hooking, the script window, the tutoring script) reads a
    // GBK file as GBK whatever its line ends, names each cell holding bytes
    // that are no character, and refuses every other form with one reason
    // naming the file, what it is and the way to convert it.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, from);
    QFETCH(QString, iconv);
    QFETCH(bool, converts);
    QFETCH(QString, place);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("it's a.script"));
    QVERIFY(writeAll(path, bytes));
    const QString reference = dir.filePath(QStringLiteral("reference.script"));
    QByteArray lf;
    for (const QByteArray &line : scriptLines(cp936::encode(QString::fromUtf8("苹果"))))
        lf += line + '\n';
    QVERIFY(writeAll(reference, lf));
    const QList<Reading> expected = readEveryWay(reference);
    QCOMPARE(expected.size(), 4);
    for (const Reading &reading : expected) {
        QVERIFY2(reading.error.isEmpty() && reading.rows.size() == 4 && reading.warnings.isEmpty(),
            qPrintable(reading.error + reading.warnings.join(u'\n')));
    }
    const QList<Reading> readings = readEveryWay(path);
    QCOMPARE(readAll(path), bytes);

    if (!text.isEmpty()) {
        QList<Reading> wanted = expected;
        // One warning for the cell, naming its row and column and the two
        // pairs that are no character.
        const QString unreadable = UnreadableBytesWarning(1, SCRIPT_COL_TEXT, text);
        QCOMPARE(unreadable.isEmpty(), !text.contains(QChar::ReplacementCharacter));
        QVERIFY2(
            unreadable.isEmpty() || unreadable.startsWith(QStringLiteral("脚本第2行第3列有2处")),
            qPrintable(unreadable));
        for (Reading &reading : wanted) {
            reading.rows[1][SCRIPT_COL_TEXT] = text;
            if (!unreadable.isEmpty())
                reading.warnings = QStringList { unreadable };
        }
        QCOMPARE(readings, wanted);
        // The script window's progress counts the rows as they are read: the
        // last one is told.
        LastProgressText progress;
        QList<ScriptRow> rows;
        QVERIFY(ReadScriptRows(path, rows, nullptr, &progress));
        QCOMPARE(progress.last, QStringLiteral("正在处理第4行"));
        return;
    }
    for (int reader = 0; reader < readings.size(); ++reader) {
        const ScriptKind kind = reader == 3 ? ScriptKind::Tutoring : ScriptKind::PointRead;
        QCOMPARE(
            readings.at(reader), (Reading { ScriptEncodingRefusal(path, bytes, kind), {}, {} }));
    }
    // A copy the program has just written in GBK is spared only the UTF-8
    // guess.
    QCOMPARE(CScriptList::ReadScriptFile(path, nullptr, true).loadError,
        from == u"UTF-8" ? QString() : ScriptEncodingRefusal(path, bytes));
    const QString refusal = readings.first().error;
    QVERIFY2(refusal.startsWith(QStringLiteral("点读脚本") + path)
            && readings.last().error.startsWith(QStringLiteral("教辅脚本") + path),
        qPrintable(refusal));
    QVERIFY2(refusal.contains(place), qPrintable(refusal));
    if (from.isEmpty()) {
        QVERIFY2(refusal.contains(QStringLiteral("不是文本文件"))
                && !refusal.contains(QStringLiteral("iconv")),
            qPrintable(refusal));
        return;
    }
    QVERIFY2(refusal.contains(from + QStringLiteral("编码")) && refusal.contains(u"GBK")
            && refusal.contains(QStringLiteral("GBK没有的字符(如表情符号)须先改掉")),
        qPrintable(refusal));

    // The way the reason gives, pasted into a shell, converts the file, which
    // then reads as the GBK one does; where a character stops it, the file
    // stays as it was and no half-converted copy is left beside it.
    const QString command = refusal.section(QStringLiteral("文件不变): "), 1);
    QVERIFY2(
        command.contains(QStringLiteral("iconv -f %1 -t GBK").arg(iconv)), qPrintable(refusal));
    if (QStandardPaths::findExecutable(QStringLiteral("iconv")).isEmpty())
        QSKIP("iconv is not installed");
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    QVERIFY(shell.waitForFinished());
    QVERIFY2((shell.exitCode() == 0) == converts, shell.readAllStandardError().constData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
        (QStringList { QStringLiteral("it's a.script"), QStringLiteral("reference.script") }));
    if (!converts) {
        QCOMPARE(readAll(path), bytes);
        return;
    }
    QCOMPARE(readEveryWay(path), expected);
}

void TestScriptFile::rowsGivenWholeLeaveTheReadBehind()
{
    // Rows set whole (an edit, a workbook read for a package) are what the
    // list holds: the file read before is watched no more, and neither its
    // error nor its warnings stay to be told of these rows.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.script"));
    QVERIFY(writeFile(path, "1\t\tone\x95\x34\xB2\x35\t\r\n"));
    CScriptList list;
    QCOMPARE(list.LoadScriptFile(path), 1);
    QCOMPARE(list.LoadWarnings().size(), 1);
    fillScript(list, { "1||two" });
    QCOMPARE(list.LoadWarnings(), QStringList());
    QCOMPARE(list.Snapshot()->LoadWarnings(), QStringList());
    QVERIFY(list.LoadError().isEmpty());
    QCOMPARE(list.ScriptPath(), QString());
    QVERIFY(writeFile(path, "1\t\tthree\t\r\n"));
    {
        QFile touched(path);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(
            QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    }
    int asked = 0;
    list.CheckFileChanged([&asked](const QString &) { return ++asked > 0; });
    QCOMPARE(asked, 0);
    QCOMPARE(list.GetItemText(0, SCRIPT_COL_TEXT), QStringLiteral("two"));
}

void TestScriptFile::scriptWithoutDataIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("data");
    QTest::newRow("0 bytes") << QByteArray() << false;
    QTest::newRow("one CR LF") << QByteArray("\r\n") << false;
    QTest::newRow("blank lines, empty cells, spaces")
        << QByteArray("\t\t\t\r\n\r\n \t \t\n") << false;
    // What follows the eighth cell is no cell of the script.
    QTest::newRow("a ninth field alone") << QByteArray("\t\t\t\t\t\t\t\tx\r\n") << false;
    QTest::newRow("one cell") << QByteArray("\r\n\t\t\t\t\t\t\tx\r\n") << true;
    // Section rows frame point-read rows; alone they are no content.
    QTest::newRow("page rows alone") << QByteArray("page\t\t\tp1\r\npage\t\t\tp2\t\r\n") << false;
    QTest::newRow("sections of every kind")
        << QByteArray("page_start\t\t\tp1\r\nquiz\tc0\t\xD2\xBB\r\nsys\r\ncontent\r\n") << false;
    QTest::newRow("a page and its point-read row")
        << QByteArray("page\t\t\tp1\r\n1\t\t\xD2\xBB\xD1\xA7\t\r\n") << true;
    // Converted from UTF-8, these would make scripts without data.
    QTest::newRow("the utf-8 mark alone") << QByteArray("\xEF\xBB\xBF") << false;
    QTest::newRow("the utf-8 mark and a line end") << QByteArray("\xEF\xBB\xBF\r\n") << false;
    QTest::newRow("utf-8 page rows alone")
        << QByteArray("\xEF\xBB\xBFpage\t\t\xE4\xB8\x80\tp1\r\n") << false;
}

void TestScriptFile::scriptWithoutDataIsRefused()
{
    // A script that holds no data is refused as one that cannot be read, in
    // the words every way in uses: a book made of it would hold nothing.
    QFETCH(QByteArray, bytes);
    QFETCH(bool, data);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.script"));
    QVERIFY(writeFile(path, bytes));
    const ScriptFileContent content = CScriptList::ReadScriptFile(path);
    QCOMPARE(content.loadError, data ? QString() : ScriptNoDataText(path));
    QCOMPARE(content.rows.isEmpty(), !data);
    QVERIFY(content.fileTime.isValid());
    CScriptList list;
    fillScript(list, { "1||one" });
    list.LoadScriptFile(path);
    QCOMPARE(list.LoadError(), content.loadError);
    QCOMPARE(list.Snapshot()->LoadError(), content.loadError);
    // A tutoring script of the mark alone holds no data either.
    if (bytes == "\xEF\xBB\xBF")
        QCOMPARE(ScriptEncodingRefusal(path, bytes, ScriptKind::Tutoring), ScriptNoDataText(path));
}

void TestScriptFile::onlyTheScriptsCellsAreNamed_data()
{
    // A line of a script with a byte that is no character (a lone lead
    // byte) placed as given, and the zero-based columns named for it.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<int>>("named");
    QTest::newRow("text") << QByteArray("1\t\tone\x81\t") << QList<int> { SCRIPT_COL_TEXT };
    QTest::newRow("eighth cell, no TAB after it")
        << QByteArray("1\t\t\t\t\t\t\tx\x81") << QList<int> { SCRIPT_COL_SPECIAL };
    QTest::newRow("eighth cell, a ninth field after it")
        << QByteArray("1\t\t\t\t\t\t\tx\x81\ty") << QList<int> { SCRIPT_COL_SPECIAL };
    QTest::newRow("after the last TAB") << QByteArray("1\t\tone\t\t\t\t\t\t\x81") << QList<int> {};
    QTest::newRow("a tenth field") << QByteArray("1\t\tone\t\t\t\t\t\t\t\x81") << QList<int> {};
}

void TestScriptFile::onlyTheScriptsCellsAreNamed()
{
    // The opening (and the generator and a package after it), the analysis
    // and hooking, and the script window name the same cells: those of the
    // eight a script holds. A field after the eighth cell's TAB is read by
    // none of them into a book.
    QFETCH(QByteArray, line);
    QFETCH(QList<int>, named);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.script"));
    QVERIFY(writeAll(path, "page\t\t\tp1\t\r\n" + line + "\r\n"));
    QStringList expected;
    for (int column : named)
        expected << UnreadableBytesWarning(1, column, QString(QChar::ReplacementCharacter));
    const QList<Reading> readings = readEveryWay(path);
    QCOMPARE(readings.size(), 4);
    for (int reader = 0; reader < 3; ++reader)
        QCOMPARE(readings.at(reader).warnings, expected);
}

QTEST_GUILESS_MAIN(TestScriptFile)
#include "tst_scriptfile.moc"
