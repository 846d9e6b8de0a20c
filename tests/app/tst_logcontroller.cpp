#include "helper_frame.h"

// failures of writing the build log.

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "base/runlog.h"
#include "helper_frame.h"
#include "platform/codec.h"
#include "platform/programfolder.h"
#include "project/bookinfo.h"

#include <QApplication>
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

private:
    std::unique_ptr<CMainFrame> startFrame();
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

QTEST_MAIN(TestLogController)
#include "tst_logcontroller.moc"
