#pragma once

// Where the page view puts the two page pictures and how its coordinates map
// to picture pixels. The left picture starts at the view's origin and the
// right one at the left picture's shown width; both are scaled by the zoom.
// Every drawing layer and every mouse conversion goes through this one
// mapping, so outlines, labels and pictures can never drift apart.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

enum ViewSide : int {
    NoViewSide = 0,
    LeftViewSide = 1,
    RightViewSide = 2,
};

class CViewGeometry
{
public:
    // An empty size means no picture on that side; a picture that is loaded
    // but not shown counts as absent.
    void SetPictures(QSize left, bool showLeft, QSize right, bool showRight);
    // Percent, 100 = one picture pixel per view pixel; values below 1 are
    // taken as 1 so the conversion never divides by zero.
    void SetZoom(int percent);
    // Horizontal shifts of the pictures in picture pixels (the grid
    // compensation of the compensated view); 0 elsewhere.
    void SetOffsets(double left, double right);

    int Zoom() const { return m_zoom; }
    double OffsetL() const { return m_offsetL; }
    double OffsetR() const { return m_offsetR; }
    bool HasPicture(int side) const;
    QSize PictureSize(int side) const;

    // The x origin of the right page: the left picture's width at the zoom
    // when the left page is shown, else 0.
    int LeftShownWidth() const;
    // The scroll area: both shown pictures side by side, the taller height.
    QSize TotalSize() const;

    // value × zoom / 100, truncating toward zero.
    int Scale(int value) const { return int(qint64(value) * m_zoom / 100); }

    // Where a side's page lies in the view without the picture shifts: the
    // device's grid stays there while the compensated view moves the picture.
    QPoint PageOrigin(int side) const;
    // View position of a side's picture pixel (0, 0).
    QPoint PictureOrigin(int side) const;
    // The rectangle a side's picture covers in the view; empty without one.
    QRect PictureRect(int side) const;

    QPoint PictureToView(QPoint picturePoint, int side) const;
    // The one conversion from a view point (a mouse point plus the scroll
    // position) to picture pixels: minus the side's origin (the left page's
    // shown width on the right page), divided by the zoom.
    QPoint ViewToPicture(QPoint viewPoint, int side) const;
    // The side whose picture a view point falls on: the right page from its
    // origin on, the left page before it; NoViewSide without a picture there.
    int SideAt(QPoint viewPoint) const;
    // The page side an outline drawn or hit at the view point belongs to: the
    // right page only beyond the left page's shown width (the column at that
    // width is still the left page's edge), the right page everywhere when no
    // left page is shown. Outlines are kept per side, so drawing, editing and
    // hit-testing all decide with this one rule.
    int PageSideAt(QPoint viewPoint) const;

private:
    QSize m_size[2];
    bool m_shown[2] = { false, false };
    int m_zoom = 100;
    double m_offsetL = 0;
    double m_offsetR = 0;
};

// Pictures scaled to a zoom are kept, one per side, until the picture or the
// size changes, so a paint never rescales a page.
class CScaledPictureCache
{
public:
    // The picture at the size: the source itself at its own size, else a
    // smoothly scaled copy made once.
    const QImage &Scaled(int side, const QImage &source, QSize size);
    void Clear();

private:
    struct Entry
    {
        qint64 sourceKey = 0;
        QImage image;
    };
    Entry m_entries[2];
};
