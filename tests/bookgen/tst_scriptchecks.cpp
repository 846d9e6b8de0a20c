// The script checks on small projects in a temporary folder: outline counts
// against the sections, voice ids without files and voice files without ids,
// each giving exactly its report lines, and walks cut short by Cancel.

#include "helper_blockfixture.h"

#include "bookgen/scriptchecks.h"
#include "pageview/outlinefiles.h"
#include "platform/sinks.h"
#include "ui/htmlconvert.h"

#include <QTest>

namespace {

// Script rows written as "cell|cell|...", from column 0 on.
QList<QStringList> rowsOf(const QStringList &lines)
{
    QList<QStringList> rows;
    for (const QString &line : lines)
        rows.append(line.split(u'|'));
    return rows;
}

QByteArray outlineFileOf(const QList<int> &mainNumbers)
{
    QList<OutlineRecord> records;
    for (int number : mainNumbers) {
        OutlineRecord record;
        record.nNumber = OutlineKey::fromParts(number, 0).value;
        record.geo.nType = ShapeRectangle;
        record.geo.nRight = 30;
        record.geo.nBottom = 40;
        record.nSide = LeftSide;
        records.append(record);
    }
    return SerializeOutlineRecords(records);
}

// Keeps what the walk shows and cancels after a given number of steps.
class RecordingProgress : public ProgressSink
{
public:
    explicit RecordingProgress(int cancelAfter = -1)
        : m_cancelAfter(cancelAfter)
    { }
    void setRange(int lower, int upper) override { range = { lower, upper }; }
    void setText(const QString &text) override { texts.append(text); }
    void step() override
    {
        ++steps;
        if (steps == m_cancelAfter)
            cancelled = true;
    }
    bool isCancelled() const override { return cancelled; }

    QPair<int, int> range;
    QStringList texts;
    int steps = 0;
    bool cancelled = false;

private:
    int m_cancelAfter;
};

const QString kStudy = QStringLiteral("<h2>学习模式:</h2><br>");
const QString kQuiz = QStringLiteral("<br><h2>测验模式:</h2><br>");

QString countLine(int first, int second, int actual, int expected)
{
    return QStringLiteral("<br>页%1-%2实际勾勒数:<font color=red>%3</font>与应勾勒数:<font "
                          "color=red>%4</font>不等")
        .arg(first)
        .arg(second)
        .arg(actual)
        .arg(expected);
}

QString missingLine(const QString &id)
{
    return QStringLiteral("<br>语音id:<font color=red>%1</font>对应的语音不存在;").arg(id);
}

QString missingTotals(int voices, int ids)
{
    return QStringLiteral("<br><br>不存在语音数目=%1,相应ID数=%2;").arg(voices).arg(ids);
}

QString unusedLine(const QString &path, const QString &language, const QString &id)
{
    return QStringLiteral("<br>语音<a folder='%1'>ID(%2)%3</a>不存在于脚本中<br>")
        .arg(path, language, id);
}

} // namespace

class TestScriptChecks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void outlineCounts_data();
    void outlineCounts();
    void outlineCountsCancelKeepsWhatWasFound();
    void missingVoices_data();
    void missingVoices();
    void missingVoicesProgress();
    void unusedVoiceFiles_data();
    void unusedVoiceFiles();
    void unusedVoiceFilesEscapesPaths();
    void unusedVoiceFilesCancel();
};

void TestScriptChecks::outlineCounts_data()
{
    QTest::addColumn<QStringList>("rows");
    // "relative path=main numbers" of the outline files.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("report");

    QTest::newRow("all equal") << QStringList { "page|||p1", "1", "2", "quiz|||p1-p1", "1" }
                               << QStringList { "oliFile/p001.oli=1,2", "oliTest/p001.olit=1" }
                               << QString();
    QTest::newRow("study only") << QStringList { "page|||p1", "1", "2", "3" }
                                << QStringList { "oliFile/p001.oli=1,2" }
                                << kStudy + countLine(1, 1, 2, 3);
    // The quiz part stands alone, without the study heading.
    QTest::newRow("quiz only") << QStringList { "page|||p1", "1", "QUIZ|||p1-p1", "1", "2" }
                               << QStringList { "oliFile/p001.oli=1", "oliTest/p001.olit=1" }
                               << kQuiz + countLine(1, 1, 1, 2);
    // Study first whatever the order of the rows; a pair counts the distinct
    // numbers of both files; numbered quiz rows with an attribute are not
    // outlines of the quiz.
    QTest::newRow("both parts") << QStringList { "quiz|||p3-p3", "1", "2|||screen", "Page|||p1-p2",
        "1", "2", "3", "page|||p3", "1" }
                                << QStringList { "oliFile/p001.oli=1,2", "oliFile/p002.oli=2,4,4",
                                       "oliTest/p003.olit=" }
                                << kStudy + countLine(3, 3, 0, 1) + kQuiz + countLine(3, 3, 0, 1);
    // Missing files count as none; rows that are no page or quiz section are
    // not compared.
    QTest::newRow("missing files") << QStringList { "page_start|||p2", "1", "page|||p4", "1", "2" }
                                   << QStringList {} << kStudy + countLine(4, 4, 0, 2);
}

void TestScriptChecks::outlineCounts()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, files);
    QFETCH(QString, report);

    BlockFixture f;
    for (int page = 1; page <= 4; ++page)
        f.Put(QStringLiteral("picture/p%1.jpg").arg(page, 3, 10, QChar(u'0')), "x");
    for (const QString &file : std::as_const(files)) {
        QList<int> numbers;
        for (const QString &number : file.section(u'=', 1).split(u',', Qt::SkipEmptyParts))
            numbers.append(number.toInt());
        f.Put(file.section(u'=', 0, 0), outlineFileOf(numbers));
    }
    f.SetRows(rowsOf(rows));

    RecordingProgress progress;
    QCOMPARE(CompareOutlineCounts(*f.script, f.folder, &progress), report);
    QCOMPARE(progress.range, qMakePair(0, int(rows.size())));
    QCOMPARE(progress.texts.size(), rows.size());
    QCOMPARE(progress.texts.first(), QStringLiteral("正在解析第1行脚本"));
}

void TestScriptChecks::outlineCountsCancelKeepsWhatWasFound()
{
    BlockFixture f;
    f.Put("picture/p001.jpg", "x");
    f.Put("picture/p002.jpg", "x");
    f.SetRows(rowsOf({ "page|||p1", "1", "page|||p2", "1" }));

    RecordingProgress progress(1);
    QCOMPARE(CompareOutlineCounts(*f.script, f.folder, &progress), kStudy + countLine(1, 1, 0, 1));
    QCOMPARE(progress.steps, 1);
}

void TestScriptChecks::missingVoices_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("report");

    // The project holds eng/hello.mp3, eng/bye.wav, chn/mao_c.mp3 and
    // data/bell.wav.
    QTest::newRow("all found") << QStringList { "1|c0|x||hello", "2|c0|x||bye,mao_c",
        "3|se|||bell.wav" } << QString();
    QTest::newRow("two missing in one cell")
        << QStringList { "1|c0|x||a1,a2" }
        << missingLine("a1") + missingLine("a2") + missingTotals(2, 2);
    // A voice missing on two rows is one missing voice; every id is counted
    // once, found or not.
    QTest::newRow("same id twice") << QStringList { "1|c0|x||a1,hello", "2|c0|x||a1" }
                                   << missingLine("a1") + missingLine("a1") + missingTotals(1, 3);
    QTest::newRow("skipped rows") << QStringList { "1|c0|x||", "2|c0|x||p999_999_1", "page|||p1" }
                                  << QString();
    QTest::newRow("escaped") << QStringList { "1|c0|x||<b>x&y" }
                             << missingLine("&lt;b&gt;x&amp;y") + missingTotals(1, 1);
    QTest::newRow("outside the folder")
        << QStringList { "1|c0|x||../hello" } << missingLine("../hello") + missingTotals(1, 1);
    // A cell is walked as its voices are taken: every ";" and "," in either
    // width ends an id, and an empty item names no voice.
    QTest::newRow("groups") << QStringList { "1|c0|x||hello;bye", "2|c0|x||mao_c；bell.wav" }
                            << QString();
    QTest::newRow("a missing voice in a group")
        << QStringList { "1|c0|x||hello;a1,bye" } << missingLine("a1") + missingTotals(1, 3);
    QTest::newRow("full-width separators")
        << QStringList { "1|c0|x||hello，a1；bye" } << missingLine("a1") + missingTotals(1, 3);
    QTest::newRow("empty items") << QStringList { "1|c0|x||hello,,a1;;bye;" }
                                 << missingLine("a1") + missingTotals(1, 3);
}

void TestScriptChecks::missingVoices()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, report);

    BlockFixture f;
    f.Put("eng/hello.mp3", "x");
    f.Put("eng/bye.wav", "x");
    f.Put("chn/mao_c.mp3", "x");
    f.Put("data/bell.wav", "x");
    f.SetRows(rowsOf(rows));
    QCOMPARE(FindMissingVoices(*f.script, nullptr), report);
}

void TestScriptChecks::missingVoicesProgress()
{
    BlockFixture f;
    f.SetRows(rowsOf({ "page|||p1", "1|c0|x||a1", "2|c0|x||", "3|c0|x||a2", "4|c0|x||a3" }));

    // Only checked rows step; Cancel after the second ends the walk.
    RecordingProgress progress(2);
    QCOMPARE(FindMissingVoices(*f.script, &progress),
        missingLine("a1") + missingLine("a2") + missingTotals(2, 2));
    QCOMPARE(progress.range, qMakePair(0, 5));
    QCOMPARE(progress.texts,
        QStringList(
            { "正在分析1行脚本", "正在分析2行脚本", "正在分析3行脚本", "正在分析4行脚本" }));
    QCOMPARE(progress.steps, 2);
}

void TestScriptChecks::unusedVoiceFiles_data()
{
    QTest::addColumn<QStringList>("voiceFiles");
    QTest::addColumn<QStringList>("rows");
    // "language:id" of the expected lines, in order.
    QTest::addColumn<QStringList>("unused");

    // An id is used only by a whole item: a12 does not use a1.
    QTest::newRow("whole items") << QStringList { "eng/a1.mp3", "eng/a12.mp3" }
                                 << QStringList { "1|c0|x||a12" } << QStringList { "eng:a1" };
    QTest::newRow("separators and case")
        << QStringList { "eng/a1.mp3", "eng/b2.mp3", "eng/c3.mp3", "chn/d4_c.mp3" }
        << QStringList { "1|c0|x||A1;b2", "2|c0|x||x，c3", "3|c1|y||d4_c" } << QStringList {};
    // Only "*.mp3" (any case) of eng/ then chn/ are examined, in name order.
    QTest::newRow("kinds and order")
        << QStringList { "chn/z_c.mp3", "eng/b.MP3", "eng/a.mp3", "eng/w.wav", "data/d.mp3" }
        << QStringList { "1|c0|x||hello" } << QStringList { "eng:a", "eng:b", "chn:z_c" };
    QTest::newRow("no folders") << QStringList {} << QStringList { "1|c0|x||a1" } << QStringList {};
}

void TestScriptChecks::unusedVoiceFiles()
{
    QFETCH(QStringList, voiceFiles);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, unused);

    BlockFixture f;
    for (const QString &file : std::as_const(voiceFiles))
        f.Put(file, "x");
    f.SetRows(rowsOf(rows));

    QString expected;
    for (const QString &entry : std::as_const(unused)) {
        const QString language = entry.section(u':', 0, 0);
        const QString id = entry.section(u':', 1);
        const QStringList found
            = QDir(f.folder + language).entryList({ id + QStringLiteral(".*") }, QDir::Files);
        QCOMPARE(found.size(), 1);
        expected += unusedLine(f.folder + language + u'/' + found.first(), language, id);
    }
    RecordingProgress progress;
    QCOMPARE(FindUnusedVoiceFiles(*f.script, f.folder, &progress), expected);
    QCOMPARE(progress.range, qMakePair(0, 1000));
}

void TestScriptChecks::unusedVoiceFilesEscapesPaths()
{
    BlockFixture f;
    QVERIFY(QDir().mkpath(f.folder + "it's&<x>"));
    const QString project = f.folder + "it's&<x>/";
    QDir().mkpath(project + "eng");
    QFile file(project + "eng/o'k&.mp3");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    f.SetRows(rowsOf({ "1|c0|x||hello" }));

    const QString report = FindUnusedVoiceFiles(*f.script, project, nullptr);
    QCOMPARE(report,
        unusedLine(HtmlEscape(project + "eng/o'k&.mp3"), "eng", QStringLiteral("o&#39;k&amp;")));
    QVERIFY(!report.contains(u'\'' + QStringLiteral("s&")));
}

void TestScriptChecks::unusedVoiceFilesCancel()
{
    BlockFixture f;
    for (const char *name : { "eng/a.mp3", "eng/b.mp3", "chn/c_c.mp3", "chn/d_c.mp3" })
        f.Put(name, "x");
    f.SetRows(rowsOf({ "1|c0|x||x" }));

    // Cancelled in eng/, the chn/ walk still looks at its first file.
    RecordingProgress progress(1);
    QCOMPARE(FindUnusedVoiceFiles(*f.script, f.folder, &progress),
        unusedLine(f.folder + "eng/a.mp3", "eng", "a")
            + unusedLine(f.folder + "chn/c_c.mp3", "chn", "c_c"));
    QCOMPARE(progress.texts, QStringList({ "a", "c_c" }));
}

QTEST_GUILESS_MAIN(TestScriptChecks)
#include "tst_scriptchecks.moc"
