// The pixel loops of the software device, compiled twice: once for the
// baseline processor (D3D9SpanPlain.cpp) and once for AVX2
// (D3D9SpanAvx2.cpp). The includer defines HO_SPAN_NAMESPACE and the
// compilation target; this file has no include guard on purpose.
//
// Arithmetic (fixed so that results are exact and the same on every path):
// - a product of two 8-bit channels is round(a·b / 255), computed as
//   t = a·b + 128, (t + (t >> 8)) >> 8;
// - blending is min(255, src·Fs + dst·Fd) with each product rounded so;
// - texture coordinates are rounded to 1/256 texel; point sampling takes the
//   nearest texel centre; linear sampling mixes the two texels of each column
//   with the 8-bit weight fy, then the two columns with fx, each mix being
//   mix(p, q, f) = (p·(256 - f) + q·f + 128) >> 8 per channel;
// - interpolated colours are rounded to the nearest integer.

namespace platform::d3d9detail::HO_SPAN_NAMESPACE {

namespace {

inline uint32_t mul255(uint32_t a, uint32_t b)
{
    uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

template <class F>
inline uint32_t perChannel(uint32_t x, uint32_t y, F f)
{
    return (f(x >> 24, y >> 24) << 24) | (f((x >> 16) & 255, (y >> 16) & 255) << 16)
           | (f((x >> 8) & 255, (y >> 8) & 255) << 8) | f(x & 255, y & 255);
}

inline uint32_t modulate(uint32_t x, uint32_t y)
{
    return perChannel(x, y, [](uint32_t a, uint32_t b) { return mul255(a, b); });
}

inline uint32_t replicateAlpha(uint32_t x)
{
    return (x >> 24) * 0x01010101u;
}

constexpr uint32_t kPairMask = 0x00FF00FFu;

// mul255 on the two channels held in bits 0-7 and 16-23 of x, by one factor.
inline uint32_t mulPair(uint32_t x, uint32_t f)
{
    const uint32_t t = x * f + 0x00800080u;
    return ((t + ((t >> 8) & kPairMask)) >> 8) & kPairMask;
}

// Saturates the two 9-bit sums held in bits 0-8 and 16-24 to 255.
inline uint32_t saturatePair(uint32_t x)
{
    const uint32_t over = (x >> 8) & 0x00010001u;
    return (x | (over * 0xFFu)) & kPairMask;
}

// mix(p, q, f) on two channel pairs at once.
inline uint32_t mixPair(uint32_t p, uint32_t q, uint32_t f)
{
    return ((p * (256 - f) + q * f + 0x00800080u) >> 8) & kPairMask;
}

inline uint32_t mixColour(uint32_t p, uint32_t q, uint32_t f)
{
    return mixPair(p & kPairMask, q & kPairMask, f) | (mixPair((p >> 8) & kPairMask, (q >> 8) & kPairMask, f) << 8);
}

// Rounds v to the nearest 1/256 and returns it in 24.8 fixed point.
inline int32_t toFixed8(float v)
{
    float t = v * 256.0f + 0.5f;
    t = t > -1.0e9f ? t : -1.0e9f; // also turns NaN into a finite value
    t = t < 1.0e9f ? t : 1.0e9f;
    return static_cast<int32_t>(std::floor(t));
}

enum AddressKind { kClamp, kWrapPow2, kWrapAny, kMirror };

template <int K>
inline int addressOf(int i, int size)
{
    if constexpr (K == kClamp) {
        return i < 0 ? 0 : (i >= size ? size - 1 : i);
    } else if constexpr (K == kWrapPow2) {
        return i & (size - 1);
    } else if constexpr (K == kWrapAny) {
        int m = i % size;
        return m < 0 ? m + size : m;
    } else {
        int period = size * 2;
        int m = i % period;
        m = m < 0 ? m + period : m;
        return m < size ? m : period - 1 - m;
    }
}

// Texture coordinates of `n` pixels from `base` on, in 24.8 fixed texels.
// With `firstT`, only t[0] is computed (t is the same along the span).
void texelCoords(const SpanJob& job, int stage, int base, int n, bool firstT, int32_t* __restrict s,
                 int32_t* __restrict t)
{
    const int as = stage == 0 ? kAttrS0 : kAttrS1;
    const int at = as + 1;
    const float s0 = job.start[as], ds = job.step[as];
    const float t0 = job.start[at], dt = job.step[at];
    if (!job.perspective) {
        for (int i = 0; i < n; ++i)
            s[i] = toFixed8(s0 + static_cast<float>(base + i) * ds);
        if (firstT) {
            t[0] = toFixed8(t0 + static_cast<float>(base) * dt);
            return;
        }
        for (int i = 0; i < n; ++i)
            t[i] = toFixed8(t0 + static_cast<float>(base + i) * dt);
    } else {
        const float w0 = job.start[kAttrRhw], dw = job.step[kAttrRhw];
        for (int i = 0; i < n; ++i) {
            const float k = static_cast<float>(base + i);
            const float w = w0 + k * dw;
            s[i] = toFixed8((s0 + k * ds) / w);
            t[i] = toFixed8((t0 + k * dt) / w);
        }
    }
}

template <int AU, int AV>
void samplePoint(const SamplerSetup& smp, const int32_t* __restrict s, const int32_t* __restrict t, int n,
                 uint32_t* __restrict out)
{
    const uint32_t* __restrict tex = smp.texels;
    const int w = smp.width, h = smp.height, pitch = smp.pitch;
    const uint32_t alphaOr = smp.alphaOr;
    for (int i = 0; i < n; ++i) {
        const int x = addressOf<AU>((s[i] + 128) >> 8, w);
        const int y = addressOf<AV>((t[i] + 128) >> 8, h);
        out[i] = tex[y * pitch + x] | alphaOr;
    }
}

template <int AU, int AV>
void sampleLinear(const SamplerSetup& smp, const int32_t* __restrict s, const int32_t* __restrict t, int n,
                  uint32_t* __restrict out)
{
    const uint32_t* __restrict tex = smp.texels;
    const int w = smp.width, h = smp.height, pitch = smp.pitch;
    const uint32_t alphaOr = smp.alphaOr;
    for (int i = 0; i < n; ++i) {
        const int xi = s[i] >> 8, yi = t[i] >> 8;
        const uint32_t fx = static_cast<uint32_t>(s[i]) & 255u, fy = static_cast<uint32_t>(t[i]) & 255u;
        const int x0 = addressOf<AU>(xi, w), x1 = addressOf<AU>(xi + 1, w);
        const int y0 = addressOf<AV>(yi, h) * pitch, y1 = addressOf<AV>(yi + 1, h) * pitch;
        const uint32_t c00 = tex[y0 + x0], c10 = tex[y0 + x1], c01 = tex[y1 + x0], c11 = tex[y1 + x1];
        const uint32_t r = mixColour(mixColour(c00, c01, fy), mixColour(c10, c11, fy), fx);
        out[i] = r | alphaOr;
    }
}

using SampleFn = void (*)(const SamplerSetup&, const int32_t*, const int32_t*, int, uint32_t*);

template <bool Linear, int AU>
SampleFn pickV(int av)
{
    switch (av) {
    case kClamp:
        return Linear ? sampleLinear<AU, kClamp> : samplePoint<AU, kClamp>;
    case kWrapPow2:
        return Linear ? sampleLinear<AU, kWrapPow2> : samplePoint<AU, kWrapPow2>;
    case kWrapAny:
        return Linear ? sampleLinear<AU, kWrapAny> : samplePoint<AU, kWrapAny>;
    default:
        return Linear ? sampleLinear<AU, kMirror> : samplePoint<AU, kMirror>;
    }
}

template <bool Linear>
SampleFn pickU(int au, int av)
{
    switch (au) {
    case kClamp:
        return pickV<Linear, kClamp>(av);
    case kWrapPow2:
        return pickV<Linear, kWrapPow2>(av);
    case kWrapAny:
        return pickV<Linear, kWrapAny>(av);
    default:
        return pickV<Linear, kMirror>(av);
    }
}

int addressKind(uint32_t mode, int size)
{
    switch (mode) {
    case 1: // wrap
        return (size & (size - 1)) == 0 ? kWrapPow2 : kWrapAny;
    case 2: // mirror
        return kMirror;
    default: // clamp; border is treated as clamp
        return kClamp;
    }
}

int addressRuntime(int kind, int i, int size)
{
    switch (kind) {
    case kClamp:
        return addressOf<kClamp>(i, size);
    case kWrapPow2:
        return addressOf<kWrapPow2>(i, size);
    case kWrapAny:
        return addressOf<kWrapAny>(i, size);
    default:
        return addressOf<kMirror>(i, size);
    }
}

constexpr int kMaxRowTexels = 4 * kSpanChunk + 4;

// Linear sampling along one texture row pair (the span runs parallel to the
// texture's x axis, clamped in x): each needed column is mixed vertically
// once, then pixels mix two neighbouring columns. Same results as
// sampleLinear. False when the span covers too many texels.
bool sampleLinearRow(const SamplerSetup& smp, const int32_t* __restrict s, int32_t tFixed, int av, int n,
                     uint32_t* __restrict out)
{
    const int w = smp.width;
    const int first = s[0] >> 8, last = s[n - 1] >> 8;
    const int lo = addressOf<kClamp>(first < last ? first : last, w);
    const int hi = addressOf<kClamp>((first < last ? last : first) + 1, w);
    if (hi - lo + 1 > kMaxRowTexels)
        return false;
    const int yi = tFixed >> 8;
    const uint32_t fy = static_cast<uint32_t>(tFixed) & 255u;
    const uint32_t* __restrict row0 = smp.texels + addressRuntime(av, yi, smp.height) * smp.pitch;
    const uint32_t* __restrict row1 = smp.texels + addressRuntime(av, yi + 1, smp.height) * smp.pitch;
    alignas(32) uint32_t column[kMaxRowTexels];
    for (int x = lo; x <= hi; ++x)
        column[x - lo] = mixColour(row0[x], row1[x], fy);
    const uint32_t alphaOr = smp.alphaOr;
    int i = 0;
#if defined(HO_SPAN_AVX2_GATHER)
    {
        const __m256i pairMask = _mm256_set1_epi32(static_cast<int>(kPairMask));
        const __m256i round = _mm256_set1_epi32(0x00800080);
        const __m256i full = _mm256_set1_epi32(256);
        const __m256i last = _mm256_set1_epi32(w - 1);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i top = _mm256_set1_epi32(hi - lo);
        const __m256i base = _mm256_set1_epi32(lo);
        const __m256i orA = _mm256_set1_epi32(static_cast<int>(alphaOr));
        const __m256i low8 = _mm256_set1_epi32(255);
        const __m256i one = _mm256_set1_epi32(1);
        auto column_of = [&](__m256i x) {
            x = _mm256_min_epi32(_mm256_max_epi32(x, zero), last);
            x = _mm256_sub_epi32(x, base);
            return _mm256_min_epi32(_mm256_max_epi32(x, zero), top);
        };
        for (; i + 8 <= n; i += 8) {
            const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            const __m256i xi = _mm256_srai_epi32(sv, 8);
            const __m256i fx = _mm256_and_si256(sv, low8);
            const __m256i fi = _mm256_sub_epi32(full, fx);
            const __m256i c0 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(column), column_of(xi), 4);
            const __m256i c1 =
                _mm256_i32gather_epi32(reinterpret_cast<const int*>(column), column_of(_mm256_add_epi32(xi, one)), 4);
            __m256i rb = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(c0, pairMask), fi),
                                          _mm256_mullo_epi32(_mm256_and_si256(c1, pairMask), fx));
            rb = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(rb, round), 8), pairMask);
            __m256i ag =
                _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(c0, 8), pairMask), fi),
                                 _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(c1, 8), pairMask), fx));
            ag = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(ag, round), 8), pairMask);
            const __m256i r = _mm256_or_si256(_mm256_or_si256(rb, _mm256_slli_epi32(ag, 8)), orA);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r);
        }
    }
#endif
    for (; i < n; ++i) {
        const int xi = s[i] >> 8;
        const uint32_t fx = static_cast<uint32_t>(s[i]) & 255u;
        // The span is monotonic in x, so every column lies in lo..hi; the
        // bounds only guard against surprises.
        int x0 = addressOf<kClamp>(xi, w) - lo, x1 = addressOf<kClamp>(xi + 1, w) - lo;
        x0 = x0 < 0 ? 0 : (x0 > hi - lo ? hi - lo : x0);
        x1 = x1 < 0 ? 0 : (x1 > hi - lo ? hi - lo : x1);
        out[i] = mixColour(column[x0], column[x1], fx) | alphaOr;
    }
    return true;
}

void sampleStage(const SpanJob& job, int stage, int base, int n, uint32_t* out)
{
    const SamplerSetup& smp = job.state->samplers[stage];
    if (!smp.texels) {
        for (int i = 0; i < n; ++i)
            out[i] = 0xFFFFFFFFu;
        return;
    }
    alignas(32) int32_t s[kSpanChunk];
    alignas(32) int32_t t[kSpanChunk];
    const int au = addressKind(smp.addressU, smp.width), av = addressKind(smp.addressV, smp.height);
    const bool alongRow = !job.perspective && job.step[stage == 0 ? kAttrT0 : kAttrT1] == 0.0f && au == kClamp;
    texelCoords(job, stage, base, n, alongRow, s, t);
    if (alongRow) {
        if (job.linear[stage] && sampleLinearRow(smp, s, t[0], av, n, out))
            return;
        const uint32_t alphaOr = smp.alphaOr;
        if (!job.linear[stage]) {
            const uint32_t* row = smp.texels + addressRuntime(av, (t[0] + 128) >> 8, smp.height) * smp.pitch;
            const int x0 = (s[0] + 128) >> 8;
            if (job.step[stage == 0 ? kAttrS0 : kAttrS1] == 1.0f && x0 >= 0 && x0 + n <= smp.width
                && ((s[n - 1] + 128) >> 8) == x0 + n - 1) {
                // One texel per pixel inside the texture: a straight copy.
                for (int i = 0; i < n; ++i)
                    out[i] = row[x0 + i] | alphaOr;
            } else {
                const int w = smp.width;
                for (int i = 0; i < n; ++i)
                    out[i] = row[addressOf<kClamp>((s[i] + 128) >> 8, w)] | alphaOr;
            }
            return;
        }
        for (int i = 1; i < n; ++i)
            t[i] = t[0];
    }
    SampleFn fn = job.linear[stage] ? pickU<true>(au, av) : pickU<false>(au, av);
    fn(smp, s, t, n, out);
}

inline uint32_t roundChannel(float v)
{
    float r = v + 0.5f;
    r = r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r);
    return static_cast<uint32_t>(r);
}

void interpolateColor(const SpanJob& job, int base, int n, uint32_t* __restrict out)
{
    const float r0 = job.start[kAttrR], dr = job.step[kAttrR];
    const float g0 = job.start[kAttrG], dg = job.step[kAttrG];
    const float b0 = job.start[kAttrB], db = job.step[kAttrB];
    const float a0 = job.start[kAttrA], da = job.step[kAttrA];
    if (!job.perspective) {
        for (int i = 0; i < n; ++i) {
            const float k = static_cast<float>(base + i);
            out[i] = (roundChannel(a0 + k * da) << 24) | (roundChannel(r0 + k * dr) << 16)
                     | (roundChannel(g0 + k * dg) << 8) | roundChannel(b0 + k * db);
        }
    } else {
        const float w0 = job.start[kAttrRhw], dw = job.step[kAttrRhw];
        for (int i = 0; i < n; ++i) {
            const float k = static_cast<float>(base + i);
            const float w = w0 + k * dw;
            out[i] = (roundChannel((a0 + k * da) / w) << 24) | (roundChannel((r0 + k * dr) / w) << 16)
                     | (roundChannel((g0 + k * dg) / w) << 8) | roundChannel((b0 + k * db) / w);
        }
    }
}

// One texture-stage argument for n pixels.
const uint32_t* stageArgument(uint32_t arg, const uint32_t* diffuse, const uint32_t* current,
                              const uint32_t* texture, uint32_t factor, int n, uint32_t* scratch)
{
    const uint32_t* src;
    switch (arg & kD3D9TaSelectMask) {
    case kD3D9TaDiffuse:
        src = diffuse;
        break;
    case kD3D9TaTexture:
        src = texture;
        break;
    case kD3D9TaTFactor:
        for (int i = 0; i < n; ++i)
            scratch[i] = factor;
        src = scratch;
        break;
    default:
        src = current;
        break;
    }
    if (arg & kD3D9TaAlphaReplicate) {
        for (int i = 0; i < n; ++i)
            scratch[i] = replicateAlpha(src[i]);
        src = scratch;
    }
    if (arg & kD3D9TaComplement) {
        for (int i = 0; i < n; ++i)
            scratch[i] = ~src[i];
        src = scratch;
    }
    return src;
}

void stageOp(uint32_t op, const uint32_t* __restrict a, const uint32_t* __restrict b, int n, uint32_t* __restrict out)
{
    switch (op) {
    case 2: // select argument 1
        for (int i = 0; i < n; ++i)
            out[i] = a[i];
        break;
    case 3: // select argument 2
        for (int i = 0; i < n; ++i)
            out[i] = b[i];
        break;
    case 5: // modulate 2x
        for (int i = 0; i < n; ++i)
            out[i] = perChannel(a[i], b[i], [](uint32_t x, uint32_t y) {
                uint32_t v = mul255(x, y) * 2;
                return v > 255 ? 255u : v;
            });
        break;
    case 6: // modulate 4x
        for (int i = 0; i < n; ++i)
            out[i] = perChannel(a[i], b[i], [](uint32_t x, uint32_t y) {
                uint32_t v = mul255(x, y) * 4;
                return v > 255 ? 255u : v;
            });
        break;
    case 7: // add
        for (int i = 0; i < n; ++i)
            out[i] = perChannel(a[i], b[i], [](uint32_t x, uint32_t y) {
                uint32_t v = x + y;
                return v > 255 ? 255u : v;
            });
        break;
    case 8: // add signed
        for (int i = 0; i < n; ++i)
            out[i] = perChannel(a[i], b[i], [](uint32_t x, uint32_t y) {
                int v = static_cast<int>(x + y) - 128;
                return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            });
        break;
    case 10: // subtract
        for (int i = 0; i < n; ++i)
            out[i] = perChannel(a[i], b[i], [](uint32_t x, uint32_t y) { return x > y ? x - y : 0u; });
        break;
    default: // modulate
        for (int i = 0; i < n; ++i)
            out[i] = modulate(a[i], b[i]);
        break;
    }
}

// The colour the texture stages produce for n pixels.
void combineStages(const SpanJob& job, int base, int n, const uint32_t* __restrict diffuse, uint32_t* __restrict out)
{
    const DrawState& st = *job.state;
    alignas(32) uint32_t tex[kSpanChunk];
    if (st.simpleModulate) {
        sampleStage(job, 0, base, n, tex);
        if (job.flatColor && job.flatArgb == 0xFFFFFFFFu) {
            for (int i = 0; i < n; ++i)
                out[i] = tex[i];
        } else if (job.flatColor && (job.flatArgb & 0x00FFFFFFu) == 0x00FFFFFFu) {
            // White tinted only in alpha.
            const uint32_t a = job.flatArgb >> 24;
            for (int i = 0; i < n; ++i)
                out[i] = (tex[i] & 0x00FFFFFFu) | (mul255(tex[i] >> 24, a) << 24);
        } else {
            for (int i = 0; i < n; ++i)
                out[i] = modulate(tex[i], diffuse[i]);
        }
        return;
    }
    alignas(32) uint32_t current[kSpanChunk];
    alignas(32) uint32_t colour[kSpanChunk];
    alignas(32) uint32_t scratch1[kSpanChunk];
    alignas(32) uint32_t scratch2[kSpanChunk];
    for (int i = 0; i < n; ++i)
        current[i] = diffuse[i];
    for (int s = 0; s < st.stageCount; ++s) {
        const StageSetup& sg = st.stages[s];
        const bool usesTexture = (sg.colorArg1 & kD3D9TaSelectMask) == kD3D9TaTexture
                                 || (sg.colorArg2 & kD3D9TaSelectMask) == kD3D9TaTexture
                                 || (sg.alphaArg1 & kD3D9TaSelectMask) == kD3D9TaTexture
                                 || (sg.alphaArg2 & kD3D9TaSelectMask) == kD3D9TaTexture;
        if (usesTexture)
            sampleStage(job, s, base, n, tex);
        const uint32_t* a1 = stageArgument(sg.colorArg1, diffuse, current, tex, st.textureFactor, n, scratch1);
        const uint32_t* a2 = stageArgument(sg.colorArg2, diffuse, current, tex, st.textureFactor, n, scratch2);
        stageOp(sg.colorOp, a1, a2, n, colour);
        if (sg.alphaOp != static_cast<uint32_t>(D3D9TextureOp::Disable)) {
            const uint32_t* b1 = stageArgument(sg.alphaArg1, diffuse, current, tex, st.textureFactor, n, scratch1);
            const uint32_t* b2 = stageArgument(sg.alphaArg2, diffuse, current, tex, st.textureFactor, n, scratch2);
            alignas(32) uint32_t alpha[kSpanChunk];
            stageOp(sg.alphaOp, b1, b2, n, alpha);
            for (int i = 0; i < n; ++i)
                current[i] = (colour[i] & 0x00FFFFFFu) | (alpha[i] & 0xFF000000u);
        } else {
            for (int i = 0; i < n; ++i)
                current[i] = (colour[i] & 0x00FFFFFFu) | (current[i] & 0xFF000000u);
        }
    }
    for (int i = 0; i < n; ++i)
        out[i] = current[i];
}

// Per-pixel blend factors (packed like the colours) for one factor code.
void blendFactors(uint32_t code, const uint32_t* __restrict src, const uint32_t* __restrict dst, int n,
                  uint32_t* __restrict out)
{
    switch (code) {
    case 1: // zero
        for (int i = 0; i < n; ++i)
            out[i] = 0;
        break;
    case 3: // source colour
        for (int i = 0; i < n; ++i)
            out[i] = src[i];
        break;
    case 4:
        for (int i = 0; i < n; ++i)
            out[i] = ~src[i];
        break;
    case 5: // source alpha
        for (int i = 0; i < n; ++i)
            out[i] = replicateAlpha(src[i]);
        break;
    case 6:
        for (int i = 0; i < n; ++i)
            out[i] = ~replicateAlpha(src[i]);
        break;
    case 7: // destination alpha
        for (int i = 0; i < n; ++i)
            out[i] = replicateAlpha(dst[i]);
        break;
    case 8:
        for (int i = 0; i < n; ++i)
            out[i] = ~replicateAlpha(dst[i]);
        break;
    case 9: // destination colour
        for (int i = 0; i < n; ++i)
            out[i] = dst[i];
        break;
    case 10:
        for (int i = 0; i < n; ++i)
            out[i] = ~dst[i];
        break;
    case 11: // source alpha saturated: min(As, 1 - Ad) on colour, one on alpha
        for (int i = 0; i < n; ++i) {
            const uint32_t as = src[i] >> 24, inv = 255 - (dst[i] >> 24);
            const uint32_t f = as < inv ? as : inv;
            out[i] = 0xFF000000u | (f * 0x010101u);
        }
        break;
    default: // one
        for (int i = 0; i < n; ++i)
            out[i] = 0xFFFFFFFFu;
        break;
    }
}

// For factors that are one number for all four channels, which one:
// 0 zero, 1 one, 2 source alpha, 3 its inverse, 4 destination alpha, 5 its
// inverse; -1 for the others.
inline int alphaFactor(uint32_t code)
{
    switch (code) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 5:
        return 2;
    case 6:
        return 3;
    case 7:
        return 4;
    case 8:
        return 5;
    default:
        return -1;
    }
}

void alphaFactors(uint32_t code, const uint32_t* __restrict src, const uint32_t* __restrict dst, int n,
                  uint32_t* __restrict out)
{
    switch (alphaFactor(code)) {
    case 0:
        for (int i = 0; i < n; ++i)
            out[i] = 0;
        break;
    case 1:
        for (int i = 0; i < n; ++i)
            out[i] = 255;
        break;
    case 2:
        for (int i = 0; i < n; ++i)
            out[i] = src[i] >> 24;
        break;
    case 3:
        for (int i = 0; i < n; ++i)
            out[i] = 255 - (src[i] >> 24);
        break;
    case 4:
        for (int i = 0; i < n; ++i)
            out[i] = dst[i] >> 24;
        break;
    default:
        for (int i = 0; i < n; ++i)
            out[i] = 255 - (dst[i] >> 24);
        break;
    }
}

inline bool compare(uint32_t func, uint32_t a, uint32_t b)
{
    switch (func) {
    case 1:
        return false;
    case 2:
        return a < b;
    case 3:
        return a == b;
    case 4:
        return a <= b;
    case 5:
        return a > b;
    case 6:
        return a != b;
    case 7:
        return a >= b;
    default:
        return true;
    }
}

inline bool compareDepth(uint32_t func, float a, float b)
{
    switch (func) {
    case 1:
        return false;
    case 2:
        return a < b;
    case 3:
        return a == b;
    case 4:
        return a <= b;
    case 5:
        return a > b;
    case 6:
        return a != b;
    case 7:
        return a >= b;
    default:
        return true;
    }
}

inline uint8_t stencilOp(uint32_t op, uint8_t value, uint8_t ref)
{
    switch (op) {
    case 2:
        return 0;
    case 3:
        return ref;
    case 4:
        return value == 255 ? 255 : value + 1;
    case 5:
        return value == 0 ? 0 : value - 1;
    case 6:
        return static_cast<uint8_t>(~value);
    case 7:
        return static_cast<uint8_t>(value + 1);
    case 8:
        return static_cast<uint8_t>(value - 1);
    default:
        return value;
    }
}

// Depth and stencil tests of n pixels; updates both buffers and marks the
// pixels that go on. Returns whether any does.
bool depthStencilTest(const SpanJob& job, int base, int n, uint8_t* live)
{
    const DrawState& st = *job.state;
    DepthStencil& ds = *st.depthStencil;
    const size_t rowStart = static_cast<size_t>(job.y) * ds.width + job.x + base;
    float* depth = ds.depth.data() + rowStart;
    uint8_t* sten = ds.stencil.data() + rowStart;
    const float z0 = job.start[kAttrZ], dz = job.step[kAttrZ];
    const uint8_t ref = st.stencilRef, mask = st.stencilMask, wmask = st.stencilWriteMask;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        uint8_t sv = sten[i];
        if (st.stencil && !compare(st.stencilFunc, ref & mask, sv & mask)) {
            const uint8_t nv = stencilOp(st.stencilFail, sv, ref);
            sten[i] = static_cast<uint8_t>((sv & ~wmask) | (nv & wmask));
            live[i] = 0;
            continue;
        }
        if (st.depthTest) {
            const float z = z0 + static_cast<float>(base + i) * dz;
            if (!compareDepth(st.depthFunc, z, depth[i])) {
                if (st.stencil) {
                    const uint8_t nv = stencilOp(st.stencilZFail, sv, ref);
                    sten[i] = static_cast<uint8_t>((sv & ~wmask) | (nv & wmask));
                }
                live[i] = 0;
                continue;
            }
            if (st.depthWrite)
                depth[i] = z;
        }
        if (st.stencil) {
            const uint8_t nv = stencilOp(st.stencilPass, sv, ref);
            sten[i] = static_cast<uint8_t>((sv & ~wmask) | (nv & wmask));
        }
        live[i] = 1;
        any = true;
    }
    return any;
}

// gcc's -O3 with the sanitizers cannot see that the first loop of each
// branch below fills d[0..n) before the factor routines read it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void blendAndStore(const DrawState& st, const uint32_t* __restrict src, uint32_t* __restrict dst, int n,
                   const uint8_t* __restrict live)
{
    alignas(32) uint32_t out[kSpanChunk];
    const uint32_t alphaOr = st.targetNoAlpha ? 0xFF000000u : 0u;
    if (st.blend && st.srcBlend == 5 && st.dstBlend == 6) {
        // Source alpha and its inverse, the usual transparency: the two
        // rounded products never add up beyond 255.
        for (int i = 0; i < n; ++i) {
            const uint32_t sv = src[i], dv = dst[i] | alphaOr;
            const uint32_t a = sv >> 24, ia = 255 - a;
            const uint32_t rb = mulPair(sv & kPairMask, a) + mulPair(dv & kPairMask, ia);
            const uint32_t ag = mulPair((sv >> 8) & kPairMask, a) + mulPair((dv >> 8) & kPairMask, ia);
            out[i] = rb | (ag << 8);
        }
    } else if (st.blend && alphaFactor(st.srcBlend) >= 0 && alphaFactor(st.dstBlend) >= 0) {
        // Both factors are one number per pixel: two channels per multiply.
        alignas(32) uint32_t fs[kSpanChunk];
        alignas(32) uint32_t fd[kSpanChunk];
        alignas(32) uint32_t d[kSpanChunk];
        for (int i = 0; i < n; ++i)
            d[i] = dst[i] | alphaOr;
        alphaFactors(st.srcBlend, src, d, n, fs);
        alphaFactors(st.dstBlend, src, d, n, fd);
        for (int i = 0; i < n; ++i) {
            const uint32_t sv = src[i], dv = d[i];
            const uint32_t rb = saturatePair(mulPair(sv & kPairMask, fs[i]) + mulPair(dv & kPairMask, fd[i]));
            const uint32_t ag =
                saturatePair(mulPair((sv >> 8) & kPairMask, fs[i]) + mulPair((dv >> 8) & kPairMask, fd[i]));
            out[i] = rb | (ag << 8);
        }
    } else if (st.blend) {
        alignas(32) uint32_t d[kSpanChunk];
        alignas(32) uint32_t fs[kSpanChunk];
        alignas(32) uint32_t fd[kSpanChunk];
        for (int i = 0; i < n; ++i)
            d[i] = dst[i] | alphaOr;
        blendFactors(st.srcBlend, src, d, n, fs);
        blendFactors(st.dstBlend, src, d, n, fd);
        for (int i = 0; i < n; ++i) {
            const uint32_t s = src[i], dv = d[i], a = fs[i], b = fd[i];
            uint32_t r = 0;
            for (int sh = 0; sh < 32; sh += 8) {
                uint32_t v = mul255((s >> sh) & 255, (a >> sh) & 255) + mul255((dv >> sh) & 255, (b >> sh) & 255);
                v = v > 255 ? 255 : v;
                r |= v << sh;
            }
            out[i] = r;
        }
    } else {
        for (int i = 0; i < n; ++i)
            out[i] = src[i];
    }
    const uint32_t wm = st.writeMask;
    if (live) {
        for (int i = 0; i < n; ++i) {
            const uint32_t v = ((out[i] & wm) | (dst[i] & ~wm)) | alphaOr;
            dst[i] = live[i] ? v : dst[i];
        }
    } else if (wm == 0xFFFFFFFFu) {
        for (int i = 0; i < n; ++i)
            dst[i] = out[i] | alphaOr;
    } else {
        for (int i = 0; i < n; ++i)
            dst[i] = ((out[i] & wm) | (dst[i] & ~wm)) | alphaOr;
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif


// ---- pixel-shader stage ------------------------------------------------------
//
// The program runs one instruction at a time over the n pixels of a chunk,
// each register channel being an array of n floats. Texture reads take the
// same samplers (filter, wrap, fixed-point coordinates) as the fixed stages.

struct PsContext {
    float regs[kPsMaxTemps][4][kSpanChunk];
    float color[2][4][kSpanChunk];
    float tex[8][4][kSpanChunk];
    float scratch[3][4][kSpanChunk];
    float cache[kPsCacheSlots][4][kSpanChunk]; // constants spread over a chunk
    uint64_t cachedSerial = 0;
};

inline const float* psFetch(const PsSrc& s, int ch, const PsProgram& p, const DrawState& st, PsContext& cx, int n,
                            float* __restrict scratch)
{
    const int comp = s.swizzle[ch];
    const float* from;
    switch (s.file) {
    case PsFile::Temp:
        from = cx.regs[s.index][comp];
        break;
    case PsFile::Color:
        from = cx.color[s.index][comp];
        break;
    case PsFile::TexCoord:
        from = cx.tex[s.index][comp];
        break;
    default: {
        const uint8_t slot = s.file == PsFile::Const ? p.constantSlot[s.index] : p.literalSlot[s.index];
        if (slot != kPsNoSlot) {
            from = cx.cache[slot][comp];
            break;
        }
        float v = s.file == PsFile::Const ? st.psConstants[s.index][comp] : p.literals[s.index][comp];
        if (s.mod & kPsModAbs)
            v = std::fabs(v);
        if (s.mod & kPsModNeg)
            v = -v;
        for (int i = 0; i < n; ++i)
            scratch[i] = v;
        return scratch;
    }
    }
    switch (s.mod) {
    case kPsModNone:
        return from;
    case kPsModNeg:
        for (int i = 0; i < n; ++i)
            scratch[i] = -from[i];
        return scratch;
    case kPsModAbs:
        for (int i = 0; i < n; ++i)
            scratch[i] = std::fabs(from[i]);
        return scratch;
    default:
        for (int i = 0; i < n; ++i)
            scratch[i] = -std::fabs(from[i]);
        return scratch;
    }
}

template <class F>
inline void psUnary(const float* __restrict a, float* __restrict out, int n, F f)
{
    for (int i = 0; i < n; ++i)
        out[i] = f(a[i]);
}

template <class F>
inline void psBinary(const float* __restrict a, const float* __restrict b, float* __restrict out, int n, F f)
{
    for (int i = 0; i < n; ++i)
        out[i] = f(a[i], b[i]);
}

void psSample(const SpanJob& job, const PsInstr& in, const float* u, const float* v, const float* w, int n,
              float (*out)[kSpanChunk])
{
    const SamplerSetup& smp = job.state->samplers[in.sampler];
    if (!smp.texels) {
        // An empty sampler reads opaque black.
        for (int c = 0; c < 4; ++c) {
            const float k = c == 3 ? 1.0f : 0.0f;
            for (int i = 0; i < n; ++i)
                out[c][i] = k;
        }
        return;
    }
    alignas(32) int32_t s[kSpanChunk];
    alignas(32) int32_t t[kSpanChunk];
    alignas(32) uint32_t texel[kSpanChunk];
    const float fw = static_cast<float>(smp.width), fh = static_cast<float>(smp.height);
    if (w) {
        for (int i = 0; i < n; ++i) {
            const float q = w[i] != 0.0f ? 1.0f / w[i] : 0.0f;
            s[i] = toFixed8(u[i] * q * fw - 0.5f);
            t[i] = toFixed8(v[i] * q * fh - 0.5f);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            s[i] = toFixed8(u[i] * fw - 0.5f);
            t[i] = toFixed8(v[i] * fh - 0.5f);
        }
    }
    const int au = addressKind(smp.addressU, smp.width), av = addressKind(smp.addressV, smp.height);
    const SampleFn f = job.linear[in.sampler] ? pickU<true>(au, av) : pickU<false>(au, av);
    f(smp, s, t, n, texel);
    for (int i = 0; i < n; ++i) {
        const uint32_t x = texel[i];
        out[0][i] = static_cast<float>((x >> 16) & 255u) / 255.0f;
        out[1][i] = static_cast<float>((x >> 8) & 255u) / 255.0f;
        out[2][i] = static_cast<float>(x & 255u) / 255.0f;
        out[3][i] = static_cast<float>(x >> 24) / 255.0f;
    }
}

// The colour the program gives for n pixels; clears live[i] for pixels it
// discards.
void runPixelProgram(const SpanJob& job, int base, int n, const uint32_t* __restrict diffuse, uint32_t* __restrict out,
                     uint8_t* __restrict live, PsContext& cx)
{
    const DrawState& st = *job.state;
    const PsProgram& p = *st.program;
    if (cx.cachedSerial != st.serial) {
        for (int k = 0; k < 32; ++k) {
            if (p.constantSlot[k] != kPsNoSlot)
                for (int c = 0; c < 4; ++c)
                    std::fill_n(cx.cache[p.constantSlot[k]][c], kSpanChunk, st.psConstants[k][c]);
        }
        for (size_t k = 0; k < p.literalSlot.size(); ++k) {
            if (p.literalSlot[k] != kPsNoSlot)
                for (int c = 0; c < 4; ++c)
                    std::fill_n(cx.cache[p.literalSlot[k]][c], kSpanChunk, p.literals[k][c]);
        }
        cx.cachedSerial = st.serial;
    }
    if (p.colorsUsed & 1u) {
        for (int i = 0; i < n; ++i) {
            const uint32_t x = diffuse[i];
            cx.color[0][0][i] = static_cast<float>((x >> 16) & 255u) / 255.0f;
            cx.color[0][1][i] = static_cast<float>((x >> 8) & 255u) / 255.0f;
            cx.color[0][2][i] = static_cast<float>(x & 255u) / 255.0f;
            cx.color[0][3][i] = static_cast<float>(x >> 24) / 255.0f;
        }
    }
    if (p.colorsUsed & 2u) {
        for (int c = 0; c < 4; ++c)
            std::fill_n(cx.color[1][c], n, 0.0f);
    }
    for (int set = 0; set < 8; ++set) {
        if (!(p.texCoordsUsed & (1u << set)))
            continue;
        float(*tc)[kSpanChunk] = cx.tex[set];
        if (set >= kD3D9StageCount) {
            for (int c = 0; c < 4; ++c)
                std::fill_n(tc[c], n, c == 3 ? 1.0f : 0.0f);
            continue;
        }
        const int as = kAttrS0 + 2 * set, at = as + 1;
        const float s0 = job.start[as], ds = job.step[as], t0 = job.start[at], dt = job.step[at];
        if (!job.perspective) {
            for (int i = 0; i < n; ++i) {
                const float k = static_cast<float>(base + i);
                tc[0][i] = s0 + k * ds;
                tc[1][i] = t0 + k * dt;
            }
        } else {
            const float w0 = job.start[kAttrRhw], dw = job.step[kAttrRhw];
            for (int i = 0; i < n; ++i) {
                const float k = static_cast<float>(base + i);
                const float w = w0 + k * dw;
                tc[0][i] = (s0 + k * ds) / w;
                tc[1][i] = (t0 + k * dt) / w;
            }
        }
        std::fill_n(tc[2], n, 0.0f);
        std::fill_n(tc[3], n, 1.0f);
    }

    alignas(32) float res[4][kSpanChunk];
    for (const PsInstr& in : p.code) {
        auto fetch = [&](int k, int c) { return psFetch(in.src[k], c, p, st, cx, n, cx.scratch[k][c]); };
        if (in.op == PsOp::Kill) {
            for (int c = 0; c < 4; ++c) {
                if (!(in.mask & (1u << c)))
                    continue;
                const float* a = fetch(0, c);
                for (int i = 0; i < n; ++i)
                    live[i] = a[i] < 0.0f ? 0 : live[i];
            }
            continue;
        }
        // Results go straight into the destination unless a source reads it.
        bool alias = false;
        for (int k = 0; k < in.srcCount; ++k)
            alias = alias || (in.src[k].file == PsFile::Temp && in.src[k].index == in.dst);
        float(*dst)[kSpanChunk] = alias ? res : cx.regs[in.dst];
        const uint8_t mask = in.mask;
        switch (in.op) {
        case PsOp::Dp2Add:
        case PsOp::Dp3:
        case PsOp::Dp4: {
            const int len = in.op == PsOp::Dp4 ? 4 : (in.op == PsOp::Dp3 ? 3 : 2);
            alignas(32) float d[kSpanChunk];
            {
                const float* a = fetch(0, 0);
                const float* b = fetch(1, 0);
                for (int i = 0; i < n; ++i)
                    d[i] = a[i] * b[i];
            }
            for (int c = 1; c < len; ++c) {
                const float* a = fetch(0, c);
                const float* b = fetch(1, c);
                for (int i = 0; i < n; ++i)
                    d[i] += a[i] * b[i];
            }
            if (in.op == PsOp::Dp2Add) {
                const float* e = fetch(2, 0);
                for (int i = 0; i < n; ++i)
                    d[i] += e[i];
            }
            for (int c = 0; c < 4; ++c) {
                if (mask & (1u << c))
                    std::copy_n(d, n, dst[c]);
            }
            break;
        }
        case PsOp::Crs: {
            const float* a[3];
            const float* b[3];
            for (int c = 0; c < 3; ++c) {
                a[c] = fetch(0, c);
                b[c] = fetch(1, c);
            }
            for (int c = 0; c < 3; ++c) {
                if (!(mask & (1u << c)))
                    continue;
                const int j = (c + 1) % 3, k = (c + 2) % 3;
                for (int i = 0; i < n; ++i)
                    dst[c][i] = a[j][i] * b[k][i] - a[k][i] * b[j][i];
            }
            break;
        }
        case PsOp::Nrm: {
            const float* a[4];
            for (int c = 0; c < 4; ++c)
                a[c] = (c < 3 || (mask & 8u)) ? fetch(0, c) : nullptr;
            alignas(32) float f[kSpanChunk];
            for (int i = 0; i < n; ++i) {
                const float d = a[0][i] * a[0][i] + a[1][i] * a[1][i] + a[2][i] * a[2][i];
                f[i] = 1.0f / std::sqrt(d);
            }
            for (int c = 0; c < 4; ++c) {
                if (mask & (1u << c))
                    for (int i = 0; i < n; ++i)
                        dst[c][i] = a[c][i] * f[i];
            }
            break;
        }
        case PsOp::Tex:
        case PsOp::TexBias:
        case PsOp::TexProj: {
            alignas(32) float sampled[4][kSpanChunk];
            psSample(job, in, fetch(0, 0), fetch(0, 1), in.op == PsOp::TexProj ? fetch(0, 3) : nullptr, n,
                     sampled);
            for (int c = 0; c < 4; ++c) {
                if (mask & (1u << c))
                    std::copy_n(sampled[c], n, dst[c]);
            }
            break;
        }
        default:
            for (int c = 0; c < 4; ++c) {
                if (!(mask & (1u << c)))
                    continue;
                float* __restrict o = dst[c];
                const float* a = fetch(0, c);
                const float* b = in.srcCount > 1 ? fetch(1, c) : nullptr;
                const float* e = in.srcCount > 2 ? fetch(2, c) : nullptr;
                switch (in.op) {
                case PsOp::Mov:
                    std::copy_n(a, n, o);
                    break;
                case PsOp::Add:
                    psBinary(a, b, o, n, [](float x, float y) { return x + y; });
                    break;
                case PsOp::Mul:
                    psBinary(a, b, o, n, [](float x, float y) { return x * y; });
                    break;
                case PsOp::Mad:
                    for (int i = 0; i < n; ++i)
                        o[i] = a[i] * b[i] + e[i];
                    break;
                case PsOp::Lrp:
                    for (int i = 0; i < n; ++i)
                        o[i] = a[i] * (b[i] - e[i]) + e[i];
                    break;
                case PsOp::Cmp:
                    for (int i = 0; i < n; ++i)
                        o[i] = a[i] >= 0.0f ? b[i] : e[i];
                    break;
                case PsOp::Rcp:
                    psUnary(a, o, n, [](float x) { return 1.0f / x; });
                    break;
                case PsOp::Rsq:
                    psUnary(a, o, n, [](float x) { return 1.0f / std::sqrt(std::fabs(x)); });
                    break;
                case PsOp::Exp2:
                    psUnary(a, o, n, [](float x) { return std::exp2(x); });
                    break;
                case PsOp::Log2:
                    psUnary(a, o, n, [](float x) { return std::log2(std::fabs(x)); });
                    break;
                case PsOp::Pow:
                    psBinary(a, b, o, n, [](float x, float y) { return std::pow(std::fabs(x), y); });
                    break;
                case PsOp::Min:
                    psBinary(a, b, o, n, [](float x, float y) { return x < y ? x : y; });
                    break;
                case PsOp::Max:
                    psBinary(a, b, o, n, [](float x, float y) { return x > y ? x : y; });
                    break;
                case PsOp::Frc:
                    psUnary(a, o, n, [](float x) { return x - std::floor(x); });
                    break;
                case PsOp::Floor:
                    psUnary(a, o, n, [](float x) { return std::floor(x); });
                    break;
                case PsOp::Ceil:
                    psUnary(a, o, n, [](float x) { return std::ceil(x); });
                    break;
                case PsOp::Trunc:
                    psUnary(a, o, n, [](float x) { return std::trunc(x); });
                    break;
                case PsOp::Sign:
                    psUnary(a, o, n, [](float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); });
                    break;
                case PsOp::Abs:
                    psUnary(a, o, n, [](float x) { return std::fabs(x); });
                    break;
                case PsOp::Div:
                    psBinary(a, b, o, n, [](float x, float y) { return x / y; });
                    break;
                case PsOp::Sqrt:
                    psUnary(a, o, n, [](float x) { return std::sqrt(x); });
                    break;
                case PsOp::Sin:
                    psUnary(a, o, n, [](float x) { return std::sin(x); });
                    break;
                case PsOp::Cos:
                    psUnary(a, o, n, [](float x) { return std::cos(x); });
                    break;
                case PsOp::Slt:
                    psBinary(a, b, o, n, [](float x, float y) { return x < y ? 1.0f : 0.0f; });
                    break;
                case PsOp::Sge:
                    psBinary(a, b, o, n, [](float x, float y) { return x >= y ? 1.0f : 0.0f; });
                    break;
                case PsOp::Seq:
                    psBinary(a, b, o, n, [](float x, float y) { return x == y ? 1.0f : 0.0f; });
                    break;
                case PsOp::Sne:
                    psBinary(a, b, o, n, [](float x, float y) { return x != y ? 1.0f : 0.0f; });
                    break;
                case PsOp::Fmod:
                    psBinary(a, b, o, n, [](float x, float y) { return x - y * std::trunc(x / y); });
                    break;
                default:
                    std::fill_n(o, n, 0.0f);
                    break;
                }
            }
            break;
        }
        for (int c = 0; c < 4; ++c) {
            if (!(mask & (1u << c)))
                continue;
            float* __restrict r = cx.regs[in.dst][c];
            if (alias)
                std::copy_n(res[c], n, r);
            if (in.saturate) {
                // NaN saturates to 0.
                for (int i = 0; i < n; ++i)
                    r[i] = r[i] > 0.0f ? (r[i] < 1.0f ? r[i] : 1.0f) : 0.0f;
            }
        }
    }
    const float(*o)[kSpanChunk] = cx.regs[p.output];
    auto channel = [](float x) {
        x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
        return static_cast<uint32_t>(x * 255.0f + 0.5f);
    };
    for (int i = 0; i < n; ++i)
        out[i] = (channel(o[3][i]) << 24) | (channel(o[0][i]) << 16) | (channel(o[1][i]) << 8) | channel(o[2][i]);
}

} // namespace

void shadeSpan(const SpanJob& job)
{
    const DrawState& st = *job.state;
    uint32_t* row = st.target->row(job.y) + job.x;
    const bool tests = (st.depthTest || st.stencil) && st.depthStencil;
    // A pixel shader's registers for one chunk, one set per rasteriser thread.
    static thread_local PsContext shaderContext;
    const bool kills = st.program && st.program->kills;
    for (int base = 0; base < job.count; base += kSpanChunk) {
        const int n = job.count - base < kSpanChunk ? job.count - base : kSpanChunk;
        alignas(32) uint8_t live[kSpanChunk];
        if (tests && !depthStencilTest(job, base, n, live))
            continue;
        if (st.writeMask == 0)
            continue; // colour writes off: only depth and stencil change
        alignas(32) uint32_t diffuse[kSpanChunk];
        alignas(32) uint32_t colour[kSpanChunk];
        if (job.flatColor) {
            for (int i = 0; i < n; ++i)
                diffuse[i] = job.flatArgb;
        } else {
            interpolateColor(job, base, n, diffuse);
        }
        if (st.program) {
            if (!tests)
                std::fill_n(live, n, uint8_t{1});
            runPixelProgram(job, base, n, diffuse, colour, live, shaderContext);
            blendAndStore(st, colour, row + base, n, tests || kills ? live : nullptr);
            continue;
        }
        combineStages(job, base, n, diffuse, colour);
        blendAndStore(st, colour, row + base, n, tests ? live : nullptr);
    }
}

} // namespace platform::d3d9detail::HO_SPAN_NAMESPACE
