// Dictionaries written from a small script, unscrambled with the test key
// file and read back field by field against the script's rows, for both
// device models; the author's rows stay as they were, and a failed write
// leaves the old file.

#include "helper_bytesread.h"
#include "helper_otherinstance.h"

#include "base/inifile.h"
#include "bookgen/dictionary.h"
#include "bookgen/keyfile.h"
#include "helper_unscramble.h"
#include "platform/codec.h"
#include "platform/livefile.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace {

quint32 u32(const QByteArray &bytes, qint64 at)
{
    return ReadU32(bytes, at);
}

QString text(const QByteArray &bytes, quint32 offset, quint32 length)
{
    return cp936::decode(bytes.mid(offset, length));
}

// Counts the steps; says stop once the run has read `stopAfter` bytes (never
// when negative).
class ReadingProgress : public ProgressSink
{
public:
    explicit ReadingProgress(qint64 stopAfter = -1)
        : m_stopAfter(stopAfter)
        , m_start(BytesReadSoFar())
    { }
    void setRange(int lower, int upper) override
    {
        this->lower = lower;
        this->upper = upper;
    }
    void setText(const QString &) override { }
    void step() override { ++steps; }
    bool isCancelled() const override
    {
        if (m_stopAfter >= 0 && !stopped && BytesReadSoFar() - m_start > m_stopAfter)
            stopped = true;
        return stopped;
    }

    int lower = -1;
    int upper = -1;
    int steps = 0;
    mutable std::atomic_bool stopped { false };

private:
    const qint64 m_stopAfter;
    const qint64 m_start;
};

struct Word
{
    QString word, classes, meaning;
    quint32 voiceA, voiceB, voiceC, primary, all, category;
};

} // namespace

class TestDictionary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void wordClasses_data();
    void wordClasses();
    void categories_data();
    void categories();
    void dictionaryReadsBack_data();
    void dictionaryReadsBack();
    void oldFileReplacedWhole();
    void failedWriteLeavesNothing();
    void linksOutOfTheFolder_data();
    void linksOutOfTheFolder();
    void twoMakersOfOneDictionary();
    void progressReachesItsEnd();
    void copyMovesTheBar();
    void voiceReadMovesTheBar();
    void voicesWithoutFileAreCounted_data();
    void voicesWithoutFileAreCounted();
    void stopInsideALargeVoice_data();
    void stopInsideALargeVoice();

private:
    void addRow(const QStringList &cells);
    QByteArray generate(int model);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;
    QString m_target;
    ScramblerKey m_key {};
    CScriptList m_script;
    DictionaryOptions m_options;
};

void TestDictionary::initTestCase()
{
    BookKeys keys;
    QString error;
    QVERIFY2(LoadBookKeyFile(
                 QuorvelTest::dataPath(u"/keys/test-book-keys.ini"), &keys, &error),
        qPrintable(error));
    m_key = keys.scrambler;
}

void TestDictionary::addRow(const QStringList &cells)
{
    const int row = m_script.InsertItem(m_script.GetItemCount(), cells.value(0));
    for (int c = 1; c < cells.size(); ++c)
        m_script.SetItemText(row, c, cells.at(c));
}

void TestDictionary::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_ini = m_dir->path() + QStringLiteral("/zev/词性分类表.ini");
    QDir().mkpath(m_dir->path() + QStringLiteral("/zev"));
    CIniFile ini(m_ini);
    QVERIFY(ini.WriteString(QStringLiteral("n."), QStringLiteral("水果"), QStringLiteral("1")));
    QVERIFY(ini.WriteString(QStringLiteral("n."), QStringLiteral("动物"), QStringLiteral("2")));
    QVERIFY(ini.WriteString(QStringLiteral("v."), QStringLiteral("动作"), QStringLiteral("1")));
    QVERIFY(ini.WriteString(QStringLiteral("v."), QStringLiteral("学习"), QStringLiteral("2")));
    QVERIFY(ini.WriteString(QStringLiteral("adv."), QStringLiteral("方位"), QStringLiteral("1")));
    m_target = m_dir->path() + QStringLiteral("/词典.dct");

    QFile mp3(m_dir->path() + QStringLiteral("/ap1.mp3"));
    QVERIFY(mp3.open(QIODevice::WriteOnly));
    mp3.write(QByteArray("ID3\x03\x00\x00\x00\x00\x00\x05", 10) + QByteArray(5, 'T')
        + QByteArray(40, 'm'));
    mp3.close();
    QFile wav(m_dir->path() + QStringLiteral("/ap2.wav"));
    QVERIFY(wav.open(QIODevice::WriteOnly));
    wav.write(QByteArray(24, 'w'));
    wav.close();

    m_script.DeleteAllItems();
    // word | classes | meaning | voice A | voice B | voice C | category
    addRow({ "apple", "n.", "苹果", "ap1", "ap2", "", "水果" });
    addRow({ "", "v.", "用苹果@砸" });
    addRow({ "Banana", "n.", "香蕉", "", "", "", "水果" });
    addRow({ "about", "adv.&prep.", "关于", "ab1", "", "ap1", "方位" });
    addRow({ "apply", "vt.", "申请", "", "ap2", "", "学习" });
    addRow({ "cat", "n.", "猫", "", "", "", "动物" });

    const QString folder = m_dir->path();
    m_options = DictionaryOptions();
    m_options.categoryIniPath = m_ini;
    m_options.key = m_key;
    m_options.date = QDate(2024, 1, 2);
    m_options.voicePath = [folder](const QString &id) {
        for (const char *extension : { ".mp3", ".wav" }) {
            const QString path = folder + u'/' + id + QLatin1String(extension);
            if (QFile::exists(path))
                return path;
        }
        return QString();
    };
}

QByteArray TestDictionary::generate(int model)
{
    m_options.nModel = model;
    QString error;
    if (!GenerateDictionary(m_target, m_script, m_options, &error)) {
        qWarning() << error;
        return {};
    }
    QFile file(m_target);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TestDictionary::wordClasses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("noun") << "n." << 0x1u << "n.";
    QTest::newRow("any case") << "MODAL V." << 0x10u << "modal v.";
    QTest::newRow("second name of a value") << "a." << 0x40u << "adj.";
    QTest::newRow("last") << "suf." << 0x80000u << "suf.";
    QTest::newRow("unknown") << "xyz." << 0u << "";
}

void TestDictionary::wordClasses()
{
    QFETCH(QString, name);
    QFETCH(quint32, value);
    QFETCH(QString, canonical);
    QCOMPARE(GetWordClassValue(name), value);
    QCOMPARE(GetWordClassName(value), canonical);
}

void TestDictionary::categories_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<quint32>("classValue");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("className");
    QTest::newRow("first") << "水果" << 0x1u << 1 << "n.";
    QTest::newRow("second") << "动物" << 0x1u << 2 << "n.";
    QTest::newRow("verb kind reads v.") << "学习" << 0x4u << 2 << "vt.";
    QTest::newRow("aux reads v.") << "动作" << 0x20u << 1 << "aux. v.";
    QTest::newRow("absent") << "蔬菜" << 0x1u << 0 << "n.";
    QTest::newRow("class without section") << "水果" << 0x100u << 0 << "prep.";
    QTest::newRow("no class") << "水果" << 0x0u << 0 << "";
}

void TestDictionary::categories()
{
    QFETCH(QString, category);
    QFETCH(quint32, classValue);
    QFETCH(int, number);
    QFETCH(QString, className);
    QCOMPARE(FindCategoryNumber(m_ini, category, classValue), number);
    // The name of the number found is the category itself.
    QCOMPARE(GetCategoryName(m_ini, number, className), number ? category : QString());
}

void TestDictionary::dictionaryReadsBack_data()
{
    QTest::addColumn<int>("model");
    QTest::newRow("old model") << kDictModelOld;
    QTest::newRow("new model") << kDictModelNew;
}

void TestDictionary::dictionaryReadsBack()
{
    QFETCH(int, model);
    const QList<ScriptRow> before = m_script.Rows();
    const QByteArray raw = generate(model);
    QVERIFY(!raw.isEmpty());
    QCOMPARE(m_script.Rows().size(), before.size());
    QCOMPARE(m_script.GetItemText(1, SCRIPT_COL_TEXT), QStringLiteral("用苹果@砸"));
    QVERIFY(!QFile::exists(UnfinishedPath(m_target)));
    const QByteArray d = Unscramble(raw, m_key);
    QCOMPARE(raw.left(512), d.left(512));
    const quint32 H = model == kDictModelOld ? 288 : 512;

    QCOMPARE(d.left(4), QByteArray("head"));
    QCOMPARE(u32(d, 4), 512u);
    QCOMPARE(d.mid(8, 8), QByteArray("dic\0qzt\0", 8));
    QCOMPARE(u32(d, 16), 0x20000u);
    QCOMPARE(d.mid(20, 8), QByteArray("20240102"));
    QCOMPARE(u32(d, 28), 0x12345678u);
    QCOMPARE(cp936::decodeField(d.constData() + 32, 32), QStringLiteral("词典"));

    // Trailer and address table.
    const quint32 total = quint32(d.size());
    QCOMPARE(total % 16, 0u);
    QCOMPARE(d.right(8), QByteArray("Dic end!"));
    QCOMPARE(u32(d, total - 12), total);
    const quint32 pad = u32(d, total - 16) - 16;
    QVERIFY(pad >= 1 && pad <= 16);
    QCOMPARE(d.mid(total - 16 - pad, pad), QByteArray(int(pad), '\0'));
    const quint32 table = total - 16 - pad - 28;
    const quint32 N = 5;
    QCOMPARE(u32(d, table), 0u);
    QCOMPARE(u32(d, table + 4), H);
    QCOMPARE(u32(d, table + 8), H + 25 * N);
    const quint32 B = u32(d, table + 12), C = u32(d, table + 16);
    QCOMPARE(u32(d, 68 + 4 * 26), B);

    // After merging, column 2 holds column 1 + column 2 of the word's rows,
    // the continuation behind "@".
    const QList<Word> words = {
        { "apple", "n.&v.", "n.苹果\rv.用苹果\r砸", 2, 4, 0, 0x1, 0x3, 1 },
        { "Banana", "n.", "n.香蕉", 0, 0, 0, 0x1, 0x1, 1 },
        { "about", "adv.&prep.", "adv.&prep.关于", 1, 0, 2, 0x80, 0x180, 1 },
        { "apply", "vt.", "vt.申请", 0, 4, 0, 0x4, 0x4, 2 },
        { "cat", "n.", "n.猫", 0, 0, 0, 0x1, 0x1, 2 },
    };
    quint32 wordEnd = H + 24 * N;
    for (quint32 w = 0; w < N; ++w) {
        const Word &expected = words.at(int(w));
        const quint32 at = H + 24 * w;
        QCOMPARE(u32(d, at), wordEnd);
        QCOMPARE(text(d, u32(d, at), u32(d, at + 4)), expected.word);
        QCOMPARE(d.at(u32(d, at) + u32(d, at + 4)), '\0');
        wordEnd += u32(d, at + 4) + 1;
        const quint32 meaning = u32(d, at + 8), length = u32(d, at + 12);
        QVERIFY(meaning >= B && meaning + length <= C);
        QCOMPARE(text(d, meaning, length), expected.meaning);
        QCOMPARE(u32(d, at + 16), expected.voiceA);
        QCOMPARE(u32(d, at + 20), expected.voiceB);
    }
    QCOMPARE(wordEnd, B);
    // Meaning text: column 1 then column 2 of every merged row.
    QString meanings;
    for (const Word &word : words)
        meanings += word.classes + word.meaning;
    QCOMPARE(text(d, B, C - B), meanings);
    // Letters: the first word in word order; "Banana" enters no table.
    QCOMPARE(u32(d, 68), H + 24 * N);
    QCOMPARE(u32(d, 176), 0u);
    QCOMPARE(u32(d, 176 + 4 * 2), 4u);
    QCOMPARE(u32(d, 68 + 4 * 1), 0xFFFFFFFFu);
    QCOMPARE(u32(d, 176 + 4 * 26), 0xFFFFFFFFu);

    // Voices: ab1, ap1, ap1, ap2, ap2 (each cell's item, sorted); ab1 has no
    // file, ap1 is stored without its tag, each entry its own copy.
    QCOMPARE(d.mid(C, 4), QByteArray("voic"));
    const quint32 V = u32(d, C + 8);
    QCOMPARE(V, 5u);
    QCOMPARE(u32(d, table + 20), C + 12 + 8 * V);
    const quint32 voiceEnd = u32(d, table + 24);
    QCOMPARE(u32(d, C + 4), voiceEnd - C);
    const quint32 sizes[] = { 0, 40, 40, 24, 24 };
    for (quint32 v = 0; v < V; ++v) {
        const quint32 offset = u32(d, C + 12 + 8 * v), size = u32(d, C + 16 + 8 * v);
        QCOMPARE(size, sizes[v]);
        if (size)
            QVERIFY(offset >= C + 12 + 8 * V && offset + size <= voiceEnd);
        else
            QCOMPARE(offset, 0u);
    }
    QCOMPARE(d.mid(u32(d, C + 12 + 8), 40), QByteArray(40, 'm'));

    if (model == kDictModelOld) {
        QCOMPARE(voiceEnd, table);
        return;
    }
    const quint32 exin = u32(d, 296);
    QCOMPARE(exin, voiceEnd);
    QCOMPARE(d.mid(exin, 4), QByteArray("exin"));
    QCOMPARE(u32(d, exin + 4), 2u);
    const QByteArray names[] = { "ExtWordIndex", "ExtWordClass" };
    quint32 dataOffset[2], dataSize[2];
    for (int i = 0; i < 2; ++i) {
        const quint32 entry = exin + 32 + 32 * i;
        QCOMPARE(d.mid(u32(d, entry), u32(d, entry + 4)), names[i]);
        QCOMPARE(u32(d, entry + 8), 1u);
        dataOffset[i] = u32(d, entry + 12);
        dataSize[i] = u32(d, entry + 16);
    }
    QCOMPARE(dataSize[0], 64 * N);
    for (quint32 w = 0; w < N; ++w) {
        const quint32 at = dataOffset[0] + 64 * w;
        const Word &expected = words.at(int(w));
        QCOMPARE(d.mid(at, 24), d.mid(H + 24 * w, 24));
        QCOMPARE(u32(d, at + 24), expected.voiceC);
        QCOMPARE(u32(d, at + 32), expected.primary);
        QCOMPARE(u32(d, at + 36), expected.all);
        QCOMPARE(u32(d, at + 40), expected.category);
        QCOMPARE(u32(d, at + 44), w);
    }
    // Classes in ascending value: n. (first word apple, 水果), vt. (apply,
    // 学习), adv. (about, 方位).
    const quint32 section = dataOffset[1];
    QCOMPARE(dataOffset[1] + dataSize[1], table);
    QCOMPARE(u32(d, section), 3u);
    const struct
    {
        const char *className;
        quint32 category;
        const char *categoryName;
        quint32 word;
    } classes[] = { { "n.", 1, "水果", 0 }, { "vt.", 2, "学习", 3 }, { "adv.", 1, "方位", 2 } };
    for (int k = 0; k < 3; ++k) {
        const quint32 record = u32(d, section + 32 + 4 * k);
        QVERIFY(record > section && record + 68 <= table);
        QCOMPARE(u32(d, record), classes[k].category);
        QCOMPARE(u32(d, record + 4), 1u);
        QCOMPARE(cp936::decodeField(d.constData() + record + 8, 32),
            QString::fromUtf8(classes[k].className));
        const quint32 category = u32(d, record + 64);
        QVERIFY(category > record && category + 68 <= table);
        QCOMPARE(u32(d, category), classes[k].category);
        QCOMPARE(u32(d, category + 4), 1u);
        QCOMPARE(cp936::decodeField(d.constData() + category + 8, 32),
            QString::fromUtf8(classes[k].categoryName));
        QCOMPARE(u32(d, category + 64), classes[k].word);
    }
}

void TestDictionary::oldFileReplacedWhole()
{
    QFile old(m_target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();
    const QByteArray written = generate(kDictModelNew);
    QVERIFY(!written.isEmpty());
    QCOMPARE(qint64(written.size()), qint64(u32(Unscramble(written, m_key), written.size() - 12)));
    QVERIFY(!written.contains(QByteArray(64, 'x')));
}

void TestDictionary::failedWriteLeavesNothing()
{
    // The target's folder is a file: neither the temporary file nor the
    // dictionary can be made.
    QFile blocker(m_dir->path() + QStringLiteral("/blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_target = blocker.fileName() + QStringLiteral("/词典.dct");
    QString error;
    QVERIFY(!GenerateDictionary(m_target, m_script, m_options, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(DictionaryFailedMessage(QStringLiteral("/a/b.dct")),
        QStringLiteral("生成词典文件/a/b.dct失败"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 3);
}

void TestDictionary::linksOutOfTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("the plain dictionary") << QStringLiteral(".quorvel-part");
    QTest::newRow("the dictionary") << QString();
}

// The dictionary is built in "<target>.quorvel-part" beside it: a link at either
// name to a file outside the dictionary's folder is refused, also with no
// project open, and neither file changes.
void TestDictionary::linksOutOfTheFolder()
{
    QFETCH(QString, name);
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("precious"));
    QFile out(precious);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("the author's other work");
    out.close();
    const QString link = m_target + name;
    QVERIFY(QFile::link(precious, link));
    QString error;
    QVERIFY(!GenerateDictionary(m_target, m_script, m_options, &error));
    QVERIFY2(error.contains(link), qPrintable(error));
    QVERIFY(QFileInfo(link).isSymLink());
    if (name.isEmpty())
        QVERIFY(!QFileInfo::exists(UnfinishedPath(m_target)));
    else
        QVERIFY(!QFileInfo::exists(m_target));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), QByteArray("the author's other work"));
    QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("precious") });
}

// Two makers of one dictionary in a folder no project holds, the first half
// way through when the second starts: the second is refused, saying that
// another window writes it, and removes nothing; the first, told "written",
// finds its own dictionary at the name.
void TestDictionary::twoMakersOfOneDictionary()
{
    const QByteArray alone = generate(kDictModelNew);
    QVERIFY(!alone.isEmpty());
    QVERIFY(QFile::remove(m_target));
    struct Midway
    {
        std::atomic_bool reached { false };
    };
    SharedWithOthers<Midway> midway;
    // The first maker waits half way until a byte comes through this pipe.
    int go[2];
    QVERIFY(::pipe(go) == 0);
    const auto closeGo = qScopeGuard([&] {
        ::close(go[0]);
        ::close(go[1]);
    });
    OtherInstance first([&](int) {
        // Only the test writes to the pipe: should it end early, the read
        // ends too.
        ::close(go[1]);
        DictionaryOptions options = m_options;
        const auto voicePath = options.voicePath;
        options.voicePath = [&, voicePath](const QString &id) {
            if (!midway->reached) {
                midway->reached = true;
                char byte;
                while (::read(go[0], &byte, 1) < 0 && errno == EINTR) { }
            }
            return voicePath(id);
        };
        QString error;
        if (!GenerateDictionary(m_target, m_script, options, &error))
            return false;
        QFile written(m_target);
        return written.open(QIODevice::ReadOnly) && written.readAll() == alone;
    });
    QVERIFY(first.started());
    std::future<bool> making = first.start(1);
    QTRY_VERIFY(midway->reached);

    m_options.nModel = kDictModelOld;
    QString error;
    QVERIFY(!GenerateDictionary(m_target, m_script, m_options, &error));
    QVERIFY2(error.contains(QStringLiteral("另一个窗口")), qPrintable(error));
    QCOMPARE(::write(go[1], "g", 1), 1);
    QVERIFY(making.get());
    // Once the first is done, the second makes its own.
    QVERIFY(!generate(kDictModelOld).isEmpty());
}

void TestDictionary::progressReachesItsEnd()
{
    // Whether the dictionary is there at each step.
    struct WatchingProgress : ReadingProgress
    {
        QString target;
        QList<bool> there;
        void step() override
        {
            ReadingProgress::step();
            there << QFile::exists(target);
        }
    } progress;
    progress.target = m_target;
    QString error;
    QVERIFY2(
        GenerateDictionary(m_target, m_script, m_options, &error, &progress), qPrintable(error));
    QCOMPARE(progress.lower, 0);
    // Five words (the continuation row merged), the five items of their
    // voice cells (small files: one step each), the copy (one piece) and the
    // file put in place: the bar is full only then.
    QCOMPARE(progress.upper, 5 + 5 + 1 + 1);
    QCOMPARE(progress.steps, progress.upper);
    QList<bool> expected(progress.upper - 1, false);
    expected << true;
    QCOMPARE(progress.there, expected);
}

// A large voice makes most of the dictionary, and its scrambled copy most
// of the run: the bar moves while the copy is written, not only once it is
// done, and comes to its end with the file in place.
void TestDictionary::copyMovesTheBar()
{
    constexpr qint64 kVoice = 3 * 1024 * 1024;
    {
        QFile voice(m_dir->path() + QStringLiteral("/ap2.wav"));
        QVERIFY(voice.open(QIODevice::WriteOnly) && voice.resize(kVoice));
    }
    // At each step: the size of the plain file the copy reads, and whether
    // the dictionary is there.
    struct CopyWatch : ReadingProgress
    {
        QString plain, target;
        QList<qint64> plainSizes;
        QList<bool> there;
        QList<int> uppers;
        void setRange(int lower, int upper) override
        {
            ReadingProgress::setRange(lower, upper);
            uppers << upper;
        }
        void step() override
        {
            ReadingProgress::step();
            plainSizes << QFileInfo(plain).size();
            there << QFile::exists(target);
        }
    } progress;
    progress.plain = UnfinishedPath(m_target);
    progress.target = m_target;
    QString error;
    QVERIFY2(
        GenerateDictionary(m_target, m_script, m_options, &error, &progress), qPrintable(error));
    const qint64 total = QFileInfo(m_target).size();
    QVERIFY(total > 2 * kVoice); // the voice is stored twice (two cells name it)
    // The copy reads the plain file, whole by then: the steps taken during
    // it are at least one for every 64 KiB but the last.
    const qsizetype duringCopy = progress.plainSizes.count(total) - progress.there.count(true);
    QVERIFY2(duringCopy >= total / (64 * 1024) - 1,
        qPrintable(
            QStringLiteral("%1 steps during a copy of %2 bytes").arg(duringCopy).arg(total)));
    // The range said so from the start, near enough: the bar never runs
    // past it, nor jumps back by more than the guess was out.
    QVERIFY(progress.uppers.first() >= progress.upper * 9 / 10);
    QCOMPARE(progress.steps, progress.upper);
    QList<bool> expected(progress.upper - 1, false);
    expected << true;
    QCOMPARE(progress.there, expected);
}

// A long recording is read in pieces: the bar moves as they come in, not
// once the whole voice is in, and the run still takes as many steps as its
// range says.
void TestDictionary::voiceReadMovesTheBar()
{
    // Larger than a voice read whole, so that it is read piece by piece.
    constexpr qint64 kVoice = 24 * 1024 * 1024;
    {
        QFile voice(m_dir->path() + QStringLiteral("/long.wav"));
        QVERIFY(voice.open(QIODevice::WriteOnly) && voice.resize(kVoice));
    }
    m_script.DeleteAllItems();
    addRow({ "zoo", "n.", "动物园", "long" });
    // At each step: how much of the voice had been read by then.
    struct ReadWatch : ReadingProgress
    {
        qint64 start = BytesReadSoFar();
        QList<qint64> read;
        void step() override
        {
            ReadingProgress::step();
            read << BytesReadSoFar() - start;
        }
    } progress;
    QString error;
    QVERIFY2(
        GenerateDictionary(m_target, m_script, m_options, &error, &progress), qPrintable(error));
    // The voice's steps: one for every 64 KiB of it and one more. The word
    // takes the first step, before the voice is read.
    constexpr qint64 kVoiceSteps = kVoice / (64 * 1024) + 1;
    QVERIFY(progress.read.size() > kVoiceSteps);
    const QList<qint64> voice = progress.read.mid(1, kVoiceSteps);
    const qsizetype whileReading
        = std::count_if(voice.begin(), voice.end(), [](qint64 read) { return read < kVoice; });
    QVERIFY2(whileReading >= kVoiceSteps / 2,
        qPrintable(QStringLiteral("%1 of the voice's %2 steps before it was read")
                       .arg(whileReading)
                       .arg(kVoiceSteps)));
    // Each of them came with the part of the voice read by then.
    for (qsizetype k = 0; k < whileReading; ++k)
        QVERIFY2(voice.at(k) >= k * 64 * 1024,
            qPrintable(QStringLiteral("step %1 at %2 bytes").arg(k).arg(voice.at(k))));
    QCOMPARE(progress.steps, progress.upper);
}

void TestDictionary::voicesWithoutFileAreCounted_data()
{
    QTest::addColumn<int>("lookup"); // 0 the folder's, 1 none (no project), 2 finds nothing
    QTest::addColumn<int>("without");
    // ab1 has no file; ap1 and ap2 have.
    QTest::newRow("one id without a file") << 0 << 1;
    QTest::newRow("no lookup") << 1 << 5;
    QTest::newRow("nothing found") << 2 << 5;
}

void TestDictionary::voicesWithoutFileAreCounted()
{
    QFETCH(int, lookup);
    QFETCH(int, without);
    if (lookup == 1)
        m_options.voicePath = nullptr;
    else if (lookup == 2)
        m_options.voicePath = [](const QString &) { return QString(); };
    std::unique_ptr<CScriptList> rows = m_script.Snapshot();
    QString error;
    int count = -1;
    QVERIFY2(GenerateDictionaryFromRows(m_target, *rows, m_options, &error, nullptr, &count),
        qPrintable(error));
    QCOMPARE(count, without);
    // The rows given up are merged in place: the continuation row is gone.
    QCOMPARE(rows->GetItemCount(), m_script.GetItemCount() - 1);
}

void TestDictionary::stopInsideALargeVoice_data()
{
    QTest::addColumn<QByteArray>("head");
    // The frame search reads all of a file without one; a file with frames
    // is searched at once and then copied.
    QTest::newRow("no frame") << QByteArray();
    QByteArray frame(417, '\x55');
    qToBigEndian<quint32>(0xFFFB9000, frame.data()); // MPEG-1 Layer III, 128 kbit/s
    QTest::newRow("frames, then silence") << frame.repeated(4);
}

// Cancel pressed while a voice of a long recording is read: the run ends
// there, not at the end of the file, and leaves the old dictionary and
// nothing else behind.
void TestDictionary::stopInsideALargeVoice()
{
    QFETCH(QByteArray, head);
    constexpr qint64 kLarge = 2ll * 1024 * 1024 * 1024;
    {
        // Sparse: the size of a long recording, without its room on disk.
        QFile large(m_dir->path() + QStringLiteral("/long.mp3"));
        QVERIFY(large.open(QIODevice::WriteOnly) && large.write(head) == head.size()
            && large.resize(kLarge));
    }
    addRow({ "zoo", "n.", "动物园", "long" });
    const QByteArray oldDictionary("the dictionary of yesterday");
    {
        QFile old(m_target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(oldDictionary) == oldDictionary.size());
    }
    const QStringList before
        = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);

    constexpr qint64 kStopAfter = 16 * 1024 * 1024;
    ReadingProgress progress(kStopAfter);
    const qint64 start = BytesReadSoFar();
    QString error;
    QVERIFY(!GenerateDictionary(m_target, m_script, m_options, &error, &progress));
    const qint64 read = BytesReadSoFar() - start;
    QVERIFY(progress.stopped);
    QVERIFY2(read < 4 * kStopAfter, qPrintable(QString::number(read)));
    QVERIFY(!error.isEmpty());

    QFile kept(m_target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), oldDictionary);
    QCOMPARE(
        QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

QTEST_GUILESS_MAIN(TestDictionary)
#include "tst_dictionary.moc"
