// The script checks on a real main frame over a copy of the example project:
// the commands need a project, each report lands in the information pane
// with its tab in front, an empty finding shows its box, the keys of the
// bindings reach the checks, and the script dialog of the tools menu frees
// itself when closed.

#include "helper_framefixture.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/checktoolscontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/projectcontroller.h"
#include "app/worker.h"
#include "pageview/outlinerecord.h"
#include "script/scriptlist.h"
#include "script/widgets/scriptdialog.h"
#include "ui/widgets/htmlstatic.h"
#include "ui/widgets/progresswnd.h"

#include <QAction>
#include <QDockWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kCompare = 32889;
constexpr int kMissing = 32899;
constexpr int kUnused = 32900;

// Whether the pane's tab is the one shown in its group.
bool isFrontTab(CMainFrame &frame, int controlId)
{
    QDockWidget *dock = frame.PaneDock(controlId);
    if (frame.tabifiedDockWidgets(dock).isEmpty())
        return dock->isVisible();
    for (QTabBar *bar : frame.findChildren<QTabBar *>()) {
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == dock->windowTitle())
                return bar->currentIndex() == i;
        }
    }
    return false;
}

bool putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestCheckTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void checksNeedAProject();
    void reportsInTheInformationPane_data();
    void reportsInTheInformationPane();
    void nothingFoundShowsABox();
    void keysReachTheChecks();
    void noSecondCheckWhileOneWalks();
    void parseScriptDialogFreesItself();

private:
    void openDemo();

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    CCheckToolsController *m_checks = nullptr;
    QString m_folder;
    BoxAnswerer m_boxes;
};

void TestCheckTools::init()
{
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
    m_checks = m_frame->findChild<CCheckToolsController *>(QStringLiteral("checkTools"));
    QVERIFY(m_checks);
    m_boxes.texts.clear();
}

void TestCheckTools::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

// The example project with one page's outlines short of its section, a voice
// file no row names (though a row's id begins with its name) and a voice
// file taken away.
void TestCheckTools::openDemo()
{
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    QFile outlines(m_folder + "oliFile/p002.oli");
    QVERIFY(outlines.open(QIODevice::ReadWrite) && outlines.size() == 2 * OutlineRecord::Size);
    QVERIFY(outlines.resize(OutlineRecord::Size));
    outlines.close();
    QVERIFY(putFile(m_folder + "eng/hell.mp3", "x"));
    QVERIFY(QFile::remove(m_folder + "eng/cat.mp3"));
    QVERIFY(m_frame->Projects()->OpenProject(m_folder + "demo.zuz", true));
    QVERIFY(g_projectOpen);
    QVERIFY(m_frame->m_scriptList->GetItemCount() > 0);
    m_boxes.texts.clear();
}

void TestCheckTools::checksNeedAProject()
{
    m_frame->UpdateCommandStates();
    for (int id : { kCompare, kMissing, kUnused }) {
        QVERIFY(m_frame->Action(id));
        QVERIFY2(!m_frame->Action(id)->isEnabled(), qPrintable(QString::number(id)));
        // Refused while greyed, and not reported as sent.
        QVERIFY(!m_frame->SendCommand(id));
    }
    QTest::qWait(50);
    QCOMPARE(m_frame->m_pInfoLabel->GetHtmlText(), QStringLiteral("显示信息"));
    QVERIFY(m_boxes.texts.isEmpty());

    openDemo();
    m_frame->UpdateCommandStates();
    for (int id : { kCompare, kMissing, kUnused })
        QVERIFY(m_frame->Action(id)->isEnabled());
}

void TestCheckTools::reportsInTheInformationPane_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("report");

    QTest::newRow("compare") << kCompare
                             << QStringLiteral("<h2>学习模式:</h2><br><br>页2-2实际勾勒数:<font "
                                               "color=red>1</font>与应勾勒数:<font "
                                               "color=red>2</font>不等");
    QTest::newRow("missing") << kMissing
                             << QStringLiteral("<br>语音id:<font color=red>cat</font>"
                                               "对应的语音不存在;<br><br>不存在语音数目=1,"
                                               "相应ID数=15;");
    QTest::newRow("unused") << kUnused
                            << QStringLiteral("<br>语音<a folder='%1eng/hell.mp3'>ID(eng)hell</a>"
                                              "不存在于脚本中<br>");
}

void TestCheckTools::reportsInTheInformationPane()
{
    QFETCH(int, command);
    QFETCH(QString, report);
    openDemo();
    if (report.contains(u"%1"))
        report = report.arg(m_folder);

    // Another tab of the information pane's group in front first.
    QDockWidget *info = m_frame->PaneDock(Pane::InfoLabel);
    const QList<QDockWidget *> group = m_frame->tabifiedDockWidgets(info);
    if (!group.isEmpty()) {
        group.first()->raise();
        QVERIFY(!isFrontTab(*m_frame, Pane::InfoLabel));
    }

    QVERIFY(m_frame->SendCommand(command));
    QCOMPARE(m_frame->m_pInfoLabel->GetHtmlText(), report);
    QVERIFY(m_boxes.texts.isEmpty());
    QVERIFY(isFrontTab(*m_frame, Pane::InfoLabel));
    // The progress window is gone and the checks can run again.
    QVERIFY(m_frame->findChildren<CProgressWnd *>().isEmpty());
    QVERIFY(m_checks->CanCheck());
}

void TestCheckTools::nothingFoundShowsABox()
{
    openDemo();
    QVERIFY(QFile::remove(m_folder + "eng/hell.mp3"));
    m_frame->m_pInfoLabel->SetHtmlText(QStringLiteral("before"));
    QVERIFY(m_frame->SendCommand(kUnused));
    QTRY_COMPARE(m_boxes.texts, QStringList { QStringLiteral("所有语音ID都存在于脚本中") });
    QCOMPARE(m_frame->m_pInfoLabel->GetHtmlText(), QStringLiteral("before"));
}

void TestCheckTools::keysReachTheChecks()
{
    openDemo();
    m_frame->DispatchKey(Qt::Key_F1, Qt::ControlModifier);
    QVERIFY(m_frame->m_pInfoLabel->GetHtmlText().contains(u"cat"));
    m_frame->DispatchKey(Qt::Key_F2, Qt::ControlModifier);
    QVERIFY(m_frame->m_pInfoLabel->GetHtmlText().contains(u"ID(eng)hell"));
}

void TestCheckTools::noSecondCheckWhileOneWalks()
{
    openDemo();
    // Runs while the first walk lets events through.
    bool tried = false;
    bool couldCheck = true;
    // Bound to this call, not to the frame the next test gets.
    QObject call;
    QTimer::singleShot(0, &call, [&] {
        tried = true;
        couldCheck = m_checks->CanCheck() || m_frame->Action(kUnused)->isEnabled();
        m_frame->SendCommand(kUnused);
    });
    QVERIFY(m_frame->SendCommand(kMissing));
    QVERIFY(tried);
    QVERIFY(!couldCheck);
    QVERIFY(m_frame->m_pInfoLabel->GetHtmlText().contains(u"cat"));
    QVERIFY(m_boxes.texts.isEmpty());
    QVERIFY(m_frame->Action(kUnused)->isEnabled());
}

void TestCheckTools::parseScriptDialogFreesItself()
{
    openDemo();
    QVERIFY(m_frame->SendCommand(Cmd::ParseScript));
    QVERIFY(m_frame->SendCommand(Cmd::ParseScript));
    const QList<CScriptDlg *> dialogs = m_frame->ScriptDialogs();
    QCOMPARE(dialogs.size(), 2);
    QPointer<CScriptDlg> first = dialogs.first();
    QVERIFY(first->isVisible());
    QTRY_VERIFY(!first->IsBusy());
    first->close();
    QTRY_VERIFY2(first.isNull(), qPrintable(m_boxes.texts.join(u'|')));
    QCOMPARE(m_frame->ScriptDialogs().size(), 1);
}

QTEST_MAIN(TestCheckTools)
#include "tst_checktools.moc"
