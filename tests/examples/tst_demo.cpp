// The example project is what scripts/run opens and what end-to-end tests
// build books from: its files must read back through the program's own
// readers.

#include "base/helpers.h"
#include "base/inifile.h"
#include "platform/codec.h"

#include <QFile>
#include <QImage>
#include <QTest>
#include <QtEndian>

namespace {
// Ends in a slash because the tests append file and folder names straight to it.
const QString demoFolder = QuorvelTest::sourcePath(u"/examples/demo/");
}

class TestDemo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void projectFile();
    void folders();
    void pictures();
    void script();
};

void TestDemo::projectFile()
{
    CIniFile project(demoFolder + "demo.zuz");
    // Offsets below count bytes from the start of this record. Text fields adjoin: 8 + 260 = 268,
    // where the next starts, and 268 + 128 = 396, where the third does. The furthest read ends at
    // 2392, inside the 3076 bytes.
    QByteArray record(3076, '\0');
    QVERIFY(project.GetStruct("设置", "书本信息", record.data(), record.size()));
    auto int32At
        = [&](int offset) { return qFromLittleEndian<qint32>(record.constData() + offset); };
    auto int16At
        = [&](int offset) { return qFromLittleEndian<qint16>(record.constData() + offset); };
    QCOMPARE(int32At(0), 1); // completed
    QCOMPARE(quint32(int32At(4)), 0x20120129u);
    QCOMPARE(cp936::decodeField(record.constData() + 8, 260), QString("demo"));
    QCOMPARE(cp936::decodeField(record.constData() + 268, 128), QString("快乐英语 三年级上册"));
    // Only the file name is compared, so the folder stored before it may differ.
    QCOMPARE(GetFileNameOfPath(cp936::decodeField(record.constData() + 396, 520), true),
        QString("demo.script"));
    QCOMPARE(int32At(1208), 4); // pages
    QCOMPARE(int32At(1232), 130); // data version
    QCOMPARE(int32At(1240), -1); // font version
    QCOMPARE(int16At(2390), qint16(3)); // point-read machine
    QCOMPARE(cp936::decodeField(record.constData() + 2380, 4), QString("UK"));

    // Each default differs from the value expected, so a missing key fails instead of passing by
    // its default.
    QCOMPARE(project.GetInt("工程设置", "最后页", 0), 1);
    QCOMPARE(project.GetInt("工程设置", "勾勒模式", -1), 0);
}

void TestDemo::folders()
{
    for (const char *name : { "script", "picture", "smallPic", "oliFile", "oliTest", "video",
             "data", "eng", "chn", "tmp", "log", "cfg" })
        QVERIFY2(FolderExists(demoFolder + name), name);
}

void TestDemo::pictures()
{
    for (int page = 1; page <= 4; ++page) {
        const QString path = demoFolder + QString::asprintf("picture/p%03d.jpg", page);
        const QImage image(path);
        // Checked before the size, so that a picture that can't be loaded is reported by its path;
        // page 1 is p001.jpg.
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), QSize(1240, 1754));
    }
}

void TestDemo::script()
{
    QFile file(demoFolder + "script/demo.script");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    const QString text = cp936::decode(bytes);
    // Encoding the text again must give the same bytes, which shows that decoding lost nothing.
    QCOMPARE(cp936::encode(text), bytes);

    QStringList lines;
    SplitString(text, u'\n', lines);
    QStringList pages;
    int voices = 0;
    for (const QString &line : std::as_const(lines)) {
        // Splitting at the line feed leaves the carriage return on the line; chopped(1) below
        // takes it off before the cells are split.
        QVERIFY(line.endsWith(u'\r'));
        QStringList cells;
        // Eight cells, each followed by a TAB, as the program writes them.
        QCOMPARE(SplitString(line.chopped(1), u'\t', cells), 8);
        // Eight TABs for eight cells: the last cell has its TAB too.
        QCOMPARE(line.count(u'\t'), 8);
        if (cells.at(0) == u"page")
            pages.append(cells.at(3));
        if (cells.at(4).isEmpty())
            continue;
        // Voice ids: with an extension in data/, else eng/ or chn/ (ids
        // ending "_c"), .mp3 before .wav.
        const QString id = cells.at(4);
        QString path;
        if (!GetFileExtension(id, false).isEmpty()) {
            path = demoFolder + "data/" + id;
        } else {
            const QString base
                = demoFolder + (id.endsWith("_c", Qt::CaseInsensitive) ? "chn/" : "eng/") + id;
            // With neither file there, path names the .wav and the check below fails with the id.
            path = FileExists(base + ".mp3") ? base + ".mp3" : base + ".wav";
        }
        QVERIFY2(FileExists(path), qPrintable(id));
        QVERIFY(GetFileLength(path) > 1000);
        ++voices;
    }
    QCOMPARE(pages, QStringList({ "p1,pref", "p2", "p3", "p4,apdx" }));
    // Without a minimum, a script whose voice cells were all empty would skip every file check and
    // still pass.
    QVERIFY(voices >= 10);
}

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
