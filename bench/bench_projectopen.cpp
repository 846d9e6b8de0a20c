// Opening a 300-page project: a plain open, converting an old project with a
// study and a quiz outline file per page, and how soon a cancelled
// conversion returns. Then, in the real frame, a project whose script is
// about 40 MB (460,000 rows): the time until it is opened and the start
// page is asked for, the longest the window went without handling an event
// meanwhile, the same for opening it again over its own rows, the time an
// end takes when it comes 1 s into the opening (the script is being read),
// and, to compare, the script loaded on the window's thread as the script
// reload does. Prints the figures; run by hand in a Release build:
//
//   QT_QPA_PLATFORM=offscreen bench_projectopen
#include "app/projectopener.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/projectcontroller.h"
#include "app/worker.h"
#include "benchhome.h"
#include "platform/sinks.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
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
// A copy of the example project whose script is about 40 MB.
QString makeLargeScriptProject(const QString &folder)
{
    const QString demo = QStringLiteral(QUORVEL_SOURCE_DIR "/examples/demo");
    QDirIterator it(demo, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = folder + file.mid(demo.size());
        QDir().mkpath(QFileInfo(copy).path());
        QFile::copy(file, copy);
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    }
    QByteArray script;
    script.reserve(42 << 20);
    for (int page = 1; script.size() < (40 << 20); ++page) {
        script += "page\t\t\tp" + QByteArray::number(page) + "\t\t\t\t\t\r\n";
        for (int row = 1; row < 40; ++row) {
            const QByteArray n = QByteArray::number(row);
            const QByteArray p = QByteArray::number(page);
            script += n + "\tc0\t<Font WColor=Red>text of row " + n + " on page " + p
                + "</Font>\ten,word\tvoice_" + p + "_" + n + "\t\tpic" + n + ".png\t\t\r\n";
        }
    }
    QFile file(folder + QStringLiteral("/script/demo.script"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(script);
    return folder + QStringLiteral("/demo.zuz");
}

// The longest time the window's thread went without running a timer due
// every millisecond.
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this,
            [this] { m_longest = std::max(m_longest, m_since.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max(m_longest, m_since.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Opens the project in the frame and waits until the start page is asked
// for; prints both times and the longest stall.
void openInFrame(CMainFrame &frame, const QString &project, const char *what)
{
    QElapsedTimer timer;
    qint64 opened = -1;
    qint64 asked = -1;
    const QMetaObject::Connection connection = QObject::connect(
        frame.Projects(), &CProjectController::projectOpened, [&] { opened = timer.elapsed(); });
    frame.m_askStartPage = [&](int &) {
        // What the start-page dialog reads of the script before it shows.
        frame.m_scriptList->GetFirstPageRef();
        frame.m_scriptList->GetLastPageRef();
        asked = timer.elapsed();
        return false;
    };
    StallWatch stalls;
    stalls.start();
    timer.start();
    frame.Projects()->OpenProjectAsync(project);
    while (asked < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("%s: opened %lld ms, start page asked %lld ms, longest stall %lld ms (%d rows)\n",
        what, opened, asked, stalls.stop(), frame.m_scriptList->GetItemCount());
    QObject::disconnect(connection);
}

void largeScript()
{
    QTemporaryDir dir;
    const QString project = makeLargeScriptProject(dir.path());
    const QString script = dir.filePath(QStringLiteral("script/demo.script"));
    std::printf("script of %.1f MB\n", QFileInfo(script).size() / 1048576.0);

    CMainFrame frame;
    frame.OnCreate();
    frame.resize(1024, 700);
    frame.show();
    openInFrame(frame, project, "open, 40 MB script");
    openInFrame(frame, project, "open again over its rows");

    QElapsedTimer timer;
    timer.start();
    frame.LoadScriptFile(script);
    std::printf(
        "the script loaded on the window's thread (script reload): %lld ms\n", timer.elapsed());

    // An end while the script is read: until the end has finished.
    CMainFrame ending;
    ending.OnCreate();
    ending.show();
    ending.m_askStartPage = [](int &) { return false; };
    bool halfway = false;
    QTimer::singleShot(1, &ending, [&] {
        ending.Projects()->OpenProjectAsync(project);
        QTimer::singleShot(1000, &ending, [&] { halfway = true; });
    });
    while (!halfway)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const bool reading = ending.Worker()->IsRunning();
    timer.start();
    ending.EndProgram(CMainFrame::EndQuestions::None);
    std::printf("an end 1 s into the opening (%s): %lld ms until it finished\n",
        reading ? "still reading" : "already opened", timer.elapsed());
}

} // namespace

int main(int argc, char **argv)
{
    BenchHome home;
    QApplication app(argc, argv);
    home.Use();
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

    largeScript();
    return 0;
}
