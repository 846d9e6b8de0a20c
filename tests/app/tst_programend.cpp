// The end that comes from outside the window, in a frame of the test's own:
// the end of a program that can no longer go back to its event loop (its
// display is gone), and a signal's end that meets a box that will not go.

#include "helper_boxup.h"
#include "helper_framefixture.h"
#include "helper_parts.h"

#include "app/appstate.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/programend.h"
#include "app/worker.h"
#include "base/runlog.h"
#include "pageview/outlinelist.h"
#include "platform/programfolder.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString monthlyLog()
{
    QFile log(MonthlyLogPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// A box of some other code than the frame's, shown by its own caller.
void showBoxSoon(const QString &text)
{
    QTimer::singleShot(0, [text] {
        CHtmlMessageBox box;
        box.ShowMessage(text, MB_YESNO | MB_ICONQUESTION, nullptr, QStringLiteral("温馨提示"));
    });
}

// A box that will not close until it is let go: every answer is refused.
class RefusingBox : public QDialog
{
public:
    explicit RefusingBox(const QString &text)
    {
        auto *label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("text"));
        (new QVBoxLayout(this))->addWidget(label);
        setWindowTitle(QStringLiteral("提示"));
    }
    void done(int result) override
    {
        if (letGo)
            QDialog::done(result);
    }
    bool letGo = false;
};

// Keeps a quit sent to the program from ending the test's own loops: made
// before the program's end, it sees the quit after the end has.
struct QuitEater : QObject
{
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return watched == qApp && event->type() == QEvent::Quit;
    }
};

// Calls then once the event loop has turned a number of times from now:
// each turn posts the next, so every turn is one pass of the loop.
class LoopTurns : public QObject
{
public:
    LoopTurns(int turns, std::function<void()> then)
        : m_left(turns)
        , m_then(std::move(then))
    {
        next();
    }

private:
    void next()
    {
        if (m_left-- == 0) {
            m_then();
            return;
        }
        QMetaObject::invokeMethod(
            this, [this] { next(); }, Qt::QueuedConnection);
    }
    int m_left;
    std::function<void()> m_then;
};

} // namespace

class TestProgramEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void endWhereItStandsWritesEachBoxOnce_data();
    void endWhereItStandsWritesEachBoxOnce();
    void signalEndWaitsForABoxThatWillNotGo();
    void endsOwnBoxIsAnsweredFromOutside_data();
    void endsOwnBoxIsAnsweredFromOutside();
    void endsOwnBoxOnItsWayIsWrittenDownWhenTheDisplayGoes();

private:
    // The example project open with its first pair shown and an edit of it
    // kept only in its recovery copy.
    bool unsavedEdit();

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
};

void TestProgramEnd::initTestCase()
{
    // The test sends SIGTERM to itself as another process would.
    std::signal(SIGTERM, SIG_DFL);
}

void TestProgramEnd::init()
{
    if (!RowOfThisPart())
        QSKIP("run by another part of this test program");
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
}

void TestProgramEnd::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

bool TestProgramEnd::unsavedEdit()
{
    const QString folder = m_fixture.copyDemo();
    QString error;
    if (folder.isEmpty() || !m_fixture.takeDemoAsProject(folder, &error) || !m_frame->GoToPage(1, 2)
        || !m_frame->m_outlineList->DeleteItem(1))
        return false;
    g_modified = true;
    return m_frame->AutoSaveOutlines(true);
}

void TestProgramEnd::endWhereItStandsWritesEachBoxOnce_data()
{
    QTest::addColumn<QString>("up"); // the box on the screen
    QTest::addColumn<bool>("edited"); // unsaved outline edits
    QTest::addColumn<bool>("running"); // a job runs
    QTest::addColumn<QStringList>("written"); // each written down once
    const QString outlines = QStringLiteral("勾勒信息有更改，是否保存?");
    const QString other = QStringLiteral("要查看书本日志吗?");
    const QString job = QStringLiteral("还在进行中，要停止它并退出吗?");
    QTest::newRow("the close's outline question")
        << outlines << true << false
        << QStringList { QStringLiteral("已显示的提示按“取消”处理:提示：") + outlines };
    QTest::newRow("another box, outlines unsaved")
        << other << true << false
        << QStringList { QStringLiteral("已显示的提示按“否”处理:温馨提示：") + other,
               QStringLiteral("未显示的提示按“取消”处理:提示：") + outlines };
    QTest::newRow("another box") << other << false << false
                                 << QStringList {
                                        QStringLiteral("已显示的提示按“否”处理:温馨提示：") + other
                                    };
    QTest::newRow("the close's job question, outlines unsaved")
        << job << true << true
        << QStringList { QStringLiteral("已显示的提示按“是”处理:提示：“等待”") + job,
               QStringLiteral("未显示的提示按“取消”处理:提示：") + outlines };
}

// The display is gone while a box is up: the end answers it and every
// other box as nobody's answer goes, writes each down once, asks the
// outline question only when it was not up, and ends the program. The
// close's question whether to stop the job is written down as what the end
// does: it stops the job.
void TestProgramEnd::endWhereItStandsWritesEachBoxOnce()
{
    QFETCH(QString, up);
    QFETCH(bool, edited);
    QFETCH(bool, running);
    QFETCH(QStringList, written);
    if (edited)
        QVERIFY(unsavedEdit());
    const auto going = std::make_shared<std::atomic_bool>(true);
    if (running)
        QVERIFY(m_frame->Worker()->Start(QStringLiteral("等待"), [going](WorkerContext &context) {
            while (*going && !context.isCancelled())
                QThread::msleep(1);
        }));
    CProgramEnd end(*m_frame);
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    // Boxes left on the screen would hold their callers, and the test,
    // for good: they are written down and closed here.
    QStringList leftUp;
    WhenBoxUp look(up, [&end, &leftUp] {
        end.EndWhereItStands();
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            auto *box = qobject_cast<QDialog *>(window);
            if (!box || !box->isVisible() || box->testAttribute(Qt::WA_DontShowOnScreen))
                continue;
            if (const auto *text = box->findChild<QLabel *>(QStringLiteral("text")))
                leftUp << text->text();
            box->reject();
        }
    });
    if (up.contains(u"要查看"))
        showBoxSoon(up);
    else
        QTimer::singleShot(
            0, m_frame, [this] { m_frame->EndAndClose(CMainFrame::EndQuestions::Ask); });
    QTRY_VERIFY(look.happened);
    QCOMPARE(leftUp, QStringList());
    QCOMPARE(ended.size(), 1);
    QVERIFY(!m_frame->Worker()->IsRunning());
    // The callers of the boxes find the end done (here, where the event loop
    // still runs).
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(ended.size(), 1);
    *going = false;
    const QString log = monthlyLog();
    QCOMPARE(log.count(QStringLiteral("程序结束时无人应答")), written.size());
    for (const QString &line : written)
        QVERIFY2(log.contains(line), qPrintable(log));
}

// SIGTERM while a box is up that refuses every answer: the end answers it
// once and waits for it to go, without looking again and again meanwhile;
// once it goes, the end follows.
void TestProgramEnd::signalEndWaitsForABoxThatWillNotGo()
{
    CProgramEnd end(*m_frame);
    if (!end.WatchesSignals())
        QSKIP("the signals could not be taken over");
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    const QString text = QStringLiteral("这个提示不肯关闭");
    const auto written = [&text] { return monthlyLog().count(text); };
    // What the box's own loop saw, many turns after the end answered it.
    int writtenMeanwhile = -1;
    bool stayed = false;
    bool endedMeanwhile = true;
    std::unique_ptr<QTimer> answered;
    std::unique_ptr<LoopTurns> turns;
    QPointer<RefusingBox> box;
    const auto letGo = [&] {
        writtenMeanwhile = written();
        stayed = box && box->isVisible();
        endedMeanwhile = !ended.isEmpty();
        if (box) {
            box->letGo = true;
            box->reject();
        }
    };
    // Everything below runs inside the box's loop, which the test's waits
    // sit under until the box goes.
    WhenBoxUp look(text, [&] {
        ::kill(::getpid(), SIGTERM);
        answered = std::make_unique<QTimer>();
        connect(answered.get(), &QTimer::timeout, this, [&] {
            if (written() == 0)
                return;
            answered->stop();
            turns = std::make_unique<LoopTurns>(200, letGo);
        });
        answered->start(10);
    });
    QTimer::singleShot(0, m_frame, [&box, &text, this] {
        RefusingBox refusing(text);
        refusing.setParent(m_frame, Qt::Dialog);
        refusing.setModal(true);
        box = &refusing;
        refusing.exec();
    });
    QTRY_VERIFY(writtenMeanwhile >= 0);
    QVERIFY(stayed);
    QVERIFY(!endedMeanwhile);
    QCOMPARE(writtenMeanwhile, 1);
    // Once it has gone, the end follows.
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(written(), 1);
}

void TestProgramEnd::endsOwnBoxIsAnsweredFromOutside_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM");
    QTest::newRow("a quit (the session's end)") << QStringLiteral("quit");
    QTest::newRow("the display lost") << QStringLiteral("display");
}

// The author closes the window and the end itself shows a box: the settings
// file is read-only. An end from outside that comes now answers that box as
// every other, and the end finishes; what the box said is in the monthly
// log once.
void TestProgramEnd::endsOwnBoxIsAnsweredFromOutside()
{
    QFETCH(QString, way);
    const QByteArray ini = QFile::encodeName(GetProgramIniPath());
    {
        QFile file(GetProgramIniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    }
    QCOMPARE(::chmod(ini.constData(), 0444), 0);
    QuitEater keepTestRunning;
    qApp->installEventFilter(&keepTestRunning);
    CProgramEnd end(*m_frame);
    if (way == u"SIGTERM" && !end.WatchesSignals())
        QSKIP("the signals could not be taken over");
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    bool wentAway = false;
    WhenBoxUp look(QStringLiteral("是只读文件"), [&] {
        const QPointer<QDialog> box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (way == u"SIGTERM") {
            ::kill(::getpid(), SIGTERM);
        } else if (way == u"quit") {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
        } else {
            end.EndWhereItStands();
        }
        wentAway = QTest::qWaitFor([&box] { return !box || !box->isVisible(); }, 15000);
        // A box left up would hold the test for good.
        if (box && box->isVisible())
            box->reject();
    });
    QTimer::singleShot(0, m_frame, [this] { m_frame->EndAndClose(CMainFrame::EndQuestions::Ask); });
    QTRY_VERIFY(look.happened);
    QVERIFY(wentAway);
    QTRY_COMPARE(ended.size(), 1);
    QTRY_VERIFY(!m_frame->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(m_frame->Stage(), CMainFrame::EndStage::Ended);
    QCOMPARE(ended.size(), 1);
    // The box said what the log has already: the failure is there once,
    // and the box is not written down again.
    const QString log = monthlyLog();
    QCOMPARE(log.count(QStringLiteral("是只读文件")), 1);
    QCOMPARE(log.count(QStringLiteral("程序结束时无人应答")), 0);
}

// The author closes the window, the settings file is read-only, and the
// display goes while the end's box saying so is on its way to the screen:
// made, not up yet. The end, which never goes back to that box's caller,
// answers it there and then; what it says is in the monthly log once.
void TestProgramEnd::endsOwnBoxOnItsWayIsWrittenDownWhenTheDisplayGoes()
{
    const QByteArray ini = QFile::encodeName(GetProgramIniPath());
    {
        QFile file(GetProgramIniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    }
    QCOMPARE(::chmod(ini.constData(), 0444), 0);
    CProgramEnd end(*m_frame);
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    const auto writtenDown = [] {
        QStringList lines;
        for (const QString &line : monthlyLog().split(u'\n')) {
            if (line.contains(QStringLiteral("程序结束时无人应答")))
                lines << line;
        }
        return lines;
    };
    // The box is polished once it has been made and before it shows: the
    // display goes then.
    struct OnItsWay : QObject
    {
        std::function<void()> then;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *box = qobject_cast<QDialog *>(watched);
            const auto *text = box ? box->findChild<QLabel *>(QStringLiteral("text")) : nullptr;
            if (event->type() == QEvent::Polish && text && text->text().contains(u"是只读文件")
                && !box->isVisible() && then) {
                std::exchange(then, nullptr)();
            }
            return false;
        }
    } onItsWay;
    QStringList atTheEnd;
    onItsWay.then = [&] {
        end.EndWhereItStands();
        atTheEnd = writtenDown();
    };
    qApp->installEventFilter(&onItsWay);
    QTimer::singleShot(0, m_frame, [this] { m_frame->EndAndClose(CMainFrame::EndQuestions::Ask); });
    QTRY_COMPARE(ended.size(), 1);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    qApp->removeEventFilter(&onItsWay);
    QCOMPARE(atTheEnd, QStringList());
    QCOMPARE(writtenDown(), atTheEnd);
    QCOMPARE(monthlyLog().count(QStringLiteral("是只读文件")), 1);
}

QTEST_MAIN(TestProgramEnd)
#include "tst_programend.moc"
