// The program as an author meets it: the real main frame started the way the
// program starts, opening a copy of the example project through the real
// open paths (worker included), turning pages, and closing.

#include "app/appstate.h"
#include "app/pagenavigator.h"
#include "app/widgets/bookinfostep1.h"
#include "app/widgets/booksheet.h"
#include "app/widgets/hookpagedlg.h"
#include "app/widgets/mainapp.h"
#include "app/widgets/mainframe.h"
#include "app/worker.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "pageview/pagegrid.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/gridbasepointdlg.h"
#include "pageview/widgets/gridcompensationdlg.h"
#include "pageview/widgets/gridcountdlg.h"
#include "pageview/widgets/gridprecisiondlg.h"
#include "pageview/widgets/imageview.h"
#include "platform/programfolder.h"
#include "project/bookinfo.h"
#include "project/projectfile.h"
#include "project/recentprojects.h"
#include "script/scriptlist.h"
#include "script/widgets/colorlistctrl.h"
#include "ui/widgets/htmlstatic.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWizard>

namespace {

const QString kDemo = QuorvelTest::sourcePath(u"/examples/demo");

bool copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(
        from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

// Answers the program's modal windows as an author would: the start page
// asked for, Yes to every question, the file chosen in a file dialog, and
// whatever a test wants of a grid dialog. Keeps the message texts.
class Author : public QObject
{
public:
    Author()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] { answerLater(); });
        m_timer.start();
    }

    int startPage = 1;
    // Pages typed into the hook-page dialog one after the other, before
    // startPage (a page the dialog refuses is followed by the next).
    QList<int> pagesToType;
    // The script to hook with "更改" the next time the hook-page dialog
    // comes up.
    QString scriptToHook;
    // Leave the hook-page dialog with Esc after looking at it.
    bool leaveHookDialog = false;
    QString fileToOpen;
    int messageAnswer = 6; // IDYES where there is a Yes, else the first button
    std::function<void(QDialog *)> gridDialog;
    QStringList messages;
    QStringList captions; // of the messages
    QList<bool> icons; // whether each message showed an icon
    int startPagesAsked = 0;
    // What the hook-page dialog showed each time it came up (range, page).
    QStringList hookRanges;
    QStringList hookPages;

private:
    void answerLater()
    {
        // The answer runs from a fresh event, never inside this timer's slot:
        // an answer that opens the next modal window (a confirmation, say)
        // must leave the timer free to answer that one too.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || m_answering)
            return;
        m_answering = true;
        QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(modal)] {
            m_answering = false;
            if (window)
                answer(window);
        });
    }

    void answer(QWidget *modal)
    {
        if (auto *hook = qobject_cast<CHookPageDlg *>(modal)) {
            ++startPagesAsked;
            auto *page = hook->findChild<QLineEdit *>(QStringLiteral("edit1030"));
            auto *range = hook->findChild<QLabel *>(QStringLiteral("label1193"));
            hookRanges << range->text();
            hookPages << page->text();
            if (leaveHookDialog) {
                QTest::keyClick(page, Qt::Key_Escape);
                return;
            }
            if (!scriptToHook.isEmpty()) {
                // The file dialog of "更改" is answered like any other.
                fileToOpen = std::exchange(scriptToHook, QString());
                hook->findChild<QPushButton *>(QStringLiteral("button1029"))->click();
                hookRanges << range->text();
                hookPages << page->text();
            }
            page->setText(
                QString::number(pagesToType.isEmpty() ? startPage : pagesToType.takeFirst()));
            hook->findChild<QPushButton *>(QStringLiteral("button1027"))->click();
        } else if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            // Typed, as an author would: a selection does not replace the text
            // of a focused name box.
            files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(fileToOpen);
            QMetaObject::invokeMethod(files, "accept");
        } else if (modal->objectName() == u"CHtmlMsgBoxDialog") {
            messages << modal->findChild<QLabel *>(QStringLiteral("text"))->text();
            captions << modal->windowTitle();
            icons << (modal->findChild<QLabel *>(QStringLiteral("icon")) != nullptr);
            auto *button
                = modal->findChild<QPushButton *>(QStringLiteral("button%1").arg(messageAnswer));
            if (!button)
                button = modal->findChild<QPushButton *>(QStringLiteral("button1"));
            if (button)
                button->click();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && gridDialog) {
            gridDialog(dialog);
        }
    }

    bool m_answering = false;
    QTimer m_timer;
};

// The outlines an example page's file holds.
int outlinesInFile(const QString &folder, int page)
{
    OutlineFileContent content;
    QString error;
    return ReadOutlineFile(OutlineFileForPage(folder, page, 0), &content, &error)
        ? int(content.records.size())
        : -1;
}

QString hookPageText()
{
    return QStringLiteral("挂钩页:p%1-p%2");
}

} // namespace

class TestIntegration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void commandLineOpenPagesAndClose();
    void openCommandRecoveryAndRecentMenu();
    void gridCommands();
    void dropZoomAndScriptChange();
    void newBookWithTheWizard();
    void pageCommandsAtTheEnds();
    void brokenPicturesAndGridsAreReported();
    void reopeningKeepsUnsavedOutlines();
    void leavingTheStartPageDialog();
    void hookDialogOffersAPageOfTheScript();
    void bookSettingsKeepNoPublisher();
    void pageTurnsPassOverScriptGaps();
    void outlinesOfAPageWithoutItsPicture();

private:
    // Starts the program as main() does, with a project on the command line
    // when path is not empty.
    CMainFrame *start(const QString &path);
    bool waitForPage(int page);

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<QTemporaryDir> m_books;
    std::unique_ptr<CMainApp> m_app;
    QString m_project;
    QString m_folder;
};

void TestIntegration::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    m_books = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && m_profile->isValid() && m_books->isValid());
    qputenv("QUORVEL_HOME", m_home->path().toUtf8());
    ResetProgramFolder();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_profile->path());
    ResetApplicationState();
    m_folder = m_books->path() + QStringLiteral("/演示/");
    QVERIFY(copyFolder(kDemo, m_folder.chopped(1)));
    m_project = m_folder + QStringLiteral("demo.zuz");
}

void TestIntegration::cleanup()
{
    if (m_app)
        m_app->ExitInstance(0);
    m_app.reset();
    ResetApplicationState();
}

CMainFrame *TestIntegration::start(const QString &path)
{
    m_app = std::make_unique<CMainApp>();
    QStringList arguments { QStringLiteral("quorvel") };
    if (!path.isEmpty())
        arguments << QStringLiteral("\"%1\"").arg(path);
    if (!m_app->InitInstance(arguments))
        return nullptr;
    CMainFrame *frame = m_app->MainFrame();
    frame->m_openFolder = [](const QString &) { return true; };
    return QTest::qWaitForWindowExposed(frame) ? frame : nullptr;
}

bool TestIntegration::waitForPage(int page)
{
    return QTest::qWaitFor([page] { return g_pageOpen && g_leftPage == page; }, 10000);
}

void TestIntegration::commandLineOpenPagesAndClose()
{
    Author author;
    CMainFrame *frame = start(m_project);
    QVERIFY(frame);
    QVERIFY(waitForPage(1));

    // The project state, title, status and the recent list.
    QCOMPARE(g_projectFile, m_project);
    QCOMPARE(g_projectFolder, m_folder);
    QVERIFY(g_projectOpen);
    QCOMPARE(g_projectKind, kProjectPointReadMachine);
    QCOMPARE(g_bookInfo.title(), QStringLiteral("快乐英语 三年级上册"));
    QCOMPARE(frame->windowTitle(), QStringLiteral("Vodidedu5.1.1.30——demo.zuz(%1)").arg(m_project));
    QCOMPARE(frame->StatusText(59148), QStringLiteral("demo.zuz"));
    QCOMPARE(frame->StatusText(59145), QStringLiteral("学习模式"));
    QCOMPARE(frame->m_strScriptPath, m_folder + QStringLiteral("script/demo.script"));
    QCOMPARE(author.startPagesAsked, 1);

    // The script in pane 3001.
    QAbstractItemModel *script = frame->m_lstScript->model();
    QCOMPARE(script, frame->m_scriptList);
    CScriptList scriptFile;
    scriptFile.LoadScriptFile(frame->m_strScriptPath);
    QVERIFY(script->rowCount() > 0);
    QCOMPARE(script->rowCount(), scriptFile.GetItemCount());
    QCOMPARE(script->index(0, 0).data().toString(), QStringLiteral("page"));
    QCOMPARE(script->index(2, 2).data().toString(), QStringLiteral("apple"));
    QCOMPARE(script->index(3, 2).data().toString(), QStringLiteral("苹果"));

    // The outlines of page 1 in pane 3002, with their script cells, and the
    // page's rows marked in the script.
    QAbstractItemModel *outlines = frame->m_lstOutlines->model();
    QCOMPARE(outlines, frame->m_outlineList);
    QCOMPARE(outlines->rowCount(), 3);
    QCOMPARE(outlines->index(0, COutlineList::NumberColumn).data().toString(), QStringLiteral("1"));
    QCOMPARE(
        outlines->index(1, COutlineList::VoiceColumn).data().toString(), QStringLiteral("apple"));
    QVERIFY(outlines->index(2, COutlineList::TextColumn).data().toString().startsWith(u"cat"));
    QCOMPARE(frame->StatusText(59144), hookPageText().arg(1).arg(1));
    QCOMPARE(script->index(2, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QVERIFY(!script->index(8, 2).data(Qt::ForegroundRole).value<QColor>().isValid()); // page 2
    QVERIFY(frame->m_pView->GetImage(LeftSide) || frame->m_pView->GetImage(RightSide));
    QVERIFY(frame->m_pView2->GetImage(LeftSide) || frame->m_pView2->GetImage(RightSide));

    // Next page: page 1 is complete, so nothing is asked.
    frame->SendCommand(Cmd::PageNext);
    QCOMPARE(g_leftPage, 2);
    QCOMPARE(outlines->rowCount(), 2);
    QCOMPARE(outlines->index(1, COutlineList::VoiceColumn).data().toString(),
        QStringLiteral("good_morning"));
    QCOMPARE(
        CIniFile(m_project).GetInt(QStringLiteral("工程设置"), QStringLiteral("最后页"), 0), 2);
    QVERIFY(author.messages.isEmpty());
    QVERIFY(!frame->Action(Cmd::SaveOutlines)->isEnabled());

    // An edit: the row goes, the recovery copy is written.
    QVERIFY(frame->m_outlineList->DeleteItem(1));
    g_modified = true;
    QVERIFY(frame->AutoSaveOutlines(true));
    const QString outlineFile = m_folder + QStringLiteral("oliFile/p002.oli");
    QVERIFY(QFile::exists(RecoveryCopyPath(outlineFile)));
    frame->UpdateCommandStates();
    QVERIFY(frame->Action(Cmd::SaveOutlines)->isEnabled());

    // Closing asks, saves the outlines (replacing the file) and the settings.
    QVERIFY(frame->close());
    QCOMPARE(author.messages.size(), 2);
    QVERIFY(author.messages.at(0).contains(QStringLiteral("勾勒信息有更改，是否保存?")));
    QVERIFY(author.messages.at(1).contains(QStringLiteral("文件已存在，是否替换?")));
    QCOMPARE(QFileInfo(outlineFile).size(), 56);
    QVERIFY(!QFile::exists(RecoveryCopyPath(outlineFile)));
    QVERIFY(!g_modified);
    const CIniFile ini;
    QCOMPARE(ini.GetString(QStringLiteral("设置"), QStringLiteral("First")), QStringLiteral("No"));
    QVERIFY(!ini.GetString(QStringLiteral("State_width_3002"), QStringLiteral("0")).isEmpty());
    CRecentProjectList recent(GetProgramIniPath());
    recent.Load();
    QCOMPARE(recent.Path(0), m_project);
}

void TestIntegration::openCommandRecoveryAndRecentMenu()
{
    Author author;
    CMainFrame *frame = start(QString());
    QVERIFY(frame);
    QVERIFY(!g_projectOpen);
    QVERIFY(!frame->Action(Cmd::BrowseProject)->isEnabled());

    // A crash left a recovery copy of page 1 with one outline.
    const QString outlineFile = m_folder + QStringLiteral("oliFile/p001.oli");
    QFile original(outlineFile);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray firstRecord = original.read(56);
    original.close();
    QFile copy(RecoveryCopyPath(outlineFile));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(firstRecord);
    copy.close();

    author.fileToOpen = m_project;
    frame->SendCommand(Cmd::FileOpen);
    QVERIFY(waitForPage(1));
    QVERIFY(author.messages.join(u'\n').contains(
        QStringLiteral("有未保存的数据，可能是上次意外终止程序所致,是否恢复?")));
    QCOMPARE(frame->m_outlineList->GetItemCount(), 1);
    QCOMPARE(QFileInfo(outlineFile).size(), 56);
    QVERIFY(!QFile::exists(RecoveryCopyPath(outlineFile)));
    QVERIFY(frame->Action(Cmd::BrowseProject)->isEnabled());

    // The recent menu holds the project; choosing it opens it again and asks
    // for the start page again.
    QAction *item = nullptr;
    for (QMenu *menu : frame->menuBar()->findChildren<QMenu *>()) {
        for (QAction *action : menu->actions()) {
            if (action->text() == m_project)
                item = action;
        }
    }
    QVERIFY(item);
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    // A changed pair is offered for saving first, as every other way of
    // opening a project does.
    QVERIFY(frame->m_outlineList->DeleteItem(0));
    g_modified = true;
    author.startPage = 3;
    const int asked = author.startPagesAsked;
    const qsizetype messages = author.messages.size();
    item->trigger();
    QCOMPARE(author.messages.size(), messages + 2);
    QVERIFY(author.messages.at(messages).contains(QStringLiteral("勾勒信息有更改，是否保存?")));
    QTRY_COMPARE(author.startPagesAsked, asked + 1);
    QVERIFY(waitForPage(3));
    QCOMPARE(frame->m_outlineList->GetItemCount(), outlinesInFile(m_folder, 3));
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QVERIFY(frame->close());
}

void TestIntegration::gridCommands()
{
    Author author;
    CMainFrame *frame = start(m_project);
    QVERIFY(frame);
    QVERIFY(waitForPage(1));
    const bool left = g_showLeftPage;
    const PageGrid before = g_pageGrids[left ? 0 : 1];
    QVERIFY(before.bValid);

    // The page's grid count, stored in the project's grid file.
    author.gridDialog = [](QDialog *dialog) {
        if (!qobject_cast<CGridCountDlg *>(dialog))
            return;
        dialog->findChild<QSpinBox *>(QStringLiteral("edit1118"))->setValue(20);
        dialog->findChild<QSpinBox *>(QStringLiteral("edit1119"))->setValue(60);
        dialog->findChild<QPushButton *>(QStringLiteral("button1"))->click();
    };
    frame->SendCommand(left ? 32881 : 32882);
    PageGridSetting stored;
    QCOMPARE(ReadGridSetting(GridIniPath(m_folder), 1, &stored), GridRecordState::Valid);
    QCOMPARE(stored.nCols, 20);
    QCOMPARE(stored.nRows, 60);
    QCOMPARE(g_pageGrids[left ? 0 : 1].nCols, 20);
    QCOMPARE(g_pageGrids[left ? 0 : 1].rcGrid.bottom, before.rcGrid.bottom);

    // The base point moves the grid and is stored with the counts.
    author.gridDialog = [](QDialog *dialog) {
        if (!qobject_cast<CGridBasePointDlg *>(dialog))
            return;
        dialog->findChild<QSpinBox *>(QStringLiteral("edit1214"))->setValue(1500);
        dialog->findChild<QPushButton *>(QStringLiteral("button1"))->click();
    };
    frame->SendCommand(left ? 32883 : 32884);
    QCOMPARE(ReadGridSetting(GridIniPath(m_folder), 1, &stored), GridRecordState::Valid);
    QCOMPARE(stored.nBaseY, 1500);
    QCOMPARE(stored.nCols, 20);
    QCOMPARE(g_pageGrids[left ? 0 : 1].rcGrid.bottom, 1500);

    // The book-wide precision, confirmed once more, changes the pitches.
    author.gridDialog = [](QDialog *dialog) {
        if (!qobject_cast<CGridPrecisionDlg *>(dialog))
            return;
        dialog->findChild<QSpinBox *>(QStringLiteral("edit1120"))->setValue(7000);
        dialog->findChild<QPushButton *>(QStringLiteral("button1124"))->click();
    };
    frame->SendCommand(32879);
    QVERIFY(author.messages.last().contains(QStringLiteral("这是全书的网格设置")));
    QCOMPARE(g_gridHeightUm, 7000);
    QVERIFY(qAbs(g_cellWidth - 7.0 * 3.937007874015748) < 1e-9);

    // The book's grid compensation.
    author.gridDialog = [](QDialog *dialog) {
        if (!qobject_cast<CGridCompensationDlg *>(dialog))
            return;
        dialog->findChild<QSpinBox *>(QStringLiteral("edit1195"))->setValue(3);
        dialog->findChild<QPushButton *>(QStringLiteral("button1"))->click();
    };
    frame->SendCommand(32981);
    QVERIFY(author.messages.join(u'\n').contains(QStringLiteral("设置成功!")));
    GridCompensation compensation;
    ReadGridCompensation(GridIniPath(m_folder), &compensation, nullptr);
    QCOMPARE(compensation.offsets.nVertical, 3);
    QVERIFY(frame->close());
}

void TestIntegration::dropZoomAndScriptChange()
{
    Author author;
    CMainFrame *frame = start(QString());
    QVERIFY(frame);

    // A project file dropped on the window opens; anything else does not.
    author.startPage = 2;
    frame->OnDropFiles({ m_folder + QStringLiteral("script/demo.script") });
    QTest::qWait(100);
    QVERIFY(!g_projectOpen);
    frame->OnDropFiles({ m_project, m_folder + QStringLiteral("script/demo.script") });
    QVERIFY(waitForPage(2));
    QCOMPARE(frame->m_outlineList->GetItemCount(), 2);

    // Zoom acts on both views and shows in the menu.
    frame->SendCommand(Cmd::ZoomIn);
    QCOMPARE(frame->m_pView->Zoom(), 110);
    QCOMPARE(frame->m_pView2->Zoom(), 110);
    QCOMPARE(frame->Action(Cmd::ZoomIn)->text(), QStringLiteral("放大(110)%"));
    QVERIFY(frame->Action(Cmd::ZoomIn)->isChecked());
    frame->SendCommand(Cmd::ZoomActual);
    QCOMPARE(frame->Action(Cmd::ZoomIn)->text(), QStringLiteral("放大"));
    QVERIFY(frame->Action(Cmd::ZoomActual)->isChecked());

    // The script changed on disk while the author was elsewhere: coming back
    // offers to reload it.
    const QString scriptPath = m_folder + QStringLiteral("script/demo.script");
    QFile scriptFile(scriptPath);
    QVERIFY(scriptFile.open(QIODevice::Append));
    scriptFile.write("page\t\t\tp5\t\t\t\t\t\r\n");
    scriptFile.setFileTime(
        QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    scriptFile.close();
    const int rows = frame->m_scriptList->GetItemCount();
    const qsizetype asked = author.messages.size();
    Q_EMIT frame->frameActivated();
    QCOMPARE(author.messages.size(), asked + 1);
    QVERIFY(author.messages.last().contains(QStringLiteral("点读脚本有更改，是否重新加载")));
    QCOMPARE(author.captions.last(), QStringLiteral("温馨提示"));
    QVERIFY(!author.icons.last()); // a plain Yes/No question
    QCOMPARE(frame->m_scriptList->GetItemCount(), rows + 1);
    Q_EMIT frame->frameActivated(); // nothing changed since: no question
    QCOMPARE(author.messages.size(), asked + 1);
    QVERIFY(frame->close());
}

void TestIntegration::newBookWithTheWizard()
{
    Author author;
    CMainFrame *frame = start(m_project);
    QVERIFY(frame);
    QVERIFY(waitForPage(1));
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QCOMPARE(frame->StatusText(Indicator::Page), hookPageText().arg(1).arg(1));
    // A desktop without a file manager.
    QStringList revealed;
    frame->m_openFolder = [&revealed](const QString &folder) {
        revealed << folder;
        return false;
    };

    // The author names a publisher and finishes the wizard; the new project
    // opens at once, with no page asked for.
    author.gridDialog = [](QDialog *dialog) {
        auto *sheet = qobject_cast<CBookSheet *>(dialog);
        if (!sheet)
            return;
        sheet->step1()
            ->findChild<QLineEdit *>(QStringLiteral("1065"))
            ->setText(QStringLiteral("出版社"));
        sheet->step1()
            ->findChild<QLineEdit *>(QStringLiteral("1069"))
            ->setText(QStringLiteral("4"));
        sheet->next();
        sheet->accept();
    };
    const int asked = author.startPagesAsked;
    frame->SendCommand(Cmd::NewBook);
    const QString folder = GetProgramFolder() + QStringLiteral("Prj/NewBook/");
    const QString project = folder + QStringLiteral("NewBook.zuz");
    QCOMPARE(g_projectFile, project);
    QVERIFY(QFile::exists(project));
    QCOMPARE(revealed, QStringList { folder });
    QVERIFY(author.messages.last().contains(QStringLiteral("无法用文件管理器打开文件夹")));
    // The note says where pictures and voices go: a point-read-machine book
    // reads no small pictures, so it asks for none.
    const QString note = author.messages.at(author.messages.size() - 2);
    QVERIFY2(note.contains(QStringLiteral("复制图片以及语音到以下文件夹"))
            && note.contains(QStringLiteral("picture")) && note.contains(QStringLiteral("chn")),
        qPrintable(note));
    QVERIFY2(!note.contains(QStringLiteral("smallPic")) && !note.contains(QStringLiteral("小图")),
        qPrintable(note));
    QVERIFY(g_projectOpen);
    QVERIFY(!g_pageOpen);
    QCOMPARE(frame->m_scriptList->GetItemCount(), 0);
    QCOMPARE(frame->m_outlineList->GetItemCount(), 0); // the demo's outlines are gone
    QCOMPARE(author.startPagesAsked, asked);
    // Nothing of the demo's pages stays on show, and no page command leads
    // anywhere yet.
    QCOMPARE(frame->StatusText(Indicator::Page), QStringLiteral("页信息"));
    QVERIFY(!frame->Action(Cmd::PagePrev)->isEnabled());
    QVERIFY(!frame->Action(Cmd::PageNext)->isEnabled());

    // Reopened before anything is in it, the start page has no script to
    // come from: the dialog shows no number it does not have.
    author.leaveHookDialog = true;
    frame->OpenProjectAsync(project);
    QTRY_COMPARE(author.startPagesAsked, asked + 1);
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QCOMPARE(author.hookPages.last(), QString());
    QCOMPARE(author.hookRanges.last(), QStringLiteral("页码起始范围:脚本中没有页码"));
    QTRY_COMPARE(frame->windowTitle(), QStringLiteral("打开工程:") + project);
    QVERIFY(!g_pageOpen);
    author.leaveHookDialog = false;

    // The author copies the pictures and the script into the project's
    // folders, as the wizard's message said, opens the project from the
    // recent list and hooks the script in the start-page dialog.
    for (const QString &name : QDir(m_folder + QStringLiteral("picture")).entryList(QDir::Files))
        QVERIFY(QFile::copy(m_folder + QStringLiteral("picture/") + name,
            folder + QStringLiteral("picture/") + name));
    const QString script = folder + QStringLiteral("script/book.script");
    QVERIFY(QFile::copy(m_folder + QStringLiteral("script/demo.script"), script));
    QAction *recent = nullptr;
    for (QMenu *menu : frame->menuBar()->findChildren<QMenu *>()) {
        for (QAction *action : menu->actions()) {
            if (action->text() == project)
                recent = action;
        }
    }
    QVERIFY(recent);
    author.scriptToHook = script;
    author.hookPages.clear();
    author.hookRanges.clear();
    const qsizetype messages = author.messages.size();
    recent->trigger();
    QVERIFY(waitForPage(1));
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QCOMPARE(author.hookPages, (QStringList { QString(), QStringLiteral("1") }));
    QCOMPARE(author.hookRanges,
        (QStringList { QStringLiteral("页码起始范围:脚本中没有页码"),
            QStringLiteral("页码起始范围:%1 ~ %2")
                .arg(frame->m_scriptList->GetFirstPageRef())
                .arg(frame->m_scriptList->GetLastPageRef()) }));
    QCOMPARE(author.messages.size(), messages); // no refusal, no way round
    QCOMPARE(g_bookInfo.scriptPath(), script);
    QCOMPARE(frame->m_strScriptPath, script);
    QVERIFY(frame->m_pView->GetImage(LeftSide) || frame->m_pView->GetImage(RightSide));
    QCOMPARE(frame->StatusText(Indicator::Page), hookPageText().arg(1).arg(1));
    BookInfo stored;
    QVERIFY(ProjectFile(project).ReadBookInfo(&stored, nullptr, nullptr, nullptr));
    QCOMPARE(stored.scriptPath(), script);

    // Going to a page beyond the book is refused in the dialog, which stays
    // for another page.
    author.pagesToType = { 99, 3 };
    frame->SendCommand(Cmd::PageGoTo);
    QCOMPARE(g_leftPage, 3);
    // The refusal, then the question about page 1 left without outlines.
    QCOMPARE(author.messages.size(), messages + 2);
    QVERIFY(author.messages.at(messages).contains(
        QStringLiteral("不存在99为左页的勾勒页面，请重新输入!")));
    QVERIFY(author.messages.last().contains(QStringLiteral("第1页应勾勒数(")));
    for (const QString &shown : std::as_const(author.hookPages) + author.hookRanges)
        QVERIFY(!shown.contains(QString::number(kNoPage)));
    QVERIFY(frame->close());
}

void TestIntegration::pageCommandsAtTheEnds()
{
    Author author;
    CMainFrame *frame = start(m_project);
    QVERIFY(frame);
    QVERIFY(waitForPage(1));
    QTRY_VERIFY(!frame->Worker()->IsRunning());

    // Before the first page and after the last there is nothing to turn to:
    // the commands are off, and their keys ask nothing.
    QVERIFY(!frame->Action(Cmd::PagePrev)->isEnabled());
    QVERIFY(frame->Action(Cmd::PageNext)->isEnabled());
    const int asked = author.startPagesAsked;
    QTest::keyClick(frame->windowHandle(), Qt::Key_PageUp);
    QCOMPARE(g_leftPage, 1);
    for (int page = 2; page <= 4; ++page) {
        QTest::keyClick(frame->windowHandle(), Qt::Key_PageDown);
        QCOMPARE(g_leftPage, page);
    }
    QVERIFY(frame->Action(Cmd::PagePrev)->isEnabled());
    QVERIFY(!frame->Action(Cmd::PageNext)->isEnabled());
    QTest::keyClick(frame->windowHandle(), Qt::Key_PageDown);
    frame->TurnPage(-1); // an outside program turning on
    QCOMPARE(g_leftPage, 4);
    QVERIFY(author.messages.isEmpty());
    QCOMPARE(author.startPagesAsked, asked);
    QVERIFY(frame->close());
}

void TestIntegration::brokenPicturesAndGridsAreReported()
{
    // Page 1's grid record is damaged, page 2's picture cut short.
    CIniFile(GridIniPath(m_folder))
        .WriteString(QStringLiteral("网格设定"), QStringLiteral("p1"), QStringLiteral("0102"));
    const QString picture = m_folder + QStringLiteral("picture/p002.jpg");
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(file.size() / 3));
    file.close();

    Author author;
    CMainFrame *frame = start(m_project);
    QVERIFY(frame);
    QVERIFY(waitForPage(1));
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QTRY_COMPARE(author.messages.size(), 1); // the grid, once
    const QString gridWarning = author.messages.first();

    // The broken picture is named, in a box and in the run log.
    frame->SendCommand(Cmd::PageNext);
    QTRY_COMPARE(author.messages.size(), 2);
    QVERIFY(author.messages.last().contains(QStringLiteral("p002.jpg")));
    QFile log(MonthlyLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("p002.jpg")));

    // Back on page 1 the grid is not reported again...
    author.startPage = 1;
    frame->SendCommand(Cmd::PageGoTo);
    QVERIFY(waitForPage(1));
    QTest::qWait(100);
    QCOMPARE(author.messages.size(), 2);

    // ...until the project is opened again.
    frame->OpenProjectAsync(m_project);
    QTRY_COMPARE(author.messages.size(), 3);
    QCOMPARE(author.messages.last(), gridWarning);
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QVERIFY(frame->close());
}

void TestIntegration::reopeningKeepsUnsavedOutlines()
{
    Author author;
    CMainFrame *frame = start(m_project);
    QVERIFY(frame);
    QVERIFY(waitForPage(1));
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QVERIFY(frame->m_outlineList->DeleteItem(0));
    g_modified = true;

    // The same project opened again (as after a change of its book settings):
    // the changed pair is offered for saving before the start page opens.
    const int asked = author.startPagesAsked;
    frame->OpenProjectAsync(m_project);
    QTRY_COMPARE(author.startPagesAsked, asked + 1);
    QTRY_VERIFY(!g_modified);
    QVERIFY(author.messages.join(u'\n').contains(QStringLiteral("勾勒信息有更改，是否保存?")));
    QCOMPARE(QFileInfo(m_folder + QStringLiteral("oliFile/p001.oli")).size(), 2 * 56);
    QCOMPARE(frame->m_outlineList->GetItemCount(), 2);
    QVERIFY(frame->close());
}

void TestIntegration::leavingTheStartPageDialog()
{
    Author author;
    CMainFrame *frame = start(m_project);
    QVERIFY(frame);
    QVERIFY(waitForPage(1));
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QTest::keyClick(frame->windowHandle(), Qt::Key_PageDown);
    QCOMPARE(g_leftPage, 2);
    auto shownPictures = [frame] {
        return (frame->m_pView->GetImage(LeftSide) ? 1 : 0)
            + (frame->m_pView->GetImage(RightSide) ? 1 : 0);
    };
    QVERIFY(shownPictures() > 0);

    // The mode chosen again and the dialog left: the pair on show is still
    // the one the page commands turn from.
    author.leaveHookDialog = true;
    int asked = author.startPagesAsked;
    frame->SendCommand(Cmd::ModeStudy);
    QTRY_COMPARE(author.startPagesAsked, asked + 1);
    QTRY_VERIFY(g_pageOpen);
    QVERIFY(shownPictures() > 0);
    QVERIFY(frame->Action(Cmd::PagePrev)->isEnabled());
    QVERIFY(frame->Action(Cmd::PageNext)->isEnabled());
    QTest::keyClick(frame->windowHandle(), Qt::Key_PageDown);
    QCOMPARE(g_leftPage, 3);

    // The same project opened again and the dialog left: nothing of the
    // opening before stays on show, as no page commands lead anywhere.
    author.fileToOpen = m_project;
    frame->SendCommand(Cmd::FileOpen);
    QTRY_COMPARE(author.startPagesAsked, asked + 2);
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QTRY_COMPARE(shownPictures(), 0);
    QCOMPARE(frame->m_outlineList->GetItemCount(), 0);
    QCOMPARE(frame->StatusText(Indicator::Page), QStringLiteral("页信息"));
    QCOMPARE(frame->m_pNextOutlineLabel->GetHtmlText(), QStringLiteral("未打开书本页面"));
    QVERIFY(!g_pageOpen);
    QVERIFY(!frame->Action(Cmd::PagePrev)->isEnabled());
    QVERIFY(!frame->Action(Cmd::PageNext)->isEnabled());
    QCOMPARE(frame->windowTitle(), QStringLiteral("打开工程:") + m_project);
    QVERIFY(author.messages.isEmpty());

    // F6 opens a page, which the commands then turn from.
    author.leaveHookDialog = false;
    frame->SendCommand(Cmd::PageGoTo);
    QVERIFY(waitForPage(1));
    QVERIFY(shownPictures() > 0);
    QVERIFY(frame->Action(Cmd::PageNext)->isEnabled());

    // Opened again with unsaved outlines (as after the book settings), the
    // dialog left: the outlines are offered for saving before they go.
    QVERIFY(frame->m_outlineList->DeleteItem(0));
    g_modified = true;
    author.leaveHookDialog = true;
    frame->OpenProjectAsync(m_project);
    QTRY_COMPARE(author.startPagesAsked, asked + 4);
    QTRY_COMPARE(shownPictures(), 0);
    QVERIFY(author.messages.join(u'\n').contains(QStringLiteral("勾勒信息有更改，是否保存?")));
    QVERIFY(!g_modified);
    QCOMPARE(QFileInfo(m_folder + QStringLiteral("oliFile/p001.oli")).size(), 2 * 56);
    QCOMPARE(frame->m_outlineList->GetItemCount(), 0);
    QVERIFY(!frame->Action(Cmd::PageNext)->isEnabled());
    QVERIFY(frame->close());
}

void TestIntegration::hookDialogOffersAPageOfTheScript()
{
    // The project was left at a page its script no longer has: the start
    // page offered is one of the range shown.
    QVERIFY(ProjectFile(m_project).WriteLastPage(9));
    Author author;
    CMainFrame *frame = start(m_project);
    QVERIFY(frame);
    QVERIFY(waitForPage(1));
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QCOMPARE(author.hookPages.first(), QStringLiteral("1"));

    // Hooking the script again offers the page on show, as F6 does.
    QTest::keyClick(frame->windowHandle(), Qt::Key_PageDown);
    QCOMPARE(g_leftPage, 2);
    author.fileToOpen = m_folder + QStringLiteral("script/demo.script");
    author.startPage = 3;
    frame->SendCommand(Cmd::HookScript);
    QTRY_COMPARE(author.hookPages.size(), 2);
    QCOMPARE(author.hookPages.last(), QStringLiteral("2"));
    QVERIFY(waitForPage(3));
    frame->SendCommand(Cmd::PageGoTo);
    QTRY_COMPARE(author.hookPages.size(), 3);
    QCOMPARE(author.hookPages.last(), QStringLiteral("3"));
    QVERIFY(author.messages.isEmpty());
    QVERIFY(frame->close());
}

void TestIntegration::bookSettingsKeepNoPublisher()
{
    // A book stored with "不用设置" ticked.
    BookInfo record;
    QVERIFY(ProjectFile(m_project).ReadBookInfo(&record, nullptr, nullptr, nullptr));
    record.setPublisher(QStringLiteral("没有出版社信息"));
    record.setIsbn(QStringLiteral("无ISBN"));
    record.nEdition = -1;
    record.nPrintRun = -1;
    QVERIFY(ProjectFile(m_project).WriteBookInfo(record));
    Author author;
    CMainFrame *frame = start(m_project);
    QVERIFY(frame);
    QVERIFY(waitForPage(1));
    QTRY_VERIFY(!frame->Worker()->IsRunning());

    // Ctrl+M shows the box ticked and the four fields empty and off; the
    // record goes back as it was.
    bool shown = false;
    author.gridDialog = [&shown](QDialog *dialog) {
        auto *sheet = qobject_cast<CBookSheet *>(dialog);
        if (!sheet)
            return;
        QWidget *page = sheet->step1();
        auto *box = page->findChild<QCheckBox *>(QStringLiteral("1084"));
        auto *publisher = page->findChild<QLineEdit *>(QStringLiteral("1065"));
        auto *isbn = page->findChild<QLineEdit *>(QStringLiteral("1068"));
        auto *edition = page->findChild<QComboBox *>(QStringLiteral("1066"));
        shown = box->isChecked() && publisher->text().isEmpty() && !publisher->isEnabled()
            && isbn->text().isEmpty() && !isbn->isEnabled() && edition->currentText().isEmpty()
            && !edition->isEnabled();
        sheet->next();
        sheet->accept();
    };
    author.messageAnswer = 7; // not opened again
    frame->SendCommand(Cmd::ModifyBook);
    QVERIFY(shown);
    QVERIFY(author.messages.last().contains(QStringLiteral("成功修改书本数据")));
    BookInfo stored;
    QVERIFY(ProjectFile(m_project).ReadBookInfo(&stored, nullptr, nullptr, nullptr));
    QCOMPARE(stored.publisher(), QStringLiteral("没有出版社信息"));
    QCOMPARE(stored.isbn(), QStringLiteral("无ISBN"));
    QCOMPARE(stored.nEdition, qint16(-1));
    QCOMPARE(stored.nPrintRun, qint16(-1));
    QVERIFY(frame->close());
}

void TestIntegration::pageTurnsPassOverScriptGaps()
{
    // The script goes on to page 6 after a gap, beyond the book's four
    // pictures: F6 offers its pages, and from page 6 the author turns back.
    QFile script(m_folder + QStringLiteral("script/demo.script"));
    QVERIFY(script.open(QIODevice::Append));
    script.write("page\t\t\tp6\t\t\t\t\t\r\n1\tc0\tsix\ten\tbook\t\t\t\t\r\n");
    script.close();
    Author author;
    author.startPage = 6;
    CMainFrame *frame = start(m_project);
    QVERIFY(frame);
    QVERIFY(waitForPage(6));
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QCOMPARE(author.hookRanges.first(), QStringLiteral("页码起始范围:1~6"));
    QVERIFY(frame->Action(Cmd::PagePrev)->isEnabled());
    QVERIFY(!frame->Action(Cmd::PageNext)->isEnabled());
    QTest::keyClick(frame->windowHandle(), Qt::Key_PageUp);
    QCOMPARE(g_leftPage, 4);
    QVERIFY(frame->Action(Cmd::PageNext)->isEnabled());
    QTest::keyClick(frame->windowHandle(), Qt::Key_PageDown);
    QCOMPARE(g_leftPage, 6);
    QCOMPARE(author.startPagesAsked, 1);
    QVERIFY(frame->close());
}

void TestIntegration::outlinesOfAPageWithoutItsPicture()
{
    // Page 1's picture saved under another name: the page is shown blank,
    // the size of page 2's picture, with its outlines there to edit and save
    // into its own file, with the grid origin they had.
    QVERIFY(QFile::rename(m_folder + QStringLiteral("picture/p001.jpg"),
        m_folder + QStringLiteral("picture/p1.jpg")));
    const QString outlineFile = m_folder + QStringLiteral("oliFile/p001.oli");
    OutlineFileContent before;
    QVERIFY(ReadOutlineFile(outlineFile, &before, nullptr));
    Author author;
    CMainFrame *frame = start(m_project);
    QVERIFY(frame);
    QVERIFY(waitForPage(1));
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    CImageView *view = frame->m_pView;
    COutlineList &outlines = *frame->m_outlineList;
    QCOMPARE(outlines.GetItemCount(), before.records.size());
    const int side = outlines.GetRowPageSide(0);
    QVERIFY(view->HasBlankPage(side));
    QCOMPARE(view->Geometry().PictureSize(side), QSize(1240, 1754));

    // The first outline is taken up, moved with D and applied with Enter.
    view->SelectOutline(0);
    COutlineEditor *editor = view->Editor();
    editor->OnLButtonDblClk();
    QVERIFY(editor->IsEditPending());
    QVERIFY(editor->OnKeyPress(Qt::Key_D, Qt::NoModifier));
    QVERIFY(editor->OnKeyPress(Qt::Key_Return, Qt::NoModifier));
    QVERIFY(!editor->IsEditPending());
    ShapeGeometry moved;
    QVERIFY(outlines.GetRowShape(0, &moved));
    const OutlineKey key = outlines.GetRowKey(0);
    const auto recordOf = [key](const OutlineFileContent &content) {
        for (const OutlineRecord &record : content.records) {
            if (record.key() == key)
                return record;
        }
        return OutlineRecord();
    };
    QVERIFY(moved != recordOf(before).geo);

    frame->SendCommand(Cmd::SaveOutlines);
    QTRY_VERIFY(!g_modified);
    OutlineFileContent after;
    QVERIFY(ReadOutlineFile(outlineFile, &after, nullptr));
    QCOMPARE(after.records.size(), before.records.size());
    QCOMPARE(recordOf(after).geo, moved);
    QCOMPARE(recordOf(after).nGridLeft, recordOf(before).nGridLeft);
    QCOMPARE(recordOf(after).nGridTop, recordOf(before).nGridTop);

    // The status names the missing picture on its page only.
    frame->SendCommand(Cmd::PageNext);
    QVERIFY(waitForPage(2));
    frame->SendCommand(Cmd::PagePrev);
    QVERIFY(waitForPage(1));
    QVERIFY(frame->StatusText(Indicator::Message).contains(QStringLiteral("picture/p001.jpg")));
    frame->SendCommand(Cmd::PageNext);
    QVERIFY(waitForPage(2));
    QVERIFY(!frame->StatusText(Indicator::Message).contains(QStringLiteral("p001.jpg")));
    QVERIFY(frame->close());
}

QTEST_MAIN(TestIntegration)
#include "tst_integration.moc"
