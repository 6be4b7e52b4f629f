#pragma once

// The sprite scene the software-device and OpenGL sprite benchmarks share,
// so both renderers draw the same work: one 1024 x 1024 atlas page of 32 x 32
// cells (random colours, alpha 0x80), 10,000 sprites placed in a 1024 x 768
// frame, and the number of rasteriser threads both use (the device's own
// threads, llvmpipe's LP_NUM_THREADS).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace benchsupport {

struct SpriteScene {
    static constexpr int kWidth = 1024, kHeight = 768;
    static constexpr int kSprites = 10000;
    static constexpr int kPage = 1024, kSprite = 32;
    std::vector<uint32_t> page; // kPage × kPage ARGB words
    std::vector<float> x, y, u, v;
};

inline const SpriteScene& spriteScene()
{
    static const SpriteScene scene = [] {
        using S = SpriteScene;
        S s;
        s.page.resize(size_t(S::kPage) * S::kPage);
        uint32_t seed = 1;
        for (auto& p : s.page) {
            seed = seed * 1664525u + 1013904223u;
            p = 0x80000000u | (seed >> 8);
        }
        for (int i = 0; i < S::kSprites; ++i) {
            seed = seed * 1664525u + 1013904223u;
            s.x.push_back(float((seed >> 8) % (S::kWidth - S::kSprite)));
            seed = seed * 1664525u + 1013904223u;
            s.y.push_back(float((seed >> 8) % (S::kHeight - S::kSprite)));
            const int cell = i % ((S::kPage / S::kSprite) * (S::kPage / S::kSprite));
            s.u.push_back(float(cell % (S::kPage / S::kSprite) * S::kSprite));
            s.v.push_back(float(cell / (S::kPage / S::kSprite) * S::kSprite));
        }
        return s;
    }();
    return scene;
}

// The rasteriser threads: one a processor, at most 8; HO_BENCH_THREADS (1 to
// 64) sets the number instead (1 rasterises on the measuring thread, so that
// callgrind counts a whole frame).
inline int spriteThreads()
{
    if (const char* text = std::getenv("HO_BENCH_THREADS"); text != nullptr && std::atoi(text) > 0)
        return std::min(std::atoi(text), 64);
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
}

} // namespace benchsupport
