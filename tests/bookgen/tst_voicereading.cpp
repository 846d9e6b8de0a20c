#include "bookgen/dictionary.h"
#include "bookgen/generation.h"
#include "bookgen/keyfile.h"
#include "bookgen/specialdatapackage.h"
#include "helper_bookreader.h"
#include "helper_bytesread.h"
#include "helper_unscramble.h"
#include "platform/sinks.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

class Reporter : public GenerationReporter
{
public:
    void Log(const QString &text, int step) override
    {
        if (step == -2)
            errors << text;
    }
    void SetStatusText(const QString &) override { }
    void SetJobStatus(const QString &) override { }
    QStringList errors;
};

// An ID3v2 tag of `length` bytes in all.
QByteArray Tag(int length)
{
    QByteArray tag("ID3\x03\x00\x00", 6);
    const int size = length - 10;
    for (int shift : { 21, 14, 7, 0 })
        tag += char((size >> shift) & 0x7F);
    return tag + QByteArray(size, '\0');
}

} // namespace

class TestVoiceReading : public QObject
{
    Q_OBJECT

private slots:
    void voicesAreReadOnce_data();
    void voicesAreReadOnce();
};

void TestVoiceReading::voicesAreReadOnce_data()
{
    QTest::addColumn<bool>("package");
    QTest::newRow("special-data package") << true;
    QTest::newRow("dictionary") << false;
}

// A package's and a dictionary's voice is read once, as a book's is: its tag
// and first frame are found in the bytes read for the copy, not by reading
// the file again. The voice's first frame stands far behind its tag, where
// a search of its own would read most of the file a second time.
void TestVoiceReading::voicesAreReadOnce()
{
    QFETCH(bool, package);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/book/");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("eng")));
    QByteArray frames;
    while (frames.size() < kMiB)
        frames += QByteArray("\xFF\xFB\x90\x00", 4) + QByteArray(413, 'f');
    const QByteArray audio = QByteArray(3 * kMiB, 'x') + frames;
    const QByteArray voice = Tag(1000) + audio;
    {
        QFile file(folder + QStringLiteral("eng/ap1.mp3"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(voice) == voice.size());
    }
    const ScramblerKey key = bookreader::TestKeys().scrambler;
    CScriptList script;
    script.SetProjectFolder(folder);
    const auto addRow = [&script](const QStringList &cells) {
        const int row = script.InsertItem(script.GetItemCount(), cells.value(0));
        for (int c = 1; c < cells.size(); ++c)
            script.SetItemText(row, c, cells.at(c));
    };
    const QString target
        = dir.filePath(package ? QStringLiteral("书.spd") : QStringLiteral("词典.dct"));

    const qint64 before = BytesReadSoFar();
    QVERIFY(before >= 0);
    if (package) {
        // number | voice attr | text | attr | voice | video | picture | special
        addRow({ "page", "", "", "p1" });
        addRow({ "1", "", "歌", "spd,sg", "ap1", "", "", "attr=kok;name=歌" });
        NullProgressSink progress;
        Reporter report;
        const auto copy = script.Snapshot();
        const SpdPackageResult result
            = GenerateSpecialDataPackage(target, *copy, BookInfo(), key, progress, report);
        QVERIFY2(result.outcome == SpdPackageOutcome::Written, qPrintable(result.error));
        QVERIFY2(report.errors.isEmpty(), qPrintable(report.errors.join(u'\n')));
    } else {
        // word | classes | meaning | voice A
        addRow({ "apple", "n.", "苹果", "ap1" });
        DictionaryOptions options;
        options.key = key;
        options.date = QDate(2024, 1, 2);
        options.voicePath = [&script](const QString &id) { return script.GetVoiceFilePath(id); };
        QString error;
        QVERIFY2(GenerateDictionary(target, script, options, &error), qPrintable(error));
    }
    const qint64 read = BytesReadSoFar() - before;

    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = Unscramble(written.readAll(), key);
    QVERIFY(bytes.indexOf(audio) > 0);
    // The voice once, and the file once more as it is copied scrambled.
    QVERIFY2(read < voice.size() + bytes.size() + 256 * 1024, qPrintable(QString::number(read)));
}

QTEST_GUILESS_MAIN(TestVoiceReading)
#include "tst_voicereading.moc"
