// Page view speed: painting a full view of a 300 dpi page pair with a few
// hundred outlines, and turning to the next pair (pictures into both views,
// outlines from their files, script rows coloured, first paint); at zoom 30
// with all 300 outlines in view, the first paint after the zoom change and
// the repaints while the mouse drags a rubber band or a moved outline (one
// frame at 60 Hz is 16.7 ms).
//
// Run a Release build: QT_QPA_PLATFORM=offscreen ./bench_pageview

#include "app/appstate.h"
#include "app/pagenavigator.h"
#include "app/settings.h"
#include "app/widgets/frameservices.h"
#include "base/inifile.h"
#include "pageview/outlineeditor.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "project/bookinfo.h"
#include "script/scriptlist.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr QSize kPage(2500, 3500);
constexpr int kPages = 12;
constexpr int kOutlinesPerPage = 150;

QImage scannedPage(int page)
{
    QImage image(kPage, QImage::Format_RGB32);
    image.fill(QColor(250, 248, 240));
    QPainter painter(&image);
    QRandomGenerator random { quint32(page) };
    QFont font;
    font.setPixelSize(60);
    painter.setFont(font);
    for (int line = 0; line < 40; ++line) {
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(150, 200 + line * 80,
            QStringLiteral("Page %1 line %2 apple cat dog bird").arg(page).arg(line));
    }
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 160, 220));
        painter.drawEllipse(
            QPoint(int(random.bounded(2300)) + 100, int(random.bounded(3300)) + 100), 150, 120);
    }
    painter.end();
    // Scanner grain, so the JPEG is as heavy to decode as a real scan.
    for (int y = 0; y < kPage.height(); y += 2) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kPage.width(); x += 3) {
            const int d = int(random.bounded(24)) - 12;
            const QColor c = QColor::fromRgb(row[x]);
            row[x] = qRgb(std::clamp(c.red() + d, 0, 255), std::clamp(c.green() + d, 0, 255),
                std::clamp(c.blue() + d, 0, 255));
        }
    }
    return image;
}

OutlineRecord outline(int number, int side, int index)
{
    OutlineRecord record;
    record.nNumber = OutlineKey::fromParts(number, 0).value;
    const int x = 100 + (index % 10) * 230;
    const int y = 100 + (index / 10) * 220;
    ShapeGeometry &g = record.geo;
    g.nType = qint16(index % 4 == 3 ? ShapePolygon : index % 4);
    g.nLeft = g.nX1 = qint16(x);
    g.nTop = g.nY1 = qint16(y);
    g.nRight = g.nX2 = qint16(x + 200);
    g.nBottom = g.nY2 = qint16(y + 180);
    if (g.nType == ShapeTriangle) {
        g.nX3 = qint16(x + 100);
        g.nY3 = qint16(y + 180);
        g.nY2 = qint16(y);
    } else if (g.nType == ShapeEllipse) {
        g.nX1 = qint16(x + 100);
        g.nY1 = qint16(y + 90);
        g.nX2 = 100;
        g.nY2 = 90;
        g.nAngle = qint16(index % 8 == 2 ? 30 : 0);
    } else if (g.nType == ShapePolygon) {
        g.nX2 = qint16(x + 200);
        g.nY2 = qint16(y);
        g.nX3 = qint16(x + 200);
        g.nY3 = qint16(y + 180);
        g.nX4 = qint16(x);
        g.nY4 = qint16(y + 180);
    }
    record.nSide = side;
    record.bShow = 1;
    return record;
}

// Processor time of this thread: on a busy machine the wall time of a
// paint counts the waiting for a core as well.
double threadMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Figures
{
    QList<double> ms;
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.isEmpty() ? 0 : ms[ms.size() / 2];
    }
    double max() { return ms.isEmpty() ? 0 : *std::max_element(ms.cbegin(), ms.cend()); }
};

class Frame : public PageNavigatorHost
{
public:
    Frame(CImageView &plain, CImageView &compensated)
        : m_plain(plain)
        , m_compensated(compensated)
    { }
    int showMessage(const QString &, unsigned, const QString &, bool) override { return IdYes; }
    int askSaveOutlines() override { return IdYes; }
    void chooseStartPage(int) override { }
    int loadPages(int left, int right) override
    {
        const int result = m_plain.LoadPages(left, right, 0);
        m_compensated.LoadPages(left, right, 1);
        return result;
    }
    void loadCompanionPages() override { }
    void setStatusText(int, const QString &) override { }
    QString statusText(int) const override { return QString(); }
    void recoverOutlineFile(const QString &) override { }
    void openProject() override { }
    bool runHookPageDialog(int, int, int, int *) override { return false; }

private:
    CImageView &m_plain;
    CImageView &m_compensated;
};

// The editing host of the benchmark: no questions, no dialogs.
class EditingHost : public OutlineEditorHost
{
public:
    int showMessage(const QString &, unsigned, const QString &, bool) override { return IdYes; }
    OutlineEditorSettings Settings() const override
    {
        OutlineEditorSettings s;
        s.projectKind = 2;
        s.warnIntersect = false;
        return s;
    }
    int CurrentRow() const override { return row; }
    void SetCurrentRow(int value) override { row = value; }
    void OutlinesEdited() override { }
    void MarkModified() override { }
    int row = -1;
};

// A zoom step as the zoom command makes it: the zoom is set and the event
// loop does the rest. The new scroll ranges show or hide the scroll bars
// first (the scroll area does that in a queued call), then the view is
// painted once at its new size. Returns the paints the step made.
// The step to 30 is in a function of its own so that an instruction counter
// can count it alone:
//   valgrind --tool=callgrind --collect-atstart=no
//       --toggle-collect='*zoomStepTo30*' ./bench_pageview
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

int zoomStep(CImageView &view, int zoom)
{
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    view.SetZoom(zoom);
    QCoreApplication::processEvents();
    view.viewport()->removeEventFilter(&counter);
    return counter.paints;
}

__attribute__((noinline)) int zoomStepTo30(CImageView &view)
{
    return zoomStep(view, 30);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QDir().mkpath(folder + "picture");
    QDir().mkpath(folder + "oliFile");
    QElapsedTimer timer;
    timer.start();
    QByteArray script;
    for (int page = 1; page <= kPages; ++page) {
        scannedPage(page).save(
            folder + QStringLiteral("picture/p%1.jpg").arg(page, 3, 10, QLatin1Char('0')), "JPEG",
            85);
        QList<OutlineRecord> records;
        for (int i = 0; i < kOutlinesPerPage; ++i)
            records.append(
                outline(page % 2 ? i + 1 : kOutlinesPerPage + i + 1, page % 2 ? 1 : 2, i));
        QString error;
        WriteOutlineFile(OutlineFileForPage(folder, page, 0), records, &error);
        if (page % 2) {
            script += QStringLiteral("page\t\t\tp%1-p%2\n").arg(page).arg(page + 1).toLatin1();
            for (int n = 1; n <= 2 * kOutlinesPerPage; ++n)
                script += QStringLiteral("%1\tc0\ttext %1\ten,word\tvoice%1\n").arg(n).toLatin1();
        }
    }
    out << "prepared " << kPages << " pages of " << kPage.width() << "x" << kPage.height() << " in "
        << timer.elapsed() << " ms\n";

    ResetApplicationState();
    CSettings::Load(CIniFile(folder + "program.ini")); // the defaults
    g_projectKind = kProjectPointReadMachine;
    g_projectFolder = folder;
    g_projectOpen = true;
    g_bookInfo.nLayout = 1;
    g_bookInfo.bFirstPageLeft = 1;
    g_bookInfo.nBinding = 1;
    g_bookInfo.nTotalPages = kPages;

    CScriptList scriptList;
    scriptList.LoadScriptData(script);
    COutlineList outlines;
    auto loader = std::make_shared<CPictureLoader>();
    CImageView plain(nullptr, loader);
    CImageView compensated(nullptr, loader);
    // The views read and write the program state, as in the main frame.
    FramePageViewState programState;
    plain.SetState(&programState);
    compensated.SetState(&programState);
    plain.SetOutlineList(&outlines);
    compensated.SetOutlineList(&outlines);
    plain.resize(1920, 1080);
    plain.show();
    compensated.resize(1920, 1080);
    int autoTurn = 0;
    bool autoTurnToLeft = false;
    bool quizTwoPages = true;
    Q_UNUSED(autoTurn)
    PageNavigationState state { g_leftPage, g_rightPage, g_showLeftPage, g_showRightPage,
        g_pageOpen, g_workMode, g_modified, g_lastPage, g_pageFirstRow, g_pageQuizRow,
        g_projectOpen, autoTurnToLeft, quizTwoPages, g_projectFolder, g_projectFile, g_bookInfo };
    Frame frame(plain, compensated);
    CPageNavigator navigator(scriptList, outlines, state, frame);
    app.processEvents();

    // Turning: the first pair cold, then each next pair after the author has
    // looked at the page long enough for the neighbours to be decoded.
    Figures cold;
    Figures warm;
    for (int pair = 0; pair < kPages / 2; ++pair) {
        const int left = 2 * pair + 1;
        loader->WaitForIdle();
        if (pair == 1 || pair == 3)
            loader->Clear(); // nothing decoded ahead: the worst case
        timer.restart();
        navigator.GoToPage(left, left + 1);
        plain.viewport()->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        (pair == 0 || pair == 1 || pair == 3 ? cold : warm).ms.append(ms);
        if (outlines.GetItemCount() != 2 * kOutlinesPerPage)
            out << "unexpected outline count " << outlines.GetItemCount() << "\n";
    }
    out << "turn to the next pair, pictures decoded ahead: median " << warm.median() << " ms, max "
        << warm.max() << " ms (" << warm.ms.size() << " turns)\n";
    out << "turn to the next pair, nothing decoded ahead:  median " << cold.median() << " ms, max "
        << cold.max() << " ms (" << cold.ms.size() << " turns)\n";

    g_curOutlineRow = 5;
    for (int zoom : { 100, 50, 200 }) {
        plain.SetZoom(zoom);
        plain.viewport()->repaint(); // the smooth copy at the zoom is started here
        plain.WaitForScaledPictures();
        Figures paint;
        for (int i = 0; i < 40; ++i) {
            plain.horizontalScrollBar()->setValue(
                (i * 97) % std::max(1, plain.horizontalScrollBar()->maximum() + 1));
            timer.restart();
            plain.viewport()->repaint();
            paint.ms.append(timer.nsecsElapsed() / 1e6);
        }
        out << "full view 1920x1080 at zoom " << zoom << ": median " << paint.median()
            << " ms, max " << paint.max() << " ms (" << outlines.GetItemCount() << " outlines)\n";
    }

    // Zooming as the author does: by the zoom commands' steps of 10 from the
    // actual size, and at 30 both pages and all 300 outlines are in view. Each
    // round starts a view afresh, as after opening the book, so nothing is
    // drawn at any zoom yet. In half the rounds the author looks at each
    // zoom for a moment, so the view is idle between the steps; in the
    // others the next step follows as soon as the paint is done, and the
    // first paint at 30 makes what it needs itself.
    // The least a paint of the view costs: one copy of a picture its size.
    QImage shownPicture(plain.viewport()->size(), QImage::Format_RGB32);
    shownPicture.fill(QColor(250, 248, 240));
    Figures blit;
    {
        QImage screen(plain.viewport()->size(), QImage::Format_RGB32);
        screen.fill(Qt::white);
        for (int i = 0; i < 20; ++i) {
            timer.restart();
            QPainter painter(&screen);
            painter.drawImage(0, 0, shownPicture);
            painter.end();
            blit.ms.append(timer.nsecsElapsed() / 1e6);
        }
    }
    Figures zoomChange;
    Figures zoomChangeCpu;
    Figures inView;
    Figures smooth;
    qint64 cacheBytes = 0;
    const int left = g_leftPage;
    const int right = g_rightPage;
    for (int round = 0; round < 8; ++round) {
        const bool looks = round % 2 == 0;
        CImageView view(nullptr, loader);
        view.SetState(&programState);
        view.SetOutlineList(&outlines);
        view.resize(plain.size());
        view.show();
        view.LoadPages(left, right, 0);
        view.viewport()->repaint();
        auto step = [&](int zoom) {
            const double cpu = threadMs();
            timer.restart();
            const int paints = zoom == 30 ? zoomStepTo30(view) : zoomStep(view, zoom);
            const double ms = timer.nsecsElapsed() / 1e6;
            if (paints != 1)
                out << "  the step to " << zoom << " made " << paints << " paints, not one\n";
            if (zoom == 30) {
                zoomChange.ms.append(ms);
                zoomChangeCpu.ms.append(threadMs() - cpu);
                out << "  round " << round << (looks ? ", looking at each zoom" : ", at once")
                    << ": first paint at 30 " << ms << " ms\n";
                for (int i = 0; i < 4; ++i) {
                    timer.restart();
                    view.viewport()->repaint();
                    inView.ms.append(timer.nsecsElapsed() / 1e6);
                }
            }
            if (looks) {
                // A fifth of a second: the smooth pictures are shown and the
                // view is idle.
                view.WaitForScaledPictures();
                QElapsedTimer looking;
                looking.start();
                while (looking.elapsed() < 200)
                    app.processEvents();
                if (zoom == 30) {
                    for (int i = 0; i < 4; ++i) {
                        timer.restart();
                        view.viewport()->repaint();
                        smooth.ms.append(timer.nsecsElapsed() / 1e6);
                    }
                }
            }
        };
        for (int zoom = 90; zoom >= 20; zoom -= 10)
            step(zoom);
        step(30);
        view.WaitForScaledPictures();
        cacheBytes = std::max(cacheBytes, view.PaintCache().Bytes());
    }
    out << "zoom by steps to 30, all " << outlines.GetItemCount()
        << " outlines in view: first paint after the zoom change median " << zoomChange.median()
        << " ms, max " << zoomChange.max() << " ms (" << zoomChange.ms.size()
        << " paints; floor 16 ms); processor time median " << zoomChangeCpu.median() << " ms, max "
        << zoomChangeCpu.max() << " ms\n";
    out << "  later paints, before the smooth pictures: median " << inView.median() << " ms, max "
        << inView.max() << " ms; with them: median " << smooth.median() << " ms, max "
        << smooth.max() << " ms (floor 8 ms)\n";
    out << "  a plain copy of a view-sized picture: median " << blit.median() << " ms, max "
        << blit.max() << " ms; labels and strokes kept: " << cacheBytes / 1024 << " KiB\n";

    // Dragging at zoom 30: each mouse move repaints what the band or the
    // moved outline covered before and covers now.
    plain.SetZoom(30);
    plain.viewport()->repaint();
    EditingHost host;
    plain.EnableEditing(outlines, scriptList, host);
    COutlineEditor &editor = *plain.Editor();
    auto moveAndPaint = [&](QPoint at, Figures &figures) {
        timer.restart();
        editor.OnMouseMove(at, Qt::NoModifier, Qt::LeftButton);
        app.processEvents();
        figures.ms.append(timer.nsecsElapsed() / 1e6);
    };
    Figures band;
    editor.OnLButtonDown(QPoint(40, 40), Qt::NoModifier);
    for (int i = 1; i <= 200; ++i)
        moveAndPaint(QPoint(40 + i * 5, 40 + i * 4), band);
    editor.CancelEdit();
    app.processEvents();
    // The author clicks an outline, double-clicks it and moves it about: the
    // moves start where the click was, so the outline stays under the
    // pointer and in view.
    Figures moved;
    const QRect first = plain.Geometry().PictureRect(LeftViewSide);
    const ShapeGeometry start
        = COutlineList::ParseShapeText(outlines.GetItemText(0, COutlineList::GeometryColumn));
    const QPoint grip = plain.Geometry().PictureToView(
        QPoint((start.nLeft + start.nRight) / 2, (start.nTop + start.nBottom) / 2),
        outlines.GetRowPageSide(0));
    editor.OnLButtonDown(grip, Qt::NoModifier);
    editor.OnLButtonUp(grip, Qt::NoModifier, Qt::NoButton);
    editor.OnLButtonDblClk();
    if (!editor.IsEditPending() || host.row != 0)
        out << "the outline under the pointer is not being edited\n";
    app.processEvents();
    for (int i = 1; i <= 200; ++i)
        moveAndPaint(grip + QPoint(i * 3, (i % 40) * 3), moved);
    const QPoint movedTo = plain.Geometry().PictureToView(
        QPoint(editor.EditShape().nLeft, editor.EditShape().nTop), editor.EditSide());
    if (!first.contains(movedTo) || !plain.VisibleRect().contains(movedTo))
        out << "the moved outline left the view\n";
    editor.CancelEdit();
    out << "drag at zoom 30, " << outlines.GetItemCount()
        << " outlines in view: rubber band median " << band.median() << " ms, max " << band.max()
        << " ms; moved outline median " << moved.median() << " ms, max " << moved.max() << " ms ("
        << band.ms.size() << " moves each)\n";
    return 0;
}
