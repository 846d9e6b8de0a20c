// Book generation of a synthetic book (300 pages unless told otherwise: 600
// outline files, about 20,000 script rows, about 6,000 voice files, about
// 300 MB of media), next to the floor measured in the same round: what any
// generator must do, reading every media file once, enciphering the book's
// bytes once on every core, writing the book once and syncing it. Several
// rounds; the medians count. Also the opening of the same project: the
// project file read, the script loaded, the first pair's outline files read
// and its two pictures decoded. Prints the figures and the peak memory; run
// by hand, in a Release build:
//
//   bench_bookgen [--pages N] [--rounds R] [project folder]
//
// Without a folder, bench/make_bench_project.py makes one of N pages in a
// temporary folder (python3 needed).
#include "app/projectopener.h"
#include "bookgen/bookcipher.h"
#include "bookgen/bookgenerator.h"
#include "bookgen/keyfile.h"
#include "pageview/outlinefiles.h"
#include "pageview/pagepictures.h"
#include "platform/sinks.h"
#include "script/scriptlist.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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

// The floor's share after the media: the book's bytes enciphered once in
// pieces every core takes a share of, written once and synced.
bool cipherAndWrite(const BookSectorKeys &keys, unsigned type, qint64 size, const QString &path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray buffer(8 * 1024 * 1024, '\x5A');
    for (qint64 done = 0; done < size; done += buffer.size()) {
        const qint64 piece = std::min<qint64>(buffer.size(), size - done);
        EncryptBookSectors(keys, type, buffer.data(), size_t(buffer.size()));
        if (out.write(buffer.constData(), piece) != piece)
            return false;
    }
    const bool synced = out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    QFile::remove(path);
    return synced;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    int pages = 300;
    int rounds = 3;
    QString folder;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == u"--pages" && i + 1 < args.size())
            pages = args.at(++i).toInt();
        else if (args.at(i) == u"--rounds" && i + 1 < args.size())
            rounds = std::max(1, args.at(++i).toInt());
        else
            folder = args.at(i);
    }
    QTemporaryDir made;
    if (folder.isEmpty()) {
        folder = made.path() + QStringLiteral("/bench");
        QElapsedTimer making;
        making.start();
        const int rc = QProcess::execute(QStringLiteral("python3"),
            { QStringLiteral(QUORVEL_SOURCE_DIR "/bench/make_bench_project.py"), folder,
                QString::number(pages) });
        if (rc != 0) {
            std::fprintf(stderr, "make_bench_project.py failed (%d)\n", rc);
            return 1;
        }
        std::printf("made the project of %d pages in %.1f s\n", pages, making.nsecsElapsed() / 1e9);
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
    qint64 media = 0;
    std::vector<double> generations, floors, ratios;
    // A first round warms the file cache and is not counted; then each round
    // measures the floor and the generation one after the other.
    for (int round = 0; round <= rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        media = readMedia(folder);
        if (!cipherAndWrite(keys.sectors, cipherType, result.length ? result.length : media,
                folder + QStringLiteral("floor.tmp"))) {
            std::fprintf(stderr, "the floor's book could not be written\n");
            return 1;
        }
        const double floor = timer.nsecsElapsed() / 1e9;

        timer.restart();
        auto snapshot = MakeGenerationSnapshot(projectFile, keyFile, &error);
        if (!snapshot) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        snapshot->pickCipherType = [cipherType] { return int(cipherType); };
        // A fixed clock and adapter give the same bytes in every round and
        // every build, so a change can show that the book stays the same.
        snapshot->now = QDateTime(QDate(2026, 1, 1), QTime(8, 0));
        snapshot->adapterAddress = QByteArray::fromHex("0011223344AA");
        QuietReporter report;
        std::atomic_bool stop { false };
        BookGenerator generator(*snapshot, report, stop);
        result = generator.Run();
        const double generation = timer.nsecsElapsed() / 1e9;
        if (result.outcome != GenerationResult::Succeeded) {
            std::fprintf(stderr, "generation failed: %s\n", qPrintable(result.error));
            return 1;
        }
        if (round == 0) {
            std::printf("build-log error lines: %d\n", report.errors);
            continue;
        }
        std::printf("round %d: generation %.2f s, floor %.2f s, ratio %.2f\n", round, generation,
            floor, generation / floor);
        generations.push_back(generation);
        floors.push_back(floor);
        ratios.push_back(generation / floor);
    }
    QFile book(result.bookPath);
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (book.open(QIODevice::ReadOnly))
        md5.addData(&book);
    std::printf("%d pages: media %.0f MB, book %.0f MB, md5 %s\n", pages, media / 1048576.0,
        result.length / 1048576.0, md5.result().toHex().constData());
    std::printf("medians: generation %.2f s (%.2f ms per page); floor (read media, encipher "
                "on every core, write and sync): %.2f s; ratio %.2f\n",
        median(generations), median(generations) * 1000 / pages, median(floors), median(ratios));
    std::printf("peak memory: %.0f MB\n", peakMegabytes());
    return 0;
}
