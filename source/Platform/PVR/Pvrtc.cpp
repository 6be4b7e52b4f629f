#include "Platform/PVR/Pvrtc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t kMaxSide = 65536;

// Channel order of the working colours: alpha, red, green, blue.
using Colour = std::array<int32_t, 4>;

// Modulation weights (in eighths of colour B) of the 2-bit codes.
constexpr int32_t kStandardWeights[4] = {0, 3, 5, 8};
// Punch-through mode (4 bpp): code 2 blends half-way and clears alpha.
constexpr int32_t kPunchThroughWeights[4] = {0, 4, 4, 8};

uint32_t nextPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Floor division and the matching remainder for a possibly negative value.
inline int32_t floorDiv(int32_t v, int32_t d)
{
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

inline int32_t expand5(int32_t v)
{
    return (v << 3) | (v >> 2);
}
inline int32_t expand4(int32_t v)
{
    return (v << 4) | v;
}
inline int32_t widen4To5(int32_t v)
{
    return (v << 1) | (v >> 3);
}
inline int32_t widen3To5(int32_t v)
{
    return (v << 2) | (v >> 1);
}

// The 8-bit value of each code of the stored colour fields.
int32_t valueOf5(int32_t code)
{
    return expand5(code);
}
int32_t valueOf4(int32_t code)
{
    return expand5(widen4To5(code));
}
int32_t valueOf3(int32_t code)
{
    return expand5(widen3To5(code));
}
int32_t valueOfAlpha3(int32_t code)
{
    return expand4(code << 1);
}

// One 16-bit colour field: bits 0 to 15 for colour A (bit 0 is then the
// block's mode flag and not part of the colour), 16 to 31 for colour B. Bit 15
// of the field marks an opaque colour (5-5-5 bits, 5-5-4 for A); otherwise it
// holds alpha 3 bits and 4-4-4 colour (4-4-3 for A).
Colour unpackColour(uint32_t field, bool isA)
{
    Colour c;
    if (field & 0x8000) {
        c[0] = 255;
        c[1] = valueOf5((field >> 10) & 31);
        c[2] = valueOf5((field >> 5) & 31);
        c[3] = isA ? valueOf4((field >> 1) & 15) : valueOf5(field & 31);
    } else {
        c[0] = valueOfAlpha3((field >> 12) & 7);
        c[1] = valueOf4((field >> 8) & 15);
        c[2] = valueOf4((field >> 4) & 15);
        c[3] = isA ? valueOf3((field >> 1) & 7) : valueOf4(field & 15);
    }
    return c;
}

// For each field width, the code whose value is the largest at or below an
// 8-bit value (else the smallest) and the smallest at or above it (else the
// largest). Quantising the low colour down and the high one up keeps the
// block's pixels between the two, where the modulation can reach them.
struct QuantTables {
    enum Field { Bits5, Bits4, Bits3, Alpha3, FieldCount };
    uint8_t down[FieldCount][256];
    uint8_t up[FieldCount][256];

    QuantTables()
    {
        fill(Bits5, 32, valueOf5);
        fill(Bits4, 16, valueOf4);
        fill(Bits3, 8, valueOf3);
        fill(Alpha3, 8, valueOfAlpha3);
    }

    void fill(Field field, int32_t codes, int32_t (*value)(int32_t))
    {
        for (int32_t v = 0; v < 256; ++v) {
            int32_t below = 0;
            int32_t above = codes - 1;
            for (int32_t code = 0; code < codes; ++code) {
                if (value(code) <= v)
                    below = code;
            }
            for (int32_t code = codes - 1; code >= 0; --code) {
                if (value(code) >= v)
                    above = code;
            }
            down[field][v] = uint8_t(below);
            up[field][v] = uint8_t(above);
        }
    }
};

const QuantTables& quantTables()
{
    static const QuantTables tables;
    return tables;
}

inline int32_t clampByte(double v)
{
    return v <= 0.0 ? 0 : v >= 255.0 ? 255 : int32_t(v + 0.5);
}

// Packs a colour into its 16-bit field, rounding each channel k down or up
// (up[k]). An alpha nearer 255 than the largest translucent alpha (238)
// makes an opaque colour.
uint32_t packColour(const Colour& c, bool isA, const bool (&up)[4])
{
    const QuantTables& q = quantTables();
    using F = QuantTables::Field;
    auto code = [&](int k, F field) { return uint32_t(up[k] ? q.up[field][c[k]] : q.down[field][c[k]]); };
    if (c[0] >= 247) {
        uint32_t field = 0x8000 | code(1, F::Bits5) << 10 | code(2, F::Bits5) << 5;
        field |= isA ? code(3, F::Bits4) << 1 : code(3, F::Bits5);
        return field;
    }
    uint32_t field = code(0, F::Alpha3) << 12 | code(1, F::Bits4) << 8 | code(2, F::Bits4) << 4;
    field |= isA ? code(3, F::Bits3) << 1 : code(3, F::Bits4);
    return field;
}

struct Grid {
    uint32_t blocksX;
    uint32_t blocksY;
    int32_t blockWidth;  // 4 or 8 pixels
    int32_t blockHeight; // 4 pixels
    // A block's stored position is the column's bits or'ed with the row's:
    // the two never share a bit.
    std::vector<uint32_t> columnBits;
    std::vector<uint32_t> rowBits;

    int32_t paddedWidth() const { return int32_t(blocksX) * blockWidth; }
    int32_t paddedHeight() const { return int32_t(blocksY) * blockHeight; }
    const uint8_t* block(const uint8_t* data, uint32_t bx, uint32_t by) const
    {
        return data + std::size_t(columnBits[bx] | rowBits[by]) * 8;
    }
};

Grid makeGrid(uint32_t width, uint32_t height, bool twoBitsPerPixel)
{
    Grid grid;
    pvrtcBlockCounts(width, height, twoBitsPerPixel, grid.blocksX, grid.blocksY);
    grid.blockWidth = twoBitsPerPixel ? 8 : 4;
    grid.blockHeight = 4;
    grid.columnBits.resize(grid.blocksX);
    grid.rowBits.resize(grid.blocksY);
    for (uint32_t x = 0; x < grid.blocksX; ++x)
        grid.columnBits[x] = pvrtcBlockIndex(x, 0, grid.blocksX, grid.blocksY);
    for (uint32_t y = 0; y < grid.blocksY; ++y)
        grid.rowBits[y] = pvrtcBlockIndex(0, y, grid.blocksX, grid.blocksY);
    return grid;
}

// The unpacked A and B colours of block rows, two rows kept at a time, so the
// bilinear stretch needs memory for two rows only.
class ColourRows {
public:
    ColourRows(const uint8_t* data, const Grid& grid) : m_data(data), m_grid(grid)
    {
        for (Slot& slot : m_slots) {
            slot.a.resize(grid.blocksX);
            slot.b.resize(grid.blocksX);
        }
    }

    // Colours A and B of every block of block row `row`. The pointers stay
    // valid until the second next call with another row.
    void row(uint32_t row, const Colour*& a, const Colour*& b)
    {
        Slot* slot = nullptr;
        for (Slot& s : m_slots) {
            if (s.row == int64_t(row))
                slot = &s;
        }
        if (!slot) {
            slot = &m_slots[m_next];
            m_next ^= 1;
            slot->row = row;
            for (uint32_t x = 0; x < m_grid.blocksX; ++x) {
                uint32_t colourWord = readLe32(m_grid.block(m_data, x, row) + 4);
                slot->a[x] = unpackColour(colourWord & 0xFFFF, true);
                slot->b[x] = unpackColour(colourWord >> 16, false);
            }
        }
        a = slot->a.data();
        b = slot->b.data();
    }

private:
    struct Slot {
        int64_t row = -1;
        std::vector<Colour> a;
        std::vector<Colour> b;
    };
    const uint8_t* m_data;
    const Grid& m_grid;
    Slot m_slots[2];
    int m_next = 0;
};

// The stretched A and B colours of pixel row y, columns 0 to count - 1,
// scaled by blockWidth x blockHeight (16 or 32). Each block's colour sits at
// the centre of the block; the texture wraps around at its edges.
void stretchRow(ColourRows& rows, const Grid& grid, int32_t y, int32_t count, Colour* outA, Colour* outB)
{
    const int32_t bw = grid.blockWidth;
    const int32_t bh = grid.blockHeight;
    int32_t v = y - bh / 2;
    int32_t row0 = floorDiv(v, bh);
    int32_t fy = v - row0 * bh;
    uint32_t r0 = uint32_t((row0 + int32_t(grid.blocksY)) % int32_t(grid.blocksY));
    uint32_t r1 = (r0 + 1) % grid.blocksY;
    const Colour *a0, *b0, *a1, *b1;
    rows.row(r0, a0, b0);
    rows.row(r1, a1, b1);

    for (int32_t x = 0; x < count; ++x) {
        int32_t u = x - bw / 2;
        int32_t col0 = floorDiv(u, bw);
        int32_t fx = u - col0 * bw;
        uint32_t c0 = uint32_t((col0 + int32_t(grid.blocksX)) % int32_t(grid.blocksX));
        uint32_t c1 = (c0 + 1) % grid.blocksX;
        int32_t w00 = (bw - fx) * (bh - fy);
        int32_t w10 = fx * (bh - fy);
        int32_t w01 = (bw - fx) * fy;
        int32_t w11 = fx * fy;
        for (int k = 0; k < 4; ++k) {
            outA[x][k] = a0[c0][k] * w00 + a0[c1][k] * w10 + a1[c0][k] * w01 + a1[c1][k] * w11;
            outB[x][k] = b0[c0][k] * w00 + b0[c1][k] * w10 + b1[c0][k] * w01 + b1[c1][k] * w11;
        }
    }
}

// Blends the stretched colours by a weight in eighths of B into an ARGB word.
inline uint32_t blend(const Colour& a, const Colour& b, int32_t weight, int32_t scale, bool clearAlpha)
{
    int32_t divisor = 8 * scale;
    int32_t half = divisor / 2;
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        int32_t v = (a[k] * (8 - weight) + b[k] * weight + half) / divisor;
        out |= uint32_t(v) << (24 - 8 * k);
    }
    if (clearAlpha)
        out &= 0x00FFFFFF;
    return out;
}

// 2 bpp: the weight of a pixel whose modulation is stored in its block (any
// pixel of a block in direct mode, the even-parity pixels of a block in
// interpolated mode). x and y are wrapped into the grid.
int32_t storedWeight2(const uint8_t* data, const Grid& grid, int32_t x, int32_t y)
{
    int32_t w = grid.paddedWidth();
    int32_t h = grid.paddedHeight();
    x = ((x % w) + w) % w;
    y = ((y % h) + h) % h;
    const uint8_t* block = grid.block(data, uint32_t(x / 8), uint32_t(y / 4));
    uint32_t modulation = readLe32(block);
    bool interpolated = readLe32(block + 4) & 1;
    int32_t lx = x & 7;
    int32_t ly = y & 3;
    if (!interpolated)
        return (modulation >> (ly * 8 + lx)) & 1 ? 8 : 0;
    int32_t k = (ly * 8 + lx) / 2;
    uint32_t code = (modulation >> (2 * k)) & 3;
    // Bits 0 and 20 carry the interpolation kind; the values of those two
    // pixels are their high bit repeated.
    if (k == 0)
        code = (modulation & 2) ? 3 : 0;
    else if (k == 10 && (modulation & 1))
        code = (modulation & (1u << 21)) ? 3 : 0;
    return kStandardWeights[code];
}

int32_t weight2(const uint8_t* data, const Grid& grid, int32_t x, int32_t y)
{
    const uint8_t* block = grid.block(data, uint32_t(x / 8), uint32_t(y / 4));
    bool interpolated = readLe32(block + 4) & 1;
    if (!interpolated || ((x ^ y) & 1) == 0)
        return storedWeight2(data, grid, x, y);
    uint32_t modulation = readLe32(block);
    if ((modulation & 1) == 0) {
        int32_t sum = storedWeight2(data, grid, x - 1, y) + storedWeight2(data, grid, x + 1, y) +
                      storedWeight2(data, grid, x, y - 1) + storedWeight2(data, grid, x, y + 1);
        return (sum + 2) / 4;
    }
    if (modulation & (1u << 20))
        return (storedWeight2(data, grid, x, y - 1) + storedWeight2(data, grid, x, y + 1) + 1) / 2;
    return (storedWeight2(data, grid, x - 1, y) + storedWeight2(data, grid, x + 1, y) + 1) / 2;
}

} // namespace

void pvrtcBlockCounts(uint32_t width, uint32_t height, bool twoBitsPerPixel, uint32_t& blocksX, uint32_t& blocksY)
{
    uint32_t bw = twoBitsPerPixel ? 8 : 4;
    blocksX = nextPowerOfTwo(std::max<uint32_t>((width + bw - 1) / bw, 2));
    blocksY = nextPowerOfTwo(std::max<uint32_t>((height + 3) / 4, 2));
}

uint64_t pvrtcDataSize(uint32_t width, uint32_t height, bool twoBitsPerPixel)
{
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return 0;
    uint32_t bx, by;
    pvrtcBlockCounts(width, height, twoBitsPerPixel, bx, by);
    return uint64_t(bx) * by * 8;
}

uint32_t pvrtcBlockIndex(uint32_t x, uint32_t y, uint32_t blocksX, uint32_t blocksY)
{
    uint32_t minSide = std::min(blocksX, blocksY);
    uint32_t index = 0;
    uint32_t shift = 0;
    uint32_t bit = 1;
    for (; bit < minSide; bit <<= 1) {
        if (y & bit)
            index |= 1u << shift;
        if (x & bit)
            index |= 1u << (shift + 1);
        shift += 2;
    }
    // The longer side's remaining bits follow above the interleaved ones.
    uint32_t rest = (blocksX > blocksY ? x : y) / minSide;
    return index | (rest << shift);
}

void pvrtcDecode(const uint8_t* data, uint32_t width, uint32_t height, bool twoBitsPerPixel, uint32_t* out)
{
    Grid grid = makeGrid(width, height, twoBitsPerPixel);
    const int32_t scale = grid.blockWidth * grid.blockHeight;
    ColourRows rows(data, grid);
    std::vector<Colour> lineA(width);
    std::vector<Colour> lineB(width);

    for (int32_t y = 0; y < int32_t(height); ++y) {
        stretchRow(rows, grid, y, int32_t(width), lineA.data(), lineB.data());
        uint32_t* dst = out + std::size_t(y) * width;
        for (int32_t x = 0; x < int32_t(width); ++x) {
            if (twoBitsPerPixel) {
                dst[x] = blend(lineA[x], lineB[x], weight2(data, grid, x, y), scale, false);
                continue;
            }
            const uint8_t* block = grid.block(data, uint32_t(x / 4), uint32_t(y / 4));
            uint32_t modulation = readLe32(block);
            bool punchThrough = readLe32(block + 4) & 1;
            uint32_t code = (modulation >> (2 * ((y & 3) * 4 + (x & 3)))) & 3;
            if (punchThrough)
                dst[x] = blend(lineA[x], lineB[x], kPunchThroughWeights[code], scale, code == 2);
            else
                dst[x] = blend(lineA[x], lineB[x], kStandardWeights[code], scale, false);
        }
    }
}

namespace {

// The two end colours of a block's pixels along their main axis of change
// (found by power iteration on the covariance of alpha, red, green, blue).
void blockEndColours(const Colour* pixels, int count, Colour& low, Colour& high)
{
    double mean[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k)
            mean[k] += pixels[i][k];
    for (double& m : mean)
        m /= count;

    double cov[4][4] = {};
    for (int i = 0; i < count; ++i) {
        double d[4];
        for (int k = 0; k < 4; ++k)
            d[k] = pixels[i][k] - mean[k];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                cov[r][c] += d[r] * d[c];
    }

    double axis[4] = {0.25, 0.5, 0.5, 0.5};
    // Start from the channel that varies most, so the iteration cannot begin
    // orthogonal to the answer.
    int widest = 0;
    for (int k = 1; k < 4; ++k)
        if (cov[k][k] > cov[widest][widest])
            widest = k;
    axis[widest] += 1.0;
    double length = 0;
    for (int iteration = 0; iteration < 8; ++iteration) {
        double next[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                next[r] += cov[r][c] * axis[c];
        length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2] + next[3] * next[3]);
        if (length < 1e-9)
            break;
        for (int k = 0; k < 4; ++k)
            axis[k] = next[k] / length;
    }

    double tMin = 0, tMax = 0;
    if (length >= 1e-9) {
        for (int i = 0; i < count; ++i) {
            double t = 0;
            for (int k = 0; k < 4; ++k)
                t += (pixels[i][k] - mean[k]) * axis[k];
            tMin = std::min(tMin, t);
            tMax = std::max(tMax, t);
        }
    }
    for (int k = 0; k < 4; ++k) {
        low[k] = clampByte(mean[k] + tMin * axis[k]);
        high[k] = clampByte(mean[k] + tMax * axis[k]);
    }
}

inline Colour colourOf(uint32_t argb)
{
    return {int32_t(argb >> 24), int32_t((argb >> 16) & 0xFF), int32_t((argb >> 8) & 0xFF), int32_t(argb & 0xFF)};
}

} // namespace

void pvrtcEncode4(const uint32_t* pixels, uint32_t width, uint32_t height, uint8_t* out)
{
    const Grid grid = makeGrid(width, height, false);
    const int32_t paddedWidth = grid.paddedWidth();
    const int32_t paddedHeight = grid.paddedHeight();
    const std::size_t blockCount = std::size_t(grid.blocksX) * grid.blocksY;
    // Pixels of the padded grid beyond the picture fade from its last column
    // (row) to its first, the neighbours they have once the texture wraps, so
    // the padding adds no edge of its own.
    auto fade = [](const Colour& from, const Colour& to, int32_t step, int32_t steps) {
        Colour c;
        for (int k = 0; k < 4; ++k)
            c[k] = from[k] + (to[k] - from[k]) * step / steps;
        return c;
    };
    auto sourceRow = [&](int32_t x, uint32_t y) {
        const uint32_t* row = pixels + std::size_t(y) * width;
        if (uint32_t(x) < width)
            return colourOf(row[x]);
        return fade(colourOf(row[width - 1]), colourOf(row[0]), x - int32_t(width) + 1,
                    paddedWidth - int32_t(width) + 1);
    };
    auto source = [&](int32_t x, int32_t y) {
        if (uint32_t(y) < height)
            return sourceRow(x, uint32_t(y));
        return fade(sourceRow(x, height - 1), sourceRow(x, 0), y - int32_t(height) + 1,
                    paddedHeight - int32_t(height) + 1);
    };
    auto blockAt = [&](uint32_t bx, uint32_t by) {
        return out + std::size_t(grid.columnBits[bx] | grid.rowBits[by]) * 8;
    };

    // The end colours of every block, unquantised: A in [0..3], B in [4..7]
    // (alpha, red, green, blue), block (x, y) at y * blocksX + x.
    std::vector<float> ends(blockCount * 8);
    for (uint32_t by = 0; by < grid.blocksY; ++by) {
        for (uint32_t bx = 0; bx < grid.blocksX; ++bx) {
            // Start from the end colours of the pixels the block's colours
            // reach (8 x 8 around its centre, wrapping like the decoder), so
            // that every pixel starts between its stretched A and B.
            constexpr int32_t kReach = 8;
            Colour reach[kReach * kReach];
            for (int32_t i = 0; i < kReach * kReach; ++i) {
                int32_t x = (int32_t(bx) * 4 - 2 + i % kReach + paddedWidth) % paddedWidth;
                int32_t y = (int32_t(by) * 4 - 2 + i / kReach + paddedHeight) % paddedHeight;
                reach[i] = source(x, y);
            }
            Colour low, high;
            blockEndColours(reach, kReach * kReach, low, high);
            float* e = &ends[(std::size_t(by) * grid.blocksX + bx) * 8];
            for (int k = 0; k < 4; ++k) {
                e[k] = float(low[k]);
                e[4 + k] = float(high[k]);
            }
        }
    }

    // Modulation weights (eighths of B) chosen in the last round.
    std::vector<uint8_t> weights(std::size_t(paddedWidth) * paddedHeight);
    std::vector<Colour> lineA(paddedWidth);
    std::vector<Colour> lineB(paddedWidth);
    constexpr int kRefinements = 2;
    for (int round = 0;; ++round) {
        // Quantise each channel of A and B away from the other, so values
        // between them stay reachable.
        for (uint32_t by = 0; by < grid.blocksY; ++by) {
            for (uint32_t bx = 0; bx < grid.blocksX; ++bx) {
                const float* e = &ends[(std::size_t(by) * grid.blocksX + bx) * 8];
                Colour a, b;
                bool aUp[4], bUp[4];
                for (int k = 0; k < 4; ++k) {
                    a[k] = clampByte(e[k]);
                    b[k] = clampByte(e[4 + k]);
                    aUp[k] = a[k] > b[k];
                    bUp[k] = !aUp[k];
                }
                uint8_t* block = blockAt(bx, by);
                writeLe32(block, 0);
                writeLe32(block + 4, packColour(a, true, aUp) | packColour(b, false, bUp) << 16);
            }
        }

        // With the colours as the decoder will stretch them, each pixel takes
        // the modulation code nearest to it.
        const int32_t scale = 16;
        ColourRows rows(out, grid);
        for (int32_t y = 0; y < paddedHeight; ++y) {
            stretchRow(rows, grid, y, paddedWidth, lineA.data(), lineB.data());
            for (int32_t x = 0; x < paddedWidth; ++x) {
                Colour target = source(x, y);
                uint32_t bestCode = 0;
                int64_t bestError = INT64_MAX;
                for (uint32_t code = 0; code < 4; ++code) {
                    int32_t weight = kStandardWeights[code];
                    int64_t error = 0;
                    for (int k = 0; k < 4; ++k) {
                        int64_t d = int64_t(lineA[x][k]) * (8 - weight) + int64_t(lineB[x][k]) * weight -
                                    int64_t(target[k]) * 8 * scale;
                        error += d * d;
                    }
                    if (error < bestError) {
                        bestError = error;
                        bestCode = code;
                    }
                }
                weights[std::size_t(y) * paddedWidth + x] = uint8_t(kStandardWeights[bestCode]);
                uint8_t* block = blockAt(uint32_t(x / 4), uint32_t(y / 4));
                writeLe32(block, readLe32(block) | bestCode << (2 * ((y & 3) * 4 + (x & 3))));
            }
        }
        if (round == kRefinements)
            break;

        // Refine the end colours for these weights: one damped step of least
        // squares, each block's colours moved by the error of the pixels they
        // reach, weighted as the decoder weighs them.
        std::vector<float> step(blockCount * 8, 0.0f);
        std::vector<float> norm(blockCount * 2, 0.0f);
        for (int32_t y = 0; y < paddedHeight; ++y) {
            int32_t v = y - 2;
            int32_t row0 = floorDiv(v, 4);
            int32_t fy = v - row0 * 4;
            uint32_t r[2] = {uint32_t((row0 + int32_t(grid.blocksY)) % int32_t(grid.blocksY)), 0};
            r[1] = (r[0] + 1) % grid.blocksY;
            for (int32_t x = 0; x < paddedWidth; ++x) {
                int32_t u = x - 2;
                int32_t col0 = floorDiv(u, 4);
                int32_t fx = u - col0 * 4;
                uint32_t c[2] = {uint32_t((col0 + int32_t(grid.blocksX)) % int32_t(grid.blocksX)), 0};
                c[1] = (c[0] + 1) % grid.blocksX;
                const float bilinear[4] = {float((4 - fx) * (4 - fy)) / 16.0f, float(fx * (4 - fy)) / 16.0f,
                                           float((4 - fx) * fy) / 16.0f, float(fx * fy) / 16.0f};
                const std::size_t index[4] = {r[0] * grid.blocksX + c[0], r[0] * grid.blocksX + c[1],
                                              r[1] * grid.blocksX + c[0], r[1] * grid.blocksX + c[1]};
                const float m = weights[std::size_t(y) * paddedWidth + x] / 8.0f;
                Colour target = source(x, y);
                for (int k = 0; k < 4; ++k) {
                    float decoded = 0;
                    for (int n = 0; n < 4; ++n) {
                        const float* e = &ends[index[n] * 8];
                        decoded += bilinear[n] * ((1 - m) * e[k] + m * e[4 + k]);
                    }
                    float residual = float(target[k]) - decoded;
                    for (int n = 0; n < 4; ++n) {
                        step[index[n] * 8 + k] += bilinear[n] * (1 - m) * residual;
                        step[index[n] * 8 + 4 + k] += bilinear[n] * m * residual;
                    }
                }
                for (int n = 0; n < 4; ++n) {
                    norm[index[n] * 2] += bilinear[n] * (1 - m);
                    norm[index[n] * 2 + 1] += bilinear[n] * m;
                }
            }
        }
        for (std::size_t b = 0; b < blockCount; ++b) {
            for (int side = 0; side < 2; ++side) {
                if (norm[b * 2 + side] <= 0.0f)
                    continue;
                for (int k = 0; k < 4; ++k) {
                    float& e = ends[b * 8 + side * 4 + k];
                    e = std::clamp(e + step[b * 8 + side * 4 + k] / norm[b * 2 + side], 0.0f, 255.0f);
                }
            }
        }
    }
}

} // namespace platform
