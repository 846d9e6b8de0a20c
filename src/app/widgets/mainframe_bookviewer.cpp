// The main frame's book viewer pane: command 32912, book files opened
// through 打开工程, dropped on the window or named on the command line.

#include "app/appstate.h"
#include "app/widgets/bookviewerpane.h"
#include "app/widgets/mainframe.h"
#include "bookgen/bookdatatree.h"
#include "bookgen/keyfile.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

constexpr int kViewGeneratedBook = 32912;

bool IsBookDataPath(const QString &path)
{
    static const QStringList kinds { QStringLiteral("bin"), QStringLiteral("cin"),
        QStringLiteral("min"), QStringLiteral("tia"), QStringLiteral("ein") };
    return kinds.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

void CMainFrame::ConnectBookViewer()
{
    auto *pane = new CBookViewerPane(this);
    pane->setObjectName(QStringLiteral("tree3005"));
    pane->InitTree();
    // Each book is deciphered with its own cipher type; the keys come from
    // the key file the settings name, read when a book needs them.
    pane->Model()->SetKeyProvider([](BookSectorKeys *keys, QString *error) {
        BookKeys all;
        const QString path = BookKeyFilePath(g_bookKeyFile);
        if (!LoadBookKeyFile(path, &all, error, BookKeyNeed::SectorKeys))
            return false;
        *keys = all.sectors;
        return true;
    });
    // Books are written into the project folder: the dialog starts there
    // while a project is open, not in the folder a dialog last showed.
    pane->m_askBookPath = [this] {
        return QFileDialog::getOpenFileName(this, QString(),
            g_projectOpen ? g_projectFolder : QString(),
            QStringLiteral("书本数据(*.bin *.cin *.min *.tia);;所有数据(*)"));
    };
    ReplacePaneWidget(Pane::BookTree, pane);
    m_bookViewer = pane;

    SetCommandHandler(kViewGeneratedBook, [this] {
        const QString path = m_bookViewer->AskBookPath();
        if (path.isEmpty())
            return;
        LoadBookData(path);
        ShowPaneTab(Pane::BookTree);
    });

    // A book file dropped on the window is shown in the viewer; anything
    // else goes on to the project opening.
    m_openDroppedBook = [this](const QStringList &paths) {
        if (paths.isEmpty() || !IsBookDataPath(paths.first()))
            return false;
        LoadBookData(paths.first());
        ShowPaneTab(Pane::BookTree);
        return true;
    };
    // A book named on the command line opens in the viewer, not as a
    // project.
    m_openProjectAsync = [this, open = std::move(m_openProjectAsync)](const QString &path) {
        if (IsBookDataPath(path)) {
            LoadBookData(path);
            ShowPaneTab(Pane::BookTree);
        } else if (open) {
            open(path);
        }
    };
}

void CMainFrame::LoadBookData(const QString &path)
{
    if (m_bookViewer)
        m_bookViewer->LoadBook(path);
}
