// The cut-out tools on a 3000 x 2000 crop: brushes (one mouse move each),
// fills, the colour selection, the border trace and edge passes, and the
// finishing operations. Each figure is milliseconds per call, the mean and
// the fastest; an answer within a frame means about 16 ms, and anything
// above 50 ms needs the dialog to show that it is busy. The undoable
// operations include their undo copy of the picture (24 MB here), whose first
// touch of fresh memory is most of their time on a busy machine. Build in
// Release:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=ON
//   cmake --build build/release --target bench_cutout && build/release/bench/bench_cutout
#include "pageview/cutoutcore.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

constexpr int kWidth = 3000, kHeight = 2000;

// A photo-like crop: smooth colour ramps with noise, so colour sets and edge
// tests see many distinct colours.
QImage MakePicture()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28);
            row[x] = qRgb((x / 12 + noise) & 0xFF, (y / 8 + noise) & 0xFF, ((x + y) / 20) & 0xFF);
        }
    }
    return image;
}

ShapeGeometry Ellipse()
{
    ShapeGeometry shape;
    shape.nType = ShapeEllipse;
    shape.nX1 = kWidth / 2;
    shape.nY1 = kHeight / 2;
    shape.nX2 = kWidth / 2 - 50;
    shape.nY2 = kHeight / 2 - 50;
    shape.nLeft = 50;
    shape.nTop = 50;
    shape.nRight = kWidth - 50;
    shape.nBottom = kHeight - 50;
    return shape;
}

// A fresh cut-out with the ellipse opaque, as the dialog opens it.
void Fresh(CCutoutWork &work, const QImage &picture)
{
    work.SetImage(picture, QString(), 0, 0, false);
    work.ApplyShapeAlpha(255, Ellipse());
}

// Prints the mean and the fastest call: the machine may be shared, and the
// fastest call shows what the code itself costs.
void Report(const char *what, int calls, const std::function<void()> &setup,
    const std::function<void()> &run)
{
    qint64 total = 0;
    qint64 fastest = std::numeric_limits<qint64>::max();
    for (int i = 0; i < calls; ++i) {
        setup();
        QElapsedTimer timer;
        timer.start();
        run();
        const qint64 spent = timer.nsecsElapsed();
        total += spent;
        fastest = std::min(fastest, spent);
    }
    const double mean = double(total) / 1e6 / calls, best = double(fastest) / 1e6;
    std::printf("%-44s %8.2f ms (fastest %7.2f ms)%s\n", what, mean, best,
        best > 50 ? "   slow: show progress" : "");
}

} // namespace

int main()
{
    const QImage picture = MakePicture();
    CCutoutWork work;
    const auto fresh = [&] { Fresh(work, picture); };
    const auto none = [] {};

    Report(
        "open: copy and alpha", 3, none, [&] { work.SetImage(picture, QString(), 0, 0, false); });
    Report(
        "open: ellipse shape made opaque", 3, none, [&] { work.ApplyShapeAlpha(255, Ellipse()); });

    fresh();
    for (int radius : { 5, 20, 50 }) {
        for (int round : { 0, 1 }) {
            char label[64];
            std::snprintf(label, sizeof label, "erase brush r=%d %s (per move)", radius,
                round ? "round" : "square");
            work.Settings().nBrushWidth = radius;
            work.Settings().nBrushType = round;
            int step = 0;
            Report(label, 200, none, [&] {
                work.EraseBrush(300 + step * 7, 1000, 1.0, 0, false);
                ++step;
            });
        }
    }
    work.Settings().nBrushWidth = 20;
    work.Settings().nBrushType = 0;
    {
        int step = 0;
        Report("restore brush r=20 zoom 0.4 (per move)", 200, none, [&] {
            work.RestoreBrush(100 + step * 3, 400, 0.4, 0, false);
            ++step;
        });
    }
    fresh();
    work.TraceBorder();
    {
        int step = 0;
        std::printf("  (border points: %zu)\n", work.Points().size());
        Report("erase brush r=20 in border mode (per move)", 200, none, [&] {
            work.EraseBrush(50 + step, 1000, 1.0, 0, false);
            ++step;
        });
    }

    const auto lasso = [&] {
        fresh();
        for (int i = 0; i < 4000; ++i) {
            const double a = i * 2 * 3.14159265 / 4000;
            const double r = 700 + 200 * std::sin(a * 9);
            work.AddPoint(QPoint(int(1500 + r * std::cos(a)), int(1000 + r * std::sin(a))));
        }
    };
    Report("polygon fill, 4000-point lasso", 5, lasso, [&] { work.Fill(QPoint(1500, 1000), 0); });
    Report(
        "border fill after trace", 5,
        [&] {
            fresh();
            work.TraceBorder();
        },
        [&] { work.Fill(QPoint(1500, 1000), 0); });

    const auto sampled = [&] {
        fresh();
        work.Settings().nBrushWidth = 20;
        for (int i = 0; i < 40; ++i) {
            work.EraseBrush(40 + i * 5, 40, 1.0, 0, false); // outside the ellipse: no samples
            work.EraseBrush(1500 + i * 5, 1000, 1.0, 0, false);
        }
        work.Undo();
        for (int i = 0; i < 10; ++i)
            work.RestoreBrush(1500 + i * 5, 1000, 1.0, 0, false);
        work.EraseBrush(1000, 300, 1.0, 0, false);
    };
    sampled();
    std::printf("  (keep colours: %d, erase colours: %d)\n", work.KeepSet().Count(),
        work.EraseSet().Count());
    for (int mode : { 0, 1, 2 }) {
        char label[64];
        std::snprintf(label, sizeof label, "colour selection, priority %d", mode);
        Report(
            label, 5,
            [&] {
                sampled();
                work.Settings().nPriorityMode = mode;
            },
            [&] { work.ApplyColorSelection(); });
    }

    Report("border trace (J)", 5, fresh, [&] { work.TraceBorder(); });
    Report(
        "edge pass (K)", 5,
        [&] {
            sampled();
            work.ClearPoints();
            work.ClearMask();
        },
        [&] { work.FindEdges(0); });
    Report(
        "white border 5 (with trace)", 5,
        [&] {
            fresh();
            work.Settings().nWhiteBorder = 5;
        },
        [&] { work.WhiteBorder(); });
    Report(
        "shadow 3 at 30 degrees (after white border)", 5,
        [&] {
            fresh();
            work.Settings().nWhiteBorder = 5;
            work.WhiteBorder();
            work.ClearPoints();
            work.ClearMask();
        },
        [&] { work.Shadow(); });
    Report("background", 5, fresh, [&] { work.Background(); });
    Report(
        "undo", 5,
        [&] {
            fresh();
            work.Background();
        },
        [&] { work.Undo(); });
    Report(
        "ants pattern of the border (one tick)", 20,
        [&] {
            if (work.Points().empty()) {
                fresh();
                work.TraceBorder();
            }
        },
        [&] {
            work.AdvanceAntsPhase();
            work.AntsPattern(1.0, 0);
        });

    QTemporaryDir dir;
    Report(
        "save PNG + ini, full size", 1,
        [&] {
            fresh();
            work.SetPath(dir.path() + QStringLiteral("/w001_001_hl.png"));
            work.Settings().bSmallPicture = false;
        },
        [&] { work.Save(nullptr); });
    Report(
        "save PNG + ini, small picture", 3,
        [&] {
            fresh();
            work.SetPath(dir.path() + QStringLiteral("/w001_001_hl.png"));
            work.Settings().bSmallPicture = true;
            work.SetPageWidth(6000);
        },
        [&] { work.Save(nullptr); });
    return 0;
}
