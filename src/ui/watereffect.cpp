/*
 * Simulates ripples with two height fields and draws an image refracted through them. After Create
 * has sized the fields, Drop adds a disc of height to one of them, and each Render draws from
 * field A, then advances one field from the other and flips the page. Source and target must both
 * hold width * height pixels. The outermost cells stay zero and are not drawn, so neighbour reads
 * need no bounds tests.
 */
#include "ui/watereffect.h"

#include <QRandomGenerator>

#include <algorithm>

void CWaterEffect::Create(int width, int height)
{
    // Negative sizes become empty fields, which Drop and Render refuse, as they do sizes below 3.
    width = std::max(width, 0);
    height = std::max(height, 0);
    const size_t cells = size_t(width) * size_t(height);
    m_pFieldA.assign(cells, 0);
    m_pFieldB.assign(cells, 0);
    m_nWidth = width;
    m_nHeight = height;
    m_nPage = 0;
}

void CWaterEffect::Clear()
{
    std::fill(m_pFieldA.begin(), m_pFieldA.end(), 0);
    std::fill(m_pFieldB.begin(), m_pFieldB.end(), 0);
}

void CWaterEffect::Drop(int x, int y, int radius, int height, int page)
{
    if (m_nWidth < 3 || m_nHeight < 3 || radius <= 0)
        return;
    const auto random = [this] {
        return m_random ? m_random() : int(QRandomGenerator::global()->bounded(1 << 30));
    };
    // A random centre keeps the blob whole where the field is wide enough.
    const auto randomCentre = [&](int size) {
        // For size 100 and radius 10 the span is 79 and the centre falls in 11 to 89, so the disc
        // covers at most cells 1 to 98. Without room, the middle is used.
        const int span = size - 2 * radius - 1;
        return span > 0 ? 1 + radius + std::abs(random() % span) : size / 2;
    };
    if (x < 0)
        x = randomCentre(m_nWidth);
    if (y < 0)
        y = randomCentre(m_nHeight);
    std::vector<std::int32_t> &field = page == 0 ? m_pFieldA : m_pFieldB;
    // Offsets clipped so that the cells stay inside the interior, whatever
    // the centre.
    const int left = std::max(-radius, 1 - x);
    const int right = std::min(radius - 1, m_nWidth - 2 - x);
    const int top = std::max(-radius, 1 - y);
    const int bottom = std::min(radius - 1, m_nHeight - 2 - y);
    const int squared = radius * radius;
    for (int cy = top; cy <= bottom; ++cy) {
        for (int cx = left; cx <= right; ++cx) {
            // Heights add up where drops overlap. Radius 1 touches only the centre cell.
            if (cx * cx + cy * cy < squared)
                field[size_t(y + cy) * size_t(m_nWidth) + size_t(x + cx)] += height;
        }
    }
}

void CWaterEffect::Render(const quint32 *source, quint32 *target)
{
    if (m_nWidth < 3 || m_nHeight < 3 || !source || !target)
        return;
    const int w = m_nWidth;
    const qint64 total = qint64(w) * m_nHeight;
    const std::int32_t *a = m_pFieldA.data();
    for (int row = 1; row < m_nHeight - 1; ++row) {
        const qint64 base = qint64(row) * w;
        for (int column = 1; column < w - 1; ++column) {
            const qint64 i = base + column;
            // The slopes to the right and lower neighbours displace the sample by an eighth: dx =
            // 16 and dy = -8 read two pixels right and one row up.
            const std::int32_t dx = a[i] - a[i + 1];
            const std::int32_t dy = a[i] - a[i + w];
            const qint64 j = i + qint64(w) * (dy >> 3) + (dx >> 3);
            // A sample outside the image leaves the target pixel as it was.
            if (j <= 0 || j >= total)
                continue;
            const quint32 pixel = source[j];
            if (!m_bShaded) {
                target[i] = pixel & 0xFFFFFFu;
                continue;
            }
            // A slope of 20 darkens each channel by 20, and the clamp stops a channel of 10 at 0.
            const auto shade = [dx](quint32 byte) {
                return quint32(std::clamp<std::int32_t>(std::int32_t(byte) - dx, 0, 255));
            };
            target[i] = (shade((pixel >> 16) & 0xFF) << 16) | (shade((pixel >> 8) & 0xFF) << 8)
                | shade(pixel & 0xFF);
        }
    }

    // Page 0 writes A from B, page 1 B from A.
    std::int32_t *next = m_nPage == 0 ? m_pFieldA.data() : m_pFieldB.data();
    const std::int32_t *other = m_nPage == 0 ? m_pFieldB.data() : m_pFieldA.data();
    for (int row = 1; row < m_nHeight - 1; ++row) {
        const qint64 base = qint64(row) * w;
        for (int column = 1; column < w - 1; ++column) {
            const qint64 i = base + column;
            // A quarter of the eight neighbours' sum minus the cell's own older value. Neighbours
            // come from the other field, so next can be overwritten in place.
            const std::int32_t n
                = ((other[i - w - 1] + other[i - w] + other[i - w + 1] + other[i - 1] + other[i + 1]
                       + other[i + w - 1] + other[i + w] + other[i + w + 1])
                      >> 2)
                - next[i];
            // Damping takes off a fraction: with a shift of 5, 100 becomes 97. A larger shift lets
            // waves last longer.
            next[i] = n - (n >> m_nDamping);
        }
    }
    m_nPage ^= 1;
}
