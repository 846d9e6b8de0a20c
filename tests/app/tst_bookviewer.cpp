// The book viewer in the real frame: pane 3005 shows the tree, command 32912
// (Ctrl+F4) asks for a book, a dropped book and a book named on the command
// line open there, each load adds a root, branches open through the view,
// and the key file of the settings deciphers the book with its own type.

#include "helper_framefixture.h"

#include "app/widgets/bookviewerpane.h"
#include "bookgen/bookdatatree.h"

#include <QDockWidget>
#include <QFileDialog>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Books the viewer's fuzz corpus keeps: a learning-computer book, a plain
// point-read-machine book and the same with cipher type 12 in its head.
const QString kSeeds = QuorvelTest::sourcePath(u"/fuzz/corpus/bookviewer/");

QStringList RootTexts(const QAbstractItemModel &model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, 0).data().toString();
    return texts;
}

QStringList ChildTexts(const QAbstractItemModel &model, const QModelIndex &parent)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(parent); ++row)
        texts << model.index(row, 0, parent).data().toString();
    return texts;
}

} // namespace

class TestBookViewer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void paneShowsTheTree();
    void commandAsksForABook();
    void droppedAndCommandLineBooks();
    void dialogStartsInTheProjectFolder();
    void keyFileOfTheSettings();

private:
    CBookViewerPane *Pane() const;

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
};

void TestBookViewer::init()
{
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
}

void TestBookViewer::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

CBookViewerPane *TestBookViewer::Pane() const
{
    return qobject_cast<CBookViewerPane *>(m_frame->PaneWidget(Pane::BookTree));
}

void TestBookViewer::paneShowsTheTree()
{
    CBookViewerPane *pane = Pane();
    QVERIFY(pane);
    QCOMPARE(m_frame->m_treeBook, pane);
    QCOMPARE(m_frame->PaneDock(Pane::BookTree)->widget(), pane);
    QCOMPARE(pane->objectName(), QStringLiteral("tree3005"));
    QVERIFY(!m_frame->IsPaneTabOpen(Pane::BookTree));

    m_frame->LoadBookData(kSeeds + "learning.tia");
    m_frame->ShowPaneTab(Pane::BookTree);
    QVERIFY(m_frame->IsPaneTabOpen(Pane::BookTree));
    QVERIFY(QTest::qWaitForWindowExposed(pane));
    const QModelIndex root = pane->model()->index(0, 0);
    QVERIFY(pane->isExpanded(root));
    QCOMPARE(pane->currentIndex(), root);
    // Opening a heading in the view reads its first lines.
    const QModelIndex texts = pane->model()->index(1, 0, root);
    QCOMPARE(texts.data().toString(), QStringLiteral("文本(5)"));
    QCOMPARE(pane->model()->rowCount(texts), 0);
    pane->expand(texts);
    QTRY_COMPARE(pane->model()->rowCount(texts), 4);
    // Lines are drawn from their HTML: a heading is taller than a plain line.
    const QModelIndex pages = pane->model()->index(5, 0, root);
    QVERIFY(pane->visualRect(pages).height() > pane->visualRect(texts).height());
    QVERIFY(!pane->grab().isNull());
}

void TestBookViewer::commandAsksForABook()
{
    CBookViewerPane *pane = Pane();
    QStringList answers { QString(), kSeeds + "pointread.bin", kSeeds + "learning.tia" };
    int asked = 0;
    pane->m_askBookPath = [&] {
        ++asked;
        return answers.takeFirst();
    };
    QVERIFY(m_frame->Action(32912)->isEnabled());
    m_frame->Action(32912)->trigger(); // cancelled
    QCOMPARE(pane->model()->rowCount(), 0);
    QVERIFY(!m_frame->IsPaneTabOpen(Pane::BookTree));
    m_frame->Action(32912)->trigger();
    m_frame->Action(32912)->trigger();
    QCOMPARE(asked, 3);
    QCOMPARE(RootTexts(*pane->model()), QStringList({ "pointread.bin", "learning.tia" }));
    QVERIFY(m_frame->IsPaneTabOpen(Pane::BookTree));
    QCOMPARE(pane->currentIndex(), pane->model()->index(1, 0));
    QCOMPARE(pane->model()->index(0, 0, pane->model()->index(0, 0)).data().toString(),
        QStringLiteral("<h2>书本头</h2>"));

    // Ctrl+F4 reaches the same command.
    pane->m_askBookPath = [] { return kSeeds + "missing.bin"; };
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_F4, Qt::ControlModifier);
    QTRY_COMPARE(pane->model()->rowCount(), 3);
    QCOMPARE(pane->model()->index(2, 0).data().toString(), QStringLiteral("加载失败:missing.bin"));
}

void TestBookViewer::droppedAndCommandLineBooks()
{
    CBookViewerPane *pane = Pane();
    auto drop = [this](const QString &path) { m_frame->OnDropFiles({ path }); };
    drop(kSeeds + "learning.tia");
    QCOMPARE(RootTexts(*pane->model()), QStringList({ "learning.tia" }));
    QVERIFY(m_frame->IsPaneTabOpen(Pane::BookTree));
    // Other files go on to the frame's own drop handling.
    QTemporaryDir dir;
    drop(dir.filePath("notes.txt"));
    QCoreApplication::processEvents();
    QCOMPARE(pane->model()->rowCount(), 1);

    // The command line hands its path to the project opening; the pane
    // comes to the front again after the author chose another tab.
    QVERIFY(IsPaneInFront(m_frame, Pane::BookTree));
    for (QTabBar *bar : m_frame->findChildren<QTabBar *>()) {
        if (bar->isVisible() && bar->tabText(bar->currentIndex()) == QStringLiteral("书本信息"))
            bar->setCurrentIndex(0);
    }
    QVERIFY(!IsPaneInFront(m_frame, Pane::BookTree));
    m_frame->OpenProjectAsync(kSeeds + "pointread.bin");
    QCOMPARE(RootTexts(*pane->model()), QStringList({ "learning.tia", "pointread.bin" }));
    QVERIFY(IsPaneInFront(m_frame, Pane::BookTree));
}

void TestBookViewer::dialogStartsInTheProjectFolder()
{
    // The project's books lie in its folder, not in the folder the program
    // runs in or a dialog showed last.
    QVERIFY(QDir::currentPath() != QDir(m_fixture.projects->path()).absolutePath());
    g_projectFolder = m_fixture.projects->path() + u'/';
    g_projectOpen = true;
    QString shown;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&shown] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            shown = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    answer.start(10);
    m_frame->Action(32912)->trigger();
    answer.stop();
    QCOMPARE(shown, QDir(m_fixture.projects->path()).absolutePath());
    QCOMPARE(Pane()->model()->rowCount(), 0);
}

void TestBookViewer::keyFileOfTheSettings()
{
    CBookViewerPane *pane = Pane();
    g_bookKeyFile = m_fixture.home->filePath("none.ini");
    m_frame->LoadBookData(kSeeds + "wrongcipher.bin");
    const QStringList lines = ChildTexts(*pane->model(), pane->model()->index(0, 0));
    QVERIFY2(lines.last().startsWith(
                 QStringLiteral("<font color=red>数据错误</font>:无法解密(加密类型12):")),
        qPrintable(lines.join('\n')));

    // With keys the book is deciphered with its type 12; its sectors were
    // written plain, so the frame is found wrong.
    g_bookKeyFile = QuorvelTest::sourcePath(u"/tests/data/keys/test-book-keys.ini");
    m_frame->LoadBookData(kSeeds + "wrongcipher.bin");
    QVERIFY(ChildTexts(*pane->model(), pane->model()->index(1, 0))
                .last()
                .contains(QStringLiteral("与密钥不对")));
}

QTEST_MAIN(TestBookViewer)
#include "tst_bookviewer.moc"
