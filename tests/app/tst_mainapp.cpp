// The program as it starts: Qt's own texts in Chinese, and the frame's menus
// and status bar with the texts and sizes of the Windows program.

#include "helper_frame.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/mainapp.h"
#include "app/widgets/mainframe.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

class TestMainApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void qtDialogsSpeakChinese();
    void fileMenuTexts();
    void statusPanesOf177Pixels();

private:
    CMainFrame *start();
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<CMainApp> m_app;
};

void TestMainApp::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && m_profile->isValid());
    useFreshProgramFolder(m_home->path(), m_profile->path());
}

void TestMainApp::cleanup()
{
    if (m_app) {
        if (CMainFrame *frame = m_app->MainFrame())
            frame->close();
        m_app->ExitInstance(0);
    }
    m_app.reset();
    ResetApplicationState();
}

CMainFrame *TestMainApp::start()
{
    m_app = std::make_unique<CMainApp>();
    if (!m_app->InitInstance({ QStringLiteral("quorvel") }))
        return nullptr;
    CMainFrame *frame = m_app->MainFrame();
    return QTest::qWaitForWindowExposed(frame) ? frame : nullptr;
}

void TestMainApp::qtDialogsSpeakChinese()
{
    QVERIFY2(QFile::exists(CMainApp::QtTranslationsFile()),
        "Qt's translations are missing: scripts/deps.sh installs qt6-translations-l10n");
    {
        QDialogButtonBox before(QDialogButtonBox::Cancel);
        QCOMPARE(
            before.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancel"));
    }
    QVERIFY(start());
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text().remove(u'&'), QStringLiteral("确定"));
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("取消"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("打开"));

    // Exit takes them away with the program.
    m_app->MainFrame()->close();
    m_app.reset();
    QDialogButtonBox after(QDialogButtonBox::Cancel);
    QCOMPARE(after.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancel"));
}

void TestMainApp::fileMenuTexts()
{
    CMainFrame *frame = start();
    QVERIFY(frame);
    QMenu *file = frame->menuBar()->actions().at(0)->menu();
    QVERIFY(file);
    // The popup of the recent projects, in front of its clear command.
    QMenu *recent = nullptr;
    for (QAction *a : file->actions()) {
        if (a->menu() && a->menu()->title() == QStringLiteral("最近打开文件"))
            recent = a->menu();
    }
    QVERIFY(recent);
    QVERIFY(recent->actions().contains(frame->Action(Cmd::RecentClear)));
    QCOMPARE(frame->Action(Cmd::RecentClear)->text(), QStringLiteral("清除最近打开文件"));
    // An ASCII opening and a full-width closing parenthesis, as the Windows
    // program has them.
    QCOMPARE(frame->Action(32898)->text(), QString::fromUtf16(u"多国语言设置(&M\uFF09"));
    QVERIFY(file->actions().contains(frame->Action(32898)));
}

void TestMainApp::statusPanesOf177Pixels()
{
    CMainFrame *frame = start();
    QVERIFY(frame);
    QList<QLabel *> panes;
    for (const StatusPane &p : StatusPanes())
        panes << frame->statusBar()->findChild<QLabel *>(QStringLiteral("indicator%1").arg(p.id));
    QCOMPARE(panes.size(), 9);
    QVERIFY(!panes.contains(nullptr));

    // Room for all nine: each is 177 pixels wide, whatever its text.
    frame->showNormal();
    frame->resize(1800, 700);
    QTRY_COMPARE(frame->statusBar()->width(), 1800);
    for (QLabel *pane : std::as_const(panes))
        QTRY_COMPARE(pane->width(), 177);
    frame->SetStatusText(Indicator::Message, QString(80, u'长'));
    QTest::qWait(50);
    QCOMPARE(panes.at(5)->width(), 177);

    // A window narrower than nine panes: they share what there is, all in
    // sight, and the window does not grow past its size.
    frame->resize(900, 700);
    QTRY_COMPARE(frame->width(), 900);
    QTRY_VERIFY(panes.last()->geometry().right() <= frame->statusBar()->width());
    for (QLabel *pane : std::as_const(panes)) {
        QVERIFY(pane->isVisible());
        QVERIFY(pane->width() < 177 && pane->width() >= 40);
    }
}

QTEST_MAIN(TestMainApp)
#include "tst_mainapp.moc"
