/*
 * Draws the program's icons with QPainter at run time, so no picture files have to be loaded.
 * Toolbar pictures come either from the current Qt style or from small paint routines that share
 * one helper, which supplies a transparent canvas and an antialiasing painter. The book mark is
 * drawn in proportion to a rectangle and therefore serves the window icon, the splash and a
 * toolbar button alike. A QApplication must exist before these functions are called, since pixmaps
 * and the style depend on it.
 */
#include "app/widgets/appicons.h"

#include <QApplication>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QStyle>

namespace {

// The coordinates in the paint routines below are written for this size, so changing it alone
// would not scale the pictures.
constexpr int kSize = 40;
const QColor kInk(40, 70, 140);

// A new pixmap has undefined contents, so the transparent fill is what keeps stray pixels out of
// the unpainted parts.
QPixmap canvas(int size = kSize)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

QIcon standard(QStyle::StandardPixmap sp)
{
    return QApplication::style()->standardIcon(sp);
}

// A book with a touch point: the program's mark.
void drawBook(QPainter &p, const QRectF &r)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Points are fractions of the rectangle, with each axis scaled separately, so a rectangle that
    // is not square stretches the book instead of cropping it.
    const qreal w = r.width(), h = r.height();
    QPainterPath left, right;
    left.moveTo(r.left() + w * 0.5, r.top() + h * 0.22);
    left.cubicTo(r.left() + w * 0.35, r.top() + h * 0.12, r.left() + w * 0.15, r.top() + h * 0.14,
        r.left() + w * 0.06, r.top() + h * 0.2);
    left.lineTo(r.left() + w * 0.06, r.top() + h * 0.86);
    left.cubicTo(r.left() + w * 0.18, r.top() + h * 0.8, r.left() + w * 0.36, r.top() + h * 0.8,
        r.left() + w * 0.5, r.top() + h * 0.9);
    left.closeSubpath();
    // Mirrors the left page about the vertical centre line: x becomes 2 * left + w - x. For the
    // splash rectangle (left 150, width 100) the outer edge at 156 moves to 244, while the spine
    // at 200 stays put, so the pages meet.
    right = QTransform().translate(r.left() * 2 + w, 0).scale(-1, 1).map(left);
    // The line grows with the picture but never falls below one pixel: width 16 would give 0.67
    // and is raised to 1, width 128 gives 5.3.
    p.setPen(QPen(kInk, qMax(1.0, w / 24)));
    p.setBrush(QColor(250, 250, 240));
    p.drawPath(left);
    p.setBrush(QColor(235, 242, 255));
    p.drawPath(right);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 40, 40));
    p.drawEllipse(QPointF(r.left() + w * 0.72, r.top() + h * 0.5), w * 0.09, w * 0.09);
}

// Calls the painting function before returning and does not keep it, which is why the callers'
// lambdas may capture their arguments by reference.
QIcon drawn(const std::function<void(QPainter &)> &paint)
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return QIcon(pm);
}

// The mark is centred in the same rectangle as the lens, so a longer text than one character would
// soon run over the rim.
QIcon magnifier(const QString &mark)
{
    return drawn([&](QPainter &p) {
        p.setPen(QPen(kInk, 3));
        p.setBrush(QColor(230, 240, 255));
        p.drawEllipse(QRectF(6, 5, 22, 22));
        p.setPen(QPen(kInk, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(25, 24), QPointF(34, 34));
        QFont f = p.font();
        f.setPixelSize(14);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kInk);
        p.drawText(QRectF(6, 5, 22, 22), Qt::AlignCenter, mark);
    });
}

QIcon letter(const QString &text, const QColor &colour)
{
    return drawn([&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(4, 4, 32, 32), 6, 6);
        QFont f = p.font();
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(4, 4, 32, 32), Qt::AlignCenter, text);
    });
}

// Kind 0 is a rectangle and 1 a triangle; any other value gives the ellipse.
QIcon shape(int kind)
{
    return drawn([&](QPainter &p) {
        p.setPen(QPen(QColor(200, 30, 30), 3));
        p.setBrush(QColor(255, 220, 220));
        if (kind == 0)
            p.drawRect(QRectF(6, 9, 28, 22));
        else if (kind == 1)
            p.drawPolygon(QPolygon({ QPoint(20, 6), QPoint(35, 33), QPoint(5, 33) }));
        else
            p.drawEllipse(QRectF(5, 9, 30, 22));
    });
}

QIcon folder()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(150, 110, 20), 2));
        p.setBrush(QColor(250, 210, 90));
        QPolygonF back({ QPointF(4, 10), QPointF(15, 10), QPointF(18, 14), QPointF(36, 14),
            QPointF(36, 33), QPointF(4, 33) });
        p.drawPolygon(back);
        // The front panel is painted second so that it covers the lower part of the back one.
        p.setBrush(QColor(255, 228, 130));
        p.drawPolygon(
            QPolygonF({ QPointF(4, 33), QPointF(9, 19), QPointF(39, 19), QPointF(34, 33) }));
    });
}

QIcon rotation(bool clockwise)
{
    return drawn([clockwise](QPainter &p) {
        // Turns x into 40 - x, so one set of coordinates serves both directions; it must be set
        // before anything is drawn.
        if (!clockwise) {
            p.translate(kSize, 0);
            p.scale(-1, 1);
        }
        p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, counted anticlockwise from three o'clock. The arc
        // runs from 100 to 380 degrees, leaving a gap at the upper right, and the arrowhead sits
        // on its start near the top.
        p.drawArc(QRectF(7, 7, 26, 26), 100 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawPolygon(QPolygonF({ QPointF(17, 1), QPointF(26, 8), QPointF(16, 14) }));
    });
}

QIcon pencil()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(QRectF(5, 5, 22, 30));
        // The sheet is already drawn, so only the pencil is turned about (20, 20). Its tip at (0,
        // 15) ends near (9, 31), at the lower left.
        p.translate(20, 20);
        p.rotate(45);
        p.setBrush(QColor(240, 180, 40));
        p.drawRect(QRectF(-4, -16, 8, 24));
        p.setBrush(kInk);
        p.drawPolygon(QPolygonF({ QPointF(-4, 8), QPointF(4, 8), QPointF(0, 15) }));
    });
}

QIcon hook()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The two links overlap by four units, from x 18 to 22, and stay unfilled so that both
        // outlines show.
        p.drawRoundedRect(QRectF(4, 14, 18, 12), 6, 6);
        p.drawRoundedRect(QRectF(18, 14, 18, 12), 6, 6);
    });
}

} // namespace

QIcon AppIcon()
{
    QIcon icon;
    // Each size is drawn afresh instead of scaled from one picture, which keeps the outlines crisp
    // in small icons.
    for (int size : { 16, 24, 32, 48, 64, 128 }) {
        QPixmap pm = canvas(size);
        QPainter p(&pm);
        drawBook(p, QRectF(0, 0, size, size));
        icon.addPixmap(pm);
    }
    return icon;
}

QPixmap SplashPixmap()
{
    QPixmap pm(400, 264);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, 264);
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(205, 222, 245));
    // The gradient covers every pixel, so this pixmap needs no transparent fill first.
    p.fillRect(pm.rect(), g);
    p.setPen(QPen(kInk, 2));
    // A QPainter outline reaches one pixel beyond the rectangle's width and height, so it is
    // shrunk by one to stay inside the pixmap.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    drawBook(p, QRectF(150, 170, 100, 80));
    return pm;
}

// Builds a new icon on each call and caches nothing. An id without a case gives the null icon.
QIcon ToolbarIcon(int id)
{
    switch (id) {
    case 32772:
        return standard(QStyle::SP_DialogOpenButton);
    case 32776:
        return standard(QStyle::SP_FileIcon);
    case 32777:
        return pencil();
    case 32779:
        return standard(QStyle::SP_DialogSaveButton);
    case 32781:
        return drawn([](QPainter &p) { drawBook(p, QRectF(2, 4, 36, 32)); });
    case 32783:
        return folder();
    case 32834:
        return magnifier(QStringLiteral("+"));
    case 32835:
        return magnifier(QStringLiteral("-"));
    case 32833:
        return magnifier(QStringLiteral("1"));
    case 32913:
        return rotation(true);
    case 32914:
        return rotation(false);
    case 32877:
        return letter(QStringLiteral("学"), QColor(40, 140, 60));
    case 32878:
        return letter(QStringLiteral("测"), QColor(200, 120, 20));
    case 32867:
        return standard(QStyle::SP_ArrowLeft);
    case 32868:
        return standard(QStyle::SP_ArrowRight);
    case 32869:
        return letter(QStringLiteral("P"), kInk);
    case 32811:
        return shape(0);
    case 32817:
        return shape(1);
    case 32812:
        return shape(2);
    case 32807:
        return standard(QStyle::SP_FileDialogContentsView);
    case 32853:
        return hook();
    case 32816:
        return standard(QStyle::SP_DialogHelpButton);
    case 32787:
        return standard(QStyle::SP_DialogCloseButton);
    default:
        return QIcon();
    }
}
