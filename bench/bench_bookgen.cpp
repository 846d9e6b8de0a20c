// Book generation of a synthetic 300-page book (600 outline files, about
// 20,000 script rows, about 6,000 voice files, about 300 MB of media), next to
// the floor measured in the same run: reading every media file once plus one
// cipher pass over the book's size. Also the opening of the same project: the
// project file read, the script loaded, the first pair's outline files read
// and its two pictures decoded. Prints the figures and the peak memory; run by
// hand, in a Release build:
//
//   bench_bookgen [project folder]
//
// Without a folder, bench/make_bench_project.py makes one in a temporary
// folder (python3 needed).
#include "app/projectopener.h"
#include "bookgen/bookcipher.h"
#include "bookgen/bookgenerator.h"
#include "bookgen/keyfile.h"
#include "pageview/outlinefiles.h"
#include "pageview/pagepictures.h"
#include "platform/sinks.h"
#include "script/scriptlist.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <sys/resource.h>

namespace {

class QuietReporter : public GenerationReporter
{
public:
    void Log(const QString &text, int step) override
    {
        if (step == -2 && ++errors <= 5)
            std::fprintf(stderr, "build-log error: %s\n", qPrintable(text));
    }
    void SetStatusText(const QString &) override { }
    void SetJobStatus(const QString &) override { }
    int errors = 0;
};

class Answers : public ProjectOpenQuestions
{
public:
    int AskConversionKind(const QString &) override { return 3; }
    bool AskRenamePictures() override { return false; }
};

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Reads every media file of the project once, in pieces.
qint64 readMedia(const QString &folder)
{
    qint64 total = 0;
    QByteArray piece(1 << 20, '\0');
    for (const char *sub : { "eng", "chn", "data", "image", "video" }) {
        QDirIterator it(folder + QLatin1String(sub), QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            qint64 n;
            while ((n = file.read(piece.data(), piece.size())) > 0)
                total += n;
        }
    }
    return total;
}

// One cipher pass over size bytes, in the pieces the final copy uses.
void cipherPass(const BookSectorKeys &keys, unsigned type, qint64 size)
{
    QByteArray buffer(512 * 1024, '\x5A');
    for (qint64 done = 0; done < size; done += buffer.size())
        EncryptBookSectors(keys, type, buffer.data(), size_t(buffer.size()));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QTemporaryDir made;
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (folder.isEmpty()) {
        folder = made.path() + QStringLiteral("/bench");
        QElapsedTimer making;
        making.start();
        const int rc = QProcess::execute(QStringLiteral("python3"),
            { QStringLiteral(QUORVEL_SOURCE_DIR "/bench/make_bench_project.py"), folder });
        if (rc != 0) {
            std::fprintf(stderr, "make_bench_project.py failed (%d)\n", rc);
            return 1;
        }
        std::printf("made the project in %.1f s\n", making.nsecsElapsed() / 1e9);
    }
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString projectFile = folder + QStringLiteral("bench.zuz");
    const QString keyFile
        = QStringLiteral(QUORVEL_SOURCE_DIR "/tests/data/keys/test-book-keys.ini");
    const unsigned cipherType = 5; // DES, the slowest family

    // Opening: project file, script, the first pair's outlines and pictures.
    {
        Answers answers;
        NullProgressSink none;
        QElapsedTimer timer;
        timer.start();
        const ProjectOpenResult opened
            = ProjectOpener::OpenProject({ projectFile, true }, answers, none);
        const qint64 afterProject = timer.nsecsElapsed();
        CScriptList script;
        script.SetProjectFolder(folder);
        script.LoadScriptFile(opened.scriptPath);
        const qint64 afterScript = timer.nsecsElapsed();
        OutlineFileContent left, right;
        QString error;
        ReadOutlineFile(folder + QStringLiteral("oliFile/p001.oli"), &left, &error);
        ReadOutlineFile(folder + QStringLiteral("oliFile/p002.oli"), &right, &error);
        CPictureLoader loader;
        QImage first, second;
        loader.LoadPair(GetPagePicturePath(folder, 1, true), GetPagePicturePath(folder, 2, true),
            &first, &second);
        const qint64 total = timer.nsecsElapsed();
        std::printf("opening: %.1f ms (project %.1f, script of %d rows %.1f, outlines and "
                    "pictures %dx%d %.1f)%s\n",
            total / 1e6, afterProject / 1e6, script.GetItemCount(),
            (afterScript - afterProject) / 1e6, first.width(), first.height(),
            (total - afterScript) / 1e6, opened.ok && !first.isNull() ? "" : " FAILED");
    }

    BookKeys keys;
    QString error;
    if (!LoadBookKeyFile(keyFile, &keys, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    GenerationResult result;
    double generation = 0, floor = 0;
    qint64 media = 0;
    // The second round counts: both measure with the files in the cache.
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer timer;
        timer.start();
        media = readMedia(folder);
        cipherPass(keys.sectors, cipherType, result.length ? result.length : media);
        floor = timer.nsecsElapsed() / 1e9;

        timer.restart();
        auto snapshot = MakeGenerationSnapshot(projectFile, keyFile, &error);
        if (!snapshot) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        snapshot->pickCipherType = [cipherType] { return int(cipherType); };
        QuietReporter report;
        std::atomic_bool stop { false };
        BookGenerator generator(*snapshot, report, stop);
        result = generator.Run();
        generation = timer.nsecsElapsed() / 1e9;
        if (result.outcome != GenerationResult::Succeeded) {
            std::fprintf(stderr, "generation failed: %s\n", qPrintable(result.error));
            return 1;
        }
        if (round == 1)
            std::printf("build-log error lines: %d\n", report.errors);
    }
    std::printf("media %.0f MB, book %.0f MB\n", media / 1048576.0, result.length / 1048576.0);
    std::printf("generation: %.2f s; floor (read media + cipher pass): %.2f s; ratio %.2f\n",
        generation, floor, generation / floor);
    std::printf("peak memory: %.0f MB\n", peakMegabytes());
    return 0;
}
