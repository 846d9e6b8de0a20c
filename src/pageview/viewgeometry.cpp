#include "pageview/viewgeometry.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <latch>
#include <utility>
#include <vector>

namespace {

int index(int side)
{
    return side == LeftViewSide ? 0 : side == RightViewSide ? 1 : -1;
}

// Division rounding toward minus infinity, so points just left of a page's
// origin map to negative picture pixels instead of pixel 0.
int floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return int(q);
}

// The fast copy is made in bands of rows side by side: a nearest-pixel
// scale reads far more memory than it writes, more than one core reads in
// a frame.
constexpr int kFastBands = 4;

// Nearest pixel: each target pixel takes the source pixel under its centre.
// Rows first to last (exclusive) of a target of the size at bits; the
// source is a 32-bit format the target has too.
void scaleBand(const QImage &source, uchar *bits, QSize size, const std::vector<int> &columns,
    int first, int last)
{
    const qint64 height = source.height();
    for (int y = first; y < last; ++y) {
        const int sourceRow = int((2 * y + 1) * height / (2 * size.height()));
        const auto *from = reinterpret_cast<const quint32 *>(source.constScanLine(sourceRow));
        auto *to = reinterpret_cast<quint32 *>(bits + qsizetype(y) * size.width() * 4);
        for (int x = 0; x < size.width(); ++x)
            to[x] = from[columns[x]];
    }
}

} // namespace

void CViewGeometry::SetPictures(QSize left, bool showLeft, QSize right, bool showRight)
{
    m_size[0] = left;
    m_size[1] = right;
    m_shown[0] = showLeft;
    m_shown[1] = showRight;
}

void CViewGeometry::SetZoom(int percent)
{
    m_zoom = std::max(percent, 1);
}

void CViewGeometry::SetOffsets(double left, double right)
{
    m_offsetL = left;
    m_offsetR = right;
}

bool CViewGeometry::HasPicture(int side) const
{
    const int i = index(side);
    return i >= 0 && m_shown[i] && !m_size[i].isEmpty();
}

QSize CViewGeometry::PictureSize(int side) const
{
    const int i = index(side);
    return i >= 0 && m_shown[i] ? m_size[i] : QSize();
}

int CViewGeometry::LeftShownWidth() const
{
    return m_shown[0] && !m_size[0].isEmpty() ? Scale(m_size[0].width()) : 0;
}

QSize CViewGeometry::TotalSize() const
{
    int width = 0;
    int height = 0;
    for (int i = 0; i < 2; ++i) {
        if (!m_shown[i] || m_size[i].isEmpty())
            continue;
        width += Scale(m_size[i].width());
        height = std::max(height, Scale(m_size[i].height()));
    }
    return QSize(width, height);
}

QPoint CViewGeometry::PageOrigin(int side) const
{
    return side == RightViewSide ? QPoint(LeftShownWidth(), 0) : QPoint();
}

QPoint CViewGeometry::PictureOrigin(int side) const
{
    // The offsets are picture pixels: they scale with the zoom like the
    // outlines that move with them.
    if (side == LeftViewSide)
        return QPoint(Scale(int(std::trunc(m_offsetL))), 0);
    if (side == RightViewSide)
        return QPoint(LeftShownWidth() + Scale(int(std::trunc(m_offsetR))), 0);
    return QPoint();
}

QRect CViewGeometry::PictureRect(int side) const
{
    const QSize size = PictureSize(side);
    if (size.isEmpty())
        return QRect();
    return QRect(PictureOrigin(side), QSize(Scale(size.width()), Scale(size.height())));
}

QPoint CViewGeometry::PictureToView(QPoint picturePoint, int side) const
{
    return PictureOrigin(side) + QPoint(Scale(picturePoint.x()), Scale(picturePoint.y()));
}

QPoint CViewGeometry::ViewToPicture(QPoint viewPoint, int side) const
{
    const QPoint relative = viewPoint - PictureOrigin(side);
    return QPoint(
        floorDiv(qint64(relative.x()) * 100, m_zoom), floorDiv(qint64(relative.y()) * 100, m_zoom));
}

int CViewGeometry::SideAt(QPoint viewPoint) const
{
    if (HasPicture(RightViewSide) && viewPoint.x() >= PictureOrigin(RightViewSide).x())
        return RightViewSide;
    if (HasPicture(LeftViewSide))
        return LeftViewSide;
    return HasPicture(RightViewSide) ? RightViewSide : NoViewSide;
}

int CViewGeometry::PageSideAt(QPoint viewPoint) const
{
    const int width = LeftShownWidth();
    return width <= 0 || viewPoint.x() > width ? RightViewSide : LeftViewSide;
}

CScaledPictureCache::CScaledPictureCache()
{
    // One copy per side at a time, and one buffer being made ready for a
    // fast copy beside them.
    m_pool.setMaxThreadCount(3);
    m_bandPool.setMaxThreadCount(kFastBands - 1);
}

CScaledPictureCache::~CScaledPictureCache()
{
    m_pool.clear();
    m_pool.waitForDone();
}

void CScaledPictureCache::SetReadyCallback(std::function<void()> ready)
{
    m_ready = std::move(ready);
}

void CScaledPictureCache::SetSpareLimit(qint64 bytes)
{
    m_spareLimit = bytes;
    for (QImage &spare : m_spare) {
        if (spare.sizeInBytes() > bytes)
            release(std::exchange(spare, QImage()));
    }
}

void CScaledPictureCache::recycle(int index, QImage image)
{
    QImage &spare = m_spare[index];
    // Of two alike, the one just dropped: its pages are the warmer.
    if (image.isDetached() && image.sizeInBytes() <= m_spareLimit
        && image.sizeInBytes() >= spare.sizeInBytes())
        std::swap(spare, image);
    release(std::move(image));
}

void CScaledPictureCache::release(QImage image)
{
    // Giving a large picture's memory back to the system can take longer
    // than a frame; it goes on a worker, never inside a paint.
    constexpr qsizetype kLarge = 1024 * 1024;
    if (image.isDetached() && image.sizeInBytes() >= kLarge)
        m_pool.start([image = std::move(image)]() mutable { image = QImage(); });
}

const QImage *CScaledPictureCache::Scaled(int side, const QImage &source, QSize size)
{
    if (source.size() == size || source.isNull())
        return &source;
    const int index = side == RightViewSide ? 1 : 0;
    Entry &entry = m_entries[index];
    if (entry.sourceKey == source.cacheKey() && entry.size == size)
        return entry.image.isNull() ? nullptr : &entry.image;
    entry.fast = QImage();
    recycle(index, std::move(entry.fastMemory));
    recycle(index, std::move(entry.image));
    entry = Entry { source.cacheKey(), size, QImage(), QImage(), QImage(), source, ++m_jobs };
    // Started after the paint that asked for it, so that the scaling does
    // not take the processor from that paint.
    const quint64 job = entry.job;
    QMetaObject::invokeMethod(
        &m_receiver, [this, index, job] { start(index, job); }, Qt::QueuedConnection);
    return nullptr;
}

const QImage *CScaledPictureCache::FastScaled(int side, const QImage &source, QSize size)
{
    const int index = side == RightViewSide ? 1 : 0;
    Entry &entry = m_entries[index];
    if (entry.sourceKey != source.cacheKey() || entry.size != size || size.isEmpty())
        return nullptr;
    if (!entry.fast.isNull())
        return &entry.fast;
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    QImage &spare = m_spare[index];
    if (spare.sizeInBytes() < bytesPerLine * size.height()) {
        prepareSpare(index, size);
        return nullptr;
    }
    entry.fastMemory = std::move(spare);
    spare = QImage();
    // The spare is held by nothing else, so writing to it copies nothing.
    const QImage::Format format
        = source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    entry.fast = QImage(entry.fastMemory.bits(), size.width(), size.height(), bytesPerLine, format);
    if (source.format() != format) {
        // Pictures are loaded in the two formats above; anything else is
        // converted by the painter.
        QPainter painter(&entry.fast);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRect(QPoint(), size), source);
        return &entry.fast;
    }
    std::vector<int> columns(size_t(size.width()));
    for (int x = 0; x < size.width(); ++x)
        columns[size_t(x)] = int((2 * x + 1) * qint64(source.width()) / (2 * size.width()));
    uchar *bits = entry.fastMemory.bits();
    const int bands = std::clamp(size.height() / 64, 1, kFastBands);
    std::latch scaled(bands - 1);
    for (int band = 1; band < bands; ++band) {
        m_bandPool.start([&, band] {
            scaleBand(source, bits, size, columns, size.height() * band / bands,
                size.height() * (band + 1) / bands);
            scaled.count_down();
        });
    }
    scaleBand(source, bits, size, columns, 0, size.height() / bands);
    scaled.wait();
    return &entry.fast;
}

void CScaledPictureCache::prepareSpare(int index, QSize size)
{
    if (m_sparesWanted[index] || qint64(size.width()) * size.height() * 4 > m_spareLimit)
        return;
    m_sparesWanted[index] = true;
    // Its memory is touched on the worker, so that the paint that makes the
    // fast copy in it does not wait for the memory to be faulted in.
    m_pool.start([this, index, size] {
        QImage memory(size, QImage::Format_RGB32);
        memory.fill(0);
        QMetaObject::invokeMethod(
            &m_receiver,
            [this, index, memory = std::move(memory)]() mutable {
                m_sparesWanted[index] = false;
                recycle(index, std::move(memory));
            },
            Qt::QueuedConnection);
    });
}

void CScaledPictureCache::start(int index, quint64 job)
{
    Entry &entry = m_entries[index];
    if (entry.job != job || entry.source.isNull())
        return;
    // The worker has its own reference to the pixels: the view may replace
    // its picture meanwhile.
    const QImage source = entry.source;
    const QSize size = entry.size;
    entry.source = QImage();
    m_pool.start([this, index, job, source, size] {
        QImage scaled = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QMetaObject::invokeMethod(
            &m_receiver, [this, index, job, scaled] { take(index, job, scaled); },
            Qt::QueuedConnection);
    });
}

void CScaledPictureCache::take(int index, quint64 job, const QImage &image)
{
    Entry &entry = m_entries[index];
    // A copy for a zoom or picture that is gone already is dropped.
    if (entry.job != job || !entry.image.isNull())
        return;
    entry.image = image;
    entry.fast = QImage();
    recycle(index, std::move(entry.fastMemory));
    if (m_ready)
        m_ready();
}

void CScaledPictureCache::Clear()
{
    for (Entry &entry : m_entries) {
        entry.fast = QImage();
        entry = Entry();
    }
    for (QImage &spare : m_spare)
        spare = QImage();
}

void CScaledPictureCache::WaitForIdle()
{
    QCoreApplication::sendPostedEvents(&m_receiver, QEvent::MetaCall);
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents(&m_receiver, QEvent::MetaCall);
}
