// The log commands on a real main frame: the book's build log shown by the
// desktop or in the program's own log view, and what the author is told when
// a build log cannot be written.

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/logcontroller.h"
#include "app/widgets/mainframe.h"
#include "base/runlog.h"
#include "helper_frame.h"
#include "platform/codec.h"
#include "platform/programfolder.h"
#include "project/bookinfo.h"
#include "ui/widgets/webbrowserview.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// Takes the files the program hands to the desktop.
class OpenedFiles : public QObject
{
    Q_OBJECT
public:
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

void setTitle(const QString &title)
{
    cp936::encodeField(title, g_bookInfo.szTitle, sizeof g_bookInfo.szTitle);
}

} // namespace

class TestLogController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void viewBookLog();
    void viewBookLogWithoutLauncher();
    void buildLogFailureToldOncePerKindAndProject();
    void buildLogFailureFromTheWorkerDoesNotWait();

private:
    std::unique_ptr<CMainFrame> startFrame();
    // A project with its log folder, or with a file in its place, where no
    // build log can be written.
    QString newProject(bool withLogFolder);
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<QTemporaryDir> m_projects;
    int m_projectCount = 0;
};

void TestLogController::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    m_projects = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && m_profile->isValid() && m_projects->isValid());
    useFreshProgramFolder(m_home->path(), m_profile->path());
}

void TestLogController::cleanup()
{
    ResetApplicationState();
}

std::unique_ptr<CMainFrame> TestLogController::startFrame()
{
    return startShownFrame();
}

QString TestLogController::newProject(bool withLogFolder)
{
    const QString folder = m_projects->path() + QStringLiteral("/书%1/").arg(++m_projectCount);
    QDir().mkpath(folder + (withLogFolder ? QStringLiteral("log") : QString()));
    if (!withLogFolder) {
        QFile blocker(folder + QStringLiteral("log"));
        if (!blocker.open(QIODevice::WriteOnly))
            return QString();
    }
    return folder;
}

void TestLogController::viewBookLog()
{
    auto frame = startFrame();
    QVERIFY(frame);
    g_projectOpen = true;
    g_projectFolder = newProject(true);
    setTitle(QStringLiteral("英语三年级"));
    QCOMPARE(WriteMonthlyLog(QStringLiteral("本月有日志")), 1); // the month's log is there
    frame->UpdateCommandStates();

    OpenedFiles opened;
    {
        BoxAnswerer boxes;
        frame->SendCommand(Cmd::ViewBookLog);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(QStringLiteral("没有当日书本日志文件")),
            qPrintable(boxes.texts.first()));
        QVERIFY(opened.urls.isEmpty());
    }

    WriteBuildLogLine(g_projectFolder, g_bookInfo.title(), QStringLiteral("开始生成"), 0);
    const QString log = BuildLogPath(g_projectFolder, g_bookInfo.title());
    QVERIFY(QFile::exists(log));
    BoxAnswerer boxes;
    frame->SendCommand(Cmd::ViewBookLog);
    QCOMPARE(opened.urls, QList<QUrl> { QUrl::fromLocalFile(log) });
    QTest::qWait(50);
    QVERIFY(boxes.texts.isEmpty());
    frame->close();
}

void TestLogController::viewBookLogWithoutLauncher()
{
    auto frame = startFrame();
    QVERIFY(frame);
    g_projectOpen = true;
    g_projectFolder = newProject(true);
    setTitle(QStringLiteral("英语三年级"));
    frame->UpdateCommandStates();
    WriteBuildLogLine(g_projectFolder, g_bookInfo.title(), QStringLiteral("开始生成"), 0);
    // No program takes the file (the offscreen desktop has none): the
    // program's own log view shows it.
    if (QDesktopServices::openUrl(QUrl(QStringLiteral("file:///nonexistent-probe"))))
        QSKIP("this desktop opens files");
    BoxAnswerer boxes;
    frame->SendCommand(Cmd::ViewBookLog);
    QVERIFY(frame->m_pWebView->toPlainText().contains(QStringLiteral("开始生成")));
    QVERIFY(frame->m_pWebView->isVisible());
    QTest::qWait(50);
    QVERIFY(boxes.texts.isEmpty());
    frame->close();
}

void TestLogController::buildLogFailureToldOncePerKindAndProject()
{
    auto frame = startFrame();
    QVERIFY(frame);
    BoxAnswerer boxes;
    CLogController *logs = frame->Logs();
    QString title = QStringLiteral("英语三年级");
    QString project;
    const auto write = [&](const QString &message, int step) {
        logs->ReportBuildLogFailure(WriteBuildLogLine(project, title, message, step), project);
    };

    // No log folder to be had: every line fails alike, told once.
    project = newProject(false);
    for (int step = 0; step < 4; ++step)
        write(QStringLiteral("第%1行").arg(step), step);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().contains(QStringLiteral("无法写入")));
    QVERIFY(boxes.texts.first().contains(BuildLogPath(project, title)));
    QVERIFY(frame->StatusText(Indicator::Message).contains(QStringLiteral("书本日志")));
    const QString monthLog = QString::fromUtf8([] {
        QFile f(MonthlyLogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    QCOMPARE(monthLog.count(QStringLiteral("书本日志")), 1);

    // Another kind of failure in the same project: told once more.
    title = QStringLiteral("英语/三年级");
    write(QStringLiteral("a"), 1);
    write(QStringLiteral("b"), 2);
    QTRY_COMPARE(boxes.texts.size(), 2);
    QVERIFY(boxes.texts.last().contains(QStringLiteral("路径分隔符")));

    // A filtered line is no failure; a line that is written tells nothing.
    title = QStringLiteral("英语三年级");
    write(QStringLiteral("p999_999_1"), 3);
    project = newProject(true);
    write(QStringLiteral("写得进去"), 0);
    QVERIFY(QFile::exists(BuildLogPath(project, title)));

    // The first failure again, in another project: told again.
    project = newProject(false);
    write(QStringLiteral("c"), 1);
    write(QStringLiteral("d"), 2);
    QTRY_COMPARE(boxes.texts.size(), 3);
    QTest::qWait(100);
    QCOMPARE(boxes.texts.size(), 3);
    frame->close();
}

void TestLogController::buildLogFailureFromTheWorkerDoesNotWait()
{
    auto frame = startFrame();
    QVERIFY(frame);
    const QString project = newProject(false);
    CLogController *logs = frame->Logs();
    std::unique_ptr<QThread> worker(QThread::create([logs, project] {
        for (int step = 1; step <= 3; ++step) {
            logs->ReportBuildLogFailure(
                WriteBuildLogLine(project, QStringLiteral("书"), QStringLiteral("行"), step),
                project);
        }
    }));
    worker->start();
    // Nobody answers a box yet: the worker must finish all the same. Should
    // it not, it is answered and waited for before the test ends, as it
    // reaches the frame.
    const bool finishedUnanswered = worker->wait(10000);
    BoxAnswerer boxes;
    while (!worker->wait(QDeadlineTimer(10)))
        QCoreApplication::processEvents();
    QVERIFY(finishedUnanswered);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QTRY_VERIFY(frame->StatusText(Indicator::Message).contains(QStringLiteral("书本日志")));
    frame->close();
}

QTEST_MAIN(TestLogController)
#include "tst_logcontroller.moc"
