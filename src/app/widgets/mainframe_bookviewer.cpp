// The main frame's book viewer pane: command 32912, book files opened
// through 打开工程, dropped on the window or named on the command line.

#include "app/appstate.h"
#include "app/widgets/bookviewerpane.h"
#include "app/widgets/mainframe.h"
#include "bookgen/bookdatatree.h"
#include "bookgen/keyfile.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

namespace {

constexpr int kViewGeneratedBook = 32912;

bool IsBookDataPath(const QString &path)
{
    static const QStringList kinds { QStringLiteral("bin"), QStringLiteral("cin"),
        QStringLiteral("min"), QStringLiteral("tia"), QStringLiteral("ein") };
    return kinds.contains(QFileInfo(path).suffix().toLower());
}

// A book file dropped on the window is shown in the viewer; anything else
// goes on to the frame's own drop handling.
class BookDropFilter : public QObject
{
public:
    BookDropFilter(CMainFrame *frame)
        : QObject(frame)
        , m_frame(frame)
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_frame || event->type() != QEvent::Drop)
            return false;
        auto *drop = static_cast<QDropEvent *>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (urls.isEmpty() || !urls.first().isLocalFile()
            || !IsBookDataPath(urls.first().toLocalFile()))
            return false;
        drop->acceptProposedAction();
        m_frame->LoadBookData(urls.first().toLocalFile());
        m_frame->ShowPaneTab(Pane::BookTree);
        return true;
    }

private:
    CMainFrame *m_frame;
};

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
        const QString path = g_bookKeyFile.isEmpty() ? DefaultBookKeyFilePath() : g_bookKeyFile;
        if (!LoadBookKeyFile(path, &all, error))
            return false;
        *keys = all.sectors;
        return true;
    });
    ReplacePaneWidget(Pane::BookTree, pane);
    m_bookViewer = pane;

    SetCommandHandler(kViewGeneratedBook, [this] {
        const QString path = m_bookViewer->AskBookPath();
        if (path.isEmpty())
            return;
        LoadBookData(path);
        ShowPaneTab(Pane::BookTree);
    });

    installEventFilter(new BookDropFilter(this));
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
