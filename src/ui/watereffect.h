#pragma once

// The about box's water ripple: two integer height fields of the banner's
// size. Each frame displaces and shades the pixels of a source image into a
// target image by the slope of field A, then lets the waves run one step
// from one field into the other and swaps their roles. Pixels are 32-bit
// words 0x00RRGGBB, rows in the fields' order.

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <vector>

class CWaterEffect
{
public:
    CWaterEffect() = default;

    // Frees old fields, makes both width x height, zeroed; page 0.
    void Create(int width, int height);
    // Zeroes both fields.
    void Clear();
    // Adds a round blob of the radius and height to the field of the page
    // (0 A, 1 B). A negative x or y is replaced by a random position. Only
    // interior cells are touched, wherever the centre lies.
    void Drop(int x, int y, int radius, int height, int page);
    // One frame: displacement and shading from source into target, then one
    // propagation step into the page's field, then the page flips. Both
    // arrays hold width x height pixels; border pixels of the target are
    // never written.
    void Render(const quint32 *source, quint32 *target);

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int Page() const { return m_nPage; }
    int Damping() const { return m_nDamping; }
    const std::vector<std::int32_t> &FieldA() const { return m_pFieldA; }
    const std::vector<std::int32_t> &FieldB() const { return m_pFieldB; }

    // The random source of random drops (tests fix it).
    std::function<int()> m_random;

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bShaded = true;
    int m_nPage = 0;
    int m_nDamping = 5;
    std::vector<std::int32_t> m_pFieldA;
    std::vector<std::int32_t> m_pFieldB;
};
