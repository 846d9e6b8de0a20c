// How soon a book run ends when it is stopped in the middle of a large voice
// file (a recording of an hour and more: 1.5 GB unless told). Every voice
// file of a copy of the example is stretched to that size (sparse: the disk
// holds none of it), the run is started on a thread, the stop is pressed
// once the unfinished book has grown well into the first voice, and the time
// until the run returns is measured. Then the same with voice files of that
// size that hold no MPEG frame at all (zeros from the start), which are
// searched for a first frame to their end before anything is copied: the
// stop is pressed once the run has read well into the first. Next to each,
// the time one such file takes whole (copied into a book; searched for a
// frame): how long a stop waited when it was seen only between files.
// Several rounds; prints each, the median and the worst. Run by hand, in a
// Release build:
//
//   bench_stoplatency [--size-mb N] [--rounds R]
//
// It keeps to a folder of its own: the program folder (QUORVEL_HOME, unless
// set) and the project are made in temporary folders, and go at the end.
#include "benchhome.h"
#include "bookgen/bookfile.h"
#include "bookgen/bookgenerator.h"
#include "bookgen/keyfile.h"
#include "bookgen/mp3frames.h"
#include "helper_bytesread.h"
#include "platform/livefile.h"
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <vector>

namespace {

const QString kDemo = QStringLiteral(QUORVEL_SOURCE_DIR "/examples/demo");
const QString kKeys = QStringLiteral(QUORVEL_SOURCE_DIR "/tests/data/keys/test-book-keys.ini");

class QuietReporter : public GenerationReporter
{
public:
    void Log(const QString &, int) override { }
    void SetStatusText(const QString &) override { }
    void SetJobStatus(const QString &) override { }
};

bool copyDemo(const QString &target)
{
    QDirIterator it(kDemo, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = target + file.mid(kDemo.size());
        QDir().mkpath(QFileInfo(copy).path());
        if (!QFile::copy(file, copy))
            return false;
    }
    return true;
}

// Without frames, a voice holds zeros from its first byte.
bool stretchVoices(const QString &folder, qint64 size, bool withFrames = true)
{
    for (const char *sub : { "/eng", "/chn" }) {
        QDirIterator it(folder + QLatin1String(sub), { QStringLiteral("*.mp3") }, QDir::Files);
        while (it.hasNext()) {
            QFile voice(it.next());
            if (!voice.open(QIODevice::ReadWrite) || (!withFrames && !voice.resize(0))
                || !voice.resize(size))
                return false;
        }
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs the rounds: the stop is pressed once pressNow says so (or the run
// ends first, which fails the round). Prints each round and the figures;
// false when a round was not stopped.
template <typename PressNow>
bool measureRounds(const GenerationSnapshot &snapshot, int rounds, const PressNow &pressNow)
{
    std::vector<double> latencies;
    for (int round = 0; round < rounds; ++round) {
        std::atomic_bool stop { false };
        QuietReporter report;
        const qint64 readBefore = BytesReadSoFar();
        std::future<GenerationResult> running = std::async(
            std::launch::async, [&] { return BookGenerator(snapshot, report, stop).Run(); });
        // A bench may poll.
        while (!pressNow(readBefore)
            && running.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) { }
        QElapsedTimer timer;
        timer.start();
        stop = true;
        const GenerationResult result = running.get();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (result.outcome != GenerationResult::Stopped) {
            std::fprintf(
                stderr, "round %d was not stopped: %s\n", round + 1, qPrintable(result.error));
            return false;
        }
        latencies.push_back(ms);
        std::printf("round %d: stopped %.1f ms after the stop\n", round + 1, ms);
    }
    std::printf("stop latency: median %.1f ms, worst %.1f ms\n", median(latencies),
        *std::max_element(latencies.begin(), latencies.end()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    home.Use();
    qint64 sizeMb = 1536;
    int rounds = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == u"--size-mb")
            sizeMb = std::max(64, args.at(++i).toInt());
        else if (args.at(i) == u"--rounds")
            rounds = std::max(1, args.at(++i).toInt());
    }
    const qint64 size = sizeMb * 1024 * 1024;
    constexpr qint64 kWellInto = 64 * 1024 * 1024;

    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/demo");
    if (!copyDemo(folder) || !stretchVoices(folder, size)) {
        std::fprintf(stderr, "cannot prepare the project in %s\n", qPrintable(dir.path()));
        return 1;
    }
    QString error;
    auto snapshot = MakeGenerationSnapshot(folder + QStringLiteral("/demo.zuz"), kKeys, &error);
    if (!snapshot) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString part
        = UnfinishedPath(BookFilePath(snapshot->bookInfo, snapshot->projectFolder));

    std::printf("voice files of %lld MB; the stop is pressed 64 MB into the first\n", sizeMb);
    // The book file grows as the voice goes into it.
    if (!measureRounds(
            *snapshot, rounds, [&part](qint64) { return QFileInfo(part).size() >= kWellInto; }))
        return 1;

    // One such file into a book whole, enciphered as a run writes it.
    const QString voice = folder + QStringLiteral("/eng/apple.mp3");
    {
        BookFile book;
        QElapsedTimer whole;
        whole.start();
        qint64 appended = 0;
        if (!book.Open(UnfinishedPath(dir.path() + QStringLiteral("/whole.bin")), dir.path())
            || !book.SetSectorCipher(snapshot->keys.sectors, 9, 512)
            || !book.AppendFile(voice, &appended) || !book.Commit()) {
            std::fprintf(stderr, "%s\n", qPrintable(book.ErrorString()));
            return 1;
        }
        book.Discard();
        std::printf("one %lld MB voice into a book whole: %.1f ms (a stop seen only between "
                    "files could wait that long)\n",
            appended / (1024 * 1024), double(whole.nsecsElapsed()) / 1e6);
    }

    // Voice files without a frame: the run searches the first one before it
    // copies anything, reading it as it goes.
    if (!stretchVoices(folder, size, false)) {
        std::fprintf(stderr, "cannot prepare the project in %s\n", qPrintable(dir.path()));
        return 1;
    }
    std::printf("\nvoice files of %lld MB without an MPEG frame; the stop is pressed once the "
                "run has read 64 MB\n",
        sizeMb);
    if (!measureRounds(*snapshot, rounds,
            [](qint64 readBefore) { return BytesReadSoFar() - readBefore >= kWellInto; }))
        return 1;
    QElapsedTimer search;
    search.start();
    GetId3TagLength(voice, nullptr);
    std::printf("one %lld MB voice without a frame searched whole: %.1f ms (a stop seen only "
                "between files could wait that long, and then for the copy)\n",
        sizeMb, double(search.nsecsElapsed()) / 1e6);
    return 0;
}
