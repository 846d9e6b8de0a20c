// One water frame on the about box's banner (478 x 93): displacement,
// shading and one propagation step, with the field kept busy by a drop every
// few frames as the mouse would. Prints microseconds per frame; the about box
// runs one frame every 30 ms. Build in Release:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF
//   cmake --build build/release --target bench_watereffect && build/release/bench/bench_watereffect
#include "ui/watereffect.h"

#include <QElapsedTimer>

#include <cstdio>
#include <vector>

int main()
{
    constexpr int kWidth = 478, kHeight = 93, kFrames = 20000;
    CWaterEffect water;
    water.Create(kWidth, kHeight);
    std::vector<quint32> source(size_t(kWidth) * kHeight), target(source.size());
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = quint32(i * 2654435761u) & 0xFFFFFFu;
    quint64 checksum = 0;
    QElapsedTimer timer;
    timer.start();
    for (int frame = 0; frame < kFrames; ++frame) {
        if (frame % 8 == 0)
            water.Drop((frame * 37) % kWidth, (frame * 11) % kHeight, frame % 16 ? 5 : 10, 50,
                water.Page());
        water.Render(source.data(), target.data());
        checksum += target[size_t(frame) % target.size()];
    }
    const double micros = double(timer.nsecsElapsed()) / 1e3 / kFrames;
    std::printf("water frame 478x93: %.1f us per frame (%d frames, checksum %llu)\n", micros,
        kFrames, static_cast<unsigned long long>(checksum));
    return 0;
}
