// Book generation of a synthetic book (300 pages unless told otherwise: 600
// outline files, about 20,000 script rows, about 6,000 voice files, about
// 300 MB of media), next to the floor measured in the same round: what any
// generator must do, reading every media file once, enciphering the book's
// bytes once on every core, writing the book once and syncing it. Several
// rounds, the floor and the generation one after the other in each, so that
// a busy machine weighs on both alike: the ratio of the two is the figure to
// compare, the medians count. Also the opening of the same project: the
// project file read, the script loaded, the first pair's outline files read
// and its two pictures decoded. Prints the figures (wall, user and system
// time of both) and the peak memory; run by hand, in a Release build:
//
//   bench_bookgen [--pages N] [--rounds R] [--cipher T] [--generation-only]
//                 [project folder or file]
//
// Without a folder, bench/make_bench_project.py makes one of N pages in a
// temporary folder (python3 needed). A project file of another name (an
// example project) is generated as it is; with the fixed clock and adapter
// the book's md5 then shows whether a change kept its bytes.
// --generation-only leaves the floor out, for profiling the generation.
#include "benchhome.h"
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
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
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

// Wall, user and system seconds of one stretch of work, all threads counted,
// and the seconds of processor the calling thread took: the part no other
// core could take over, which a busy machine stretches least.
struct Times
{
    double wall = 0, user = 0, system = 0, serial = 0;
};

class Stopwatch
{
public:
    Stopwatch() { restart(); }
    void restart()
    {
        m_wall.start();
        getrusage(RUSAGE_SELF, &m_usage);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &m_thread);
    }
    Times elapsed() const
    {
        rusage now {};
        getrusage(RUSAGE_SELF, &now);
        timespec thread {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
        return { m_wall.nsecsElapsed() / 1e9, seconds(now.ru_utime) - seconds(m_usage.ru_utime),
            seconds(now.ru_stime) - seconds(m_usage.ru_stime),
            double(thread.tv_sec - m_thread.tv_sec) + (thread.tv_nsec - m_thread.tv_nsec) / 1e9 };
    }

private:
    static double seconds(const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; }
    QElapsedTimer m_wall;
    rusage m_usage {};
    timespec m_thread {};
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchHome home;
    QGuiApplication app(argc, argv);
    home.Use();

    int pages = 300;
    int rounds = 3;
    unsigned cipherType = 5; // DES, the slowest family
    bool generationOnly = false;
    QString folder;
    QString projectFile;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == u"--pages" && i + 1 < args.size())
            pages = args.at(++i).toInt();
        else if (args.at(i) == u"--rounds" && i + 1 < args.size())
            rounds = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == u"--cipher" && i + 1 < args.size())
            cipherType = args.at(++i).toUInt();
        else if (args.at(i) == u"--generation-only")
            generationOnly = true;
        else
            folder = args.at(i);
    }
    if (QFileInfo(folder).isFile()) {
        projectFile = QFileInfo(folder).absoluteFilePath();
        folder = QFileInfo(folder).absolutePath();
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
    if (projectFile.isEmpty())
        projectFile = folder + QStringLiteral("bench.zuz");
    const QString keyFile
        = QStringLiteral(QUORVEL_SOURCE_DIR "/tests/data/keys/test-book-keys.ini");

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
    std::vector<double> generationUser, generationSystem, floorUser, floorSystem;
    std::vector<double> generationSerial, floorSerial;
    // A first round warms the file cache and is not counted; then each round
    // measures the floor and the generation one after the other.
    for (int round = 0; round <= rounds; ++round) {
        Stopwatch timer;
        media = generationOnly ? 0 : readMedia(folder);
        if (!generationOnly
            && !cipherAndWrite(keys.sectors, cipherType, result.length ? result.length : media,
                folder + QStringLiteral("floor.tmp"))) {
            std::fprintf(stderr, "the floor's book could not be written\n");
            return 1;
        }
        const Times floor = timer.elapsed();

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
        const Times generation = timer.elapsed();
        if (result.outcome != GenerationResult::Succeeded) {
            std::fprintf(stderr, "generation failed: %s\n", qPrintable(result.error));
            return 1;
        }
        if (round == 0) {
            std::printf("build-log error lines: %d\n", report.errors);
            continue;
        }
        std::printf("round %d: generation %.2f s (user %.2f, system %.2f, serial %.2f), floor "
                    "%.2f s (user %.2f, system %.2f, serial %.2f), ratio %.2f\n",
            round, generation.wall, generation.user, generation.system, generation.serial,
            floor.wall, floor.user, floor.system, floor.serial, generation.wall / floor.wall);
        generations.push_back(generation.wall);
        generationUser.push_back(generation.user);
        generationSystem.push_back(generation.system);
        generationSerial.push_back(generation.serial);
        floorSerial.push_back(floor.serial);
        floors.push_back(floor.wall);
        floorUser.push_back(floor.user);
        floorSystem.push_back(floor.system);
        ratios.push_back(generation.wall / floor.wall);
    }
    QFile book(result.bookPath);
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (book.open(QIODevice::ReadOnly))
        md5.addData(&book);
    std::printf("%d pages: media %.0f MB, book %.0f MB, md5 %s\n", pages, media / 1048576.0,
        result.length / 1048576.0, md5.result().toHex().constData());
    std::printf("medians: generation %.2f s (%.2f ms per page; user %.2f, system %.2f, serial "
                "%.2f); floor (read media, encipher on every core, write and sync): %.2f s (user "
                "%.2f, system %.2f, serial %.2f); ratio %.2f\n",
        median(generations), median(generations) * 1000 / pages, median(generationUser),
        median(generationSystem), median(generationSerial), median(floors), median(floorUser),
        median(floorSystem), median(floorSerial), median(ratios));
    std::printf("peak memory: %.0f MB\n", peakMegabytes());
    return 0;
}
