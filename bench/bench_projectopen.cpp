// Opening a 300-page project: a plain open, converting an old project with a
// study and a quiz outline file per page, and how soon a cancelled
// conversion returns. Prints the figures; run by hand.
#include "app/projectopener.h"
#include "platform/sinks.h"
#include "project/projectfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <cstdio>

namespace {
constexpr int kPages = 300;
constexpr int kOutlinesPerPage = 40;

class Answers : public ProjectOpenQuestions
{
public:
    int AskConversionKind(const QString &) override { return 3; }
    bool AskRenamePictures() override { return false; }
};

class CancelAfter : public NullProgressSink
{
public:
    explicit CancelAfter(int steps)
        : remaining(steps)
    { }
    void step() override
    {
        if (--remaining == 0) {
            cancelled = true;
            timer.start();
        }
    }
    int remaining;
    QElapsedTimer timer;
};

QString makeOldProject(const QString &folder)
{
    for (const char *sub : { "myrect", "myrect_test" }) {
        QDir().mkpath(folder + u'/' + QLatin1String(sub));
        for (int page = 1; page <= kPages; ++page) {
            QByteArray records(kOutlinesPerPage * 32, '\0');
            for (int i = 0; i < kOutlinesPerPage; ++i)
                qToLittleEndian<qint32>(i + 1, records.data() + 32 * i);
            QFile file(folder + u'/' + QLatin1String(sub) + QString::asprintf("/p%03d.rct", page));
            file.open(QIODevice::WriteOnly);
            file.write(records);
        }
    }
    // The old record is only needed to be readable: an empty one will do.
    const QString path = folder + QStringLiteral("/Old.myprj");
    QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/tests/data/projects/old/Old.myprj"), path);
    return path;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Answers answers;

    QTemporaryDir plainDir;
    const QString plain = plainDir.filePath(QStringLiteral("Book.zuz"));
    QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/tests/data/projects/windows.zuz"), plain);
    QElapsedTimer timer;
    NullProgressSink none;
    timer.start();
    for (int i = 0; i < 100; ++i)
        ProjectOpener::OpenProject({ plain, true }, answers, none);
    std::printf("open a project file: %.2f ms\n", timer.nsecsElapsed() / 1e6 / 100);

    QTemporaryDir oldDir;
    const QString old = makeOldProject(oldDir.path());
    timer.start();
    const ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, none);
    std::printf("convert %d pages (%d outline files): %.1f ms, %s\n", kPages, 2 * kPages,
        timer.nsecsElapsed() / 1e6, result.ok ? "ok" : qPrintable(result.error));

    QTemporaryDir cancelDir;
    CancelAfter cancel(10);
    const ProjectOpenResult cancelled
        = ProjectOpener::OpenProject({ makeOldProject(cancelDir.path()), true }, answers, cancel);
    std::printf("cancel to return: %.3f ms (%s)\n", cancel.timer.nsecsElapsed() / 1e6,
        cancelled.cancelled ? "cancelled" : "not cancelled");
    return 0;
}
