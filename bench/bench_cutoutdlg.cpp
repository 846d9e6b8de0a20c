// The cut-out dialog's painting on a 3000 x 2000 crop in a 1280 x 900 picture
// area: a whole paint of the area (hatch, picture blended by its alpha,
// marching ants) at three zooms, and one erase-brush move as the dialog
// handles it (the brush and the paint of the square it changed). Figures are
// milliseconds, the mean and the fastest; a frame is about 16 ms. Build in
// Release:
//   cmake --build build/release --target bench_cutoutdlg
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_cutoutdlg
#include "pageview/widgets/cutoutdlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <limits>

namespace {

constexpr int kWidth = 3000, kHeight = 2000;

QImage makePicture()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = qRgb((x / 12) & 0xFF, (y / 8) & 0xFF, ((x + y) / 20) & 0xFF);
    }
    return image;
}

void measure(const char *name, int runs, const std::function<void()> &step)
{
    double total = 0;
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        total += ms;
        best = std::min(best, ms);
    }
    std::printf("%-40s mean %8.2f ms  best %8.2f ms\n", name, total / runs, best);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    CCutoutDlg dialog;
    dialog.SetSettingsFile(dir.filePath(QStringLiteral("quorvel.ini")));
    dialog.SetImage(makePicture(), dir.filePath(QStringLiteral("a_hl.png")), 0, 0, false);
    ShapeGeometry ellipse;
    ellipse.nType = ShapeEllipse;
    ellipse.nX1 = kWidth / 2;
    ellipse.nY1 = kHeight / 2;
    ellipse.nX2 = kWidth / 2 - 50;
    ellipse.nY2 = kHeight / 2 - 50;
    ellipse.nLeft = 50;
    ellipse.nTop = 50;
    ellipse.nRight = kWidth - 50;
    ellipse.nBottom = kHeight - 50;
    dialog.ApplyShapeAlpha(255, ellipse);
    dialog.show();
    dialog.resize(1600, 920);
    QApplication::processEvents();
    QWidget *area = dialog.Control(CCutoutDlg::IdPictureArea);
    QImage target(area->size(), QImage::Format_RGB32);

    for (const char *zoomKey : { "O", "N", "M" }) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_O + (zoomKey[0] - 'O'), Qt::NoModifier);
        if (zoomKey[0] != 'O') {
            for (int i = 0; i < 3; ++i)
                QApplication::sendEvent(&dialog, &key);
        }
        const QString label = QStringLiteral("paint of the area, zoom %1").arg(dialog.Zoom());
        measure(label.toUtf8().constData(), 20, [&] {
            QPainter painter(&target);
            dialog.RenderPictureArea(painter, target.rect());
        });
        QKeyEvent reset(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &reset);
    }

    // A drag: press, then moves across the picture with their repaints.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 300), QPointF(100, 300),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &press);
    int x = 100;
    measure("erase-brush move with its repaint", 200, [&] {
        x += 3;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 300), QPointF(x, 300), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        area->repaint();
    });
    const QPoint erased = dialog.ViewToPicture(QPoint(x, 300));
    std::printf("alpha where the brush went: %d\n", dialog.Work().Alpha(erased.x(), erased.y()));
    return 0;
}
