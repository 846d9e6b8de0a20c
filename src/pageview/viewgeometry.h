#pragma once

// Where the page view puts the two page pictures and how its coordinates map
// to picture pixels. The left picture starts at the view's origin and the
// right one at the left picture's shown width; both are scaled by the zoom.
// Every drawing layer and every mouse conversion goes through this one
// mapping, so outlines, labels and pictures can never drift apart.

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QThreadPool>

#include <functional>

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
// size changes. The smooth copy is made on a worker thread, so a paint never
// waits for it: until it is ready the painter scales the exposed part fast,
// and the owner is told to repaint when the smooth copy arrives.
//
// Memory the process has just been given is slow to touch the first time
// (each page is faulted in, many times slower than copying it), so a paint
// never writes a picture into new memory: the copies a zoom change drops are
// kept, one per side, and the next fast copy is made in their memory; when
// none is large enough, memory is made ready on a worker for the next paint.
class CScaledPictureCache
{
public:
    CScaledPictureCache();
    // Waits for a copy under way: its thread reads the source picture.
    ~CScaledPictureCache();

    CScaledPictureCache(const CScaledPictureCache &) = delete;
    CScaledPictureCache &operator=(const CScaledPictureCache &) = delete;

    // Called on the owner's thread when a smooth copy is ready.
    void SetReadyCallback(std::function<void()> ready);
    // The most memory (bytes) kept per side for the next fast copy; a fast
    // copy is made only for a picture shown (nearly) whole, so the owner
    // gives about what its view can show. 0 keeps nothing.
    void SetSpareLimit(qint64 bytes);
    // The source itself at its own size, else the smooth copy at the size
    // once it is ready; null while it is being made (the first call for a
    // size starts making it).
    const QImage *Scaled(int side, const QImage &source, QSize size);
    // Until then: a copy scaled fast, made once, for a picture shown whole,
    // in the memory of a copy dropped before; null when none is large
    // enough (the caller scales what it shows itself).
    const QImage *FastScaled(int side, const QImage &source, QSize size);
    void Clear();
    // Waits for the copies under way and takes them in (tests, benchmarks).
    void WaitForIdle();

private:
    struct Entry
    {
        qint64 sourceKey = 0;
        QSize size;
        QImage image; // null until the smooth copy arrived
        // Declared before the fast copy whose pixels it holds, so that it
        // goes after it.
        QImage fastMemory;
        QImage fast; // kept until then
        QImage source; // until the copy is started
        quint64 job = 0; // the copy under way or arrived
    };
    void start(int index, quint64 job);
    void take(int index, quint64 job, const QImage &image);
    // Keeps the picture's memory for the next fast copy when it is the
    // largest within the limit that nothing else holds.
    void recycle(int index, QImage image);
    // Drops a picture; a large one is freed on the worker.
    void release(QImage image);
    // Makes memory for a fast copy of the size on the worker when none is
    // kept; the next paint makes the copy in it.
    void prepareSpare(int index, QSize size);

    Entry m_entries[2];
    QImage m_spare[2];
    bool m_sparesWanted[2] = { false, false };
    qint64 m_spareLimit = 0;
    quint64 m_jobs = 0;
    std::function<void()> m_ready;
    // Receives the finished copies on the owner's thread; declared before
    // the pool so that it outlives every job.
    QObject m_receiver;
    QThreadPool m_pool;
    // Draws the bands of a fast copy beside the paint's own thread.
    QThreadPool m_bandPool;
};
