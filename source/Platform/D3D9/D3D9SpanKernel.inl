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

// Pixels the pixel-shader stage runs at once: more than the fixed stages'
// chunk, so that each step of a program runs over enough pixels to pay for
// itself, while a program's rows still stay in the first-level cache.
constexpr int kPsChunk = 4 * kSpanChunk;

constexpr int kMaxRowTexels = 4 * kPsChunk + 4;

#if defined(HO_SPAN_AVX2_GATHER)
#if defined(__SANITIZE_ADDRESS__)
#define HO_SPAN_CHECKED_GATHERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HO_SPAN_CHECKED_GATHERS 1
#endif
#endif

// AddressSanitizer sees masked loads and stores lane by lane but not the
// lanes of a gather: an instrumented build reads each lane's word itself
// first, so that a lane outside its buffer is reported like any other read.
template <class Index>
inline void checkGatherLanes([[maybe_unused]] const uint32_t* base, [[maybe_unused]] Index index)
{
#if defined(HO_SPAN_CHECKED_GATHERS)
    int32_t lanes[sizeof(Index) / sizeof(int32_t)];
    __builtin_memcpy(lanes, &index, sizeof lanes);
    for (const int32_t lane : lanes)
        (void)*static_cast<const volatile uint32_t*>(base + lane);
#endif
}

// Eight words from base, at the indices of index's lanes.
inline __m256i gatherWords(const uint32_t* base, __m256i index)
{
    checkGatherLanes(base, index);
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, 4);
}
#endif

// Linear sampling along one texture row pair (all pixels share one t,
// clamped in x): each needed column is mixed vertically once, then pixels mix
// two neighbouring columns. Same results as sampleLinear. False when the
// pixels cover too many texels.
bool sampleLinearRow(const SamplerSetup& smp, const int32_t* __restrict s, int32_t tFixed, int av, int n,
                     uint32_t* __restrict out)
{
    const int w = smp.width;
    int32_t sMin = s[0], sMax = s[0];
    for (int i = 1; i < n; ++i) {
        sMin = s[i] < sMin ? s[i] : sMin;
        sMax = s[i] > sMax ? s[i] : sMax;
    }
    const int lo = addressOf<kClamp>(sMin >> 8, w);
    const int hi = addressOf<kClamp>((sMax >> 8) + 1, w);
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
            const __m256i c0 = gatherWords(column, column_of(xi));
            const __m256i c1 = gatherWords(column, column_of(_mm256_add_epi32(xi, one)));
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
        // Every column lies in lo..hi; the bounds only guard against
        // surprises.
        int x0 = addressOf<kClamp>(xi, w) - lo, x1 = addressOf<kClamp>(xi + 1, w) - lo;
        x0 = x0 < 0 ? 0 : (x0 > hi - lo ? hi - lo : x0);
        x1 = x1 < 0 ? 0 : (x1 > hi - lo ? hi - lo : x1);
        out[i] = mixColour(column[x0], column[x1], fx) | alphaOr;
    }
    return true;
}

// Sampling where all n pixels share the texture row t (clamped in x).
// `unitStep`: the pixels step one texel apart, so a point-sampled run inside
// the texture is a straight copy. False when a linear run is too wide (the
// caller samples pixel by pixel).
bool sampleAlongRow(const SamplerSetup& smp, bool linear, const int32_t* __restrict s, int32_t tFixed, int av, int n,
                    bool unitStep, uint32_t* __restrict out)
{
    if (linear)
        return sampleLinearRow(smp, s, tFixed, av, n, out);
    const uint32_t alphaOr = smp.alphaOr;
    const uint32_t* row = smp.texels + addressRuntime(av, (tFixed + 128) >> 8, smp.height) * smp.pitch;
    const int x0 = (s[0] + 128) >> 8;
    if (unitStep && x0 >= 0 && x0 + n <= smp.width && ((s[n - 1] + 128) >> 8) == x0 + n - 1) {
        for (int i = 0; i < n; ++i)
            out[i] = row[x0 + i] | alphaOr;
    } else {
        const int w = smp.width;
        for (int i = 0; i < n; ++i)
            out[i] = row[addressOf<kClamp>((s[i] + 128) >> 8, w)] | alphaOr;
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
        const bool unitStep = job.step[stage == 0 ? kAttrS0 : kAttrS1] == 1.0f;
        if (sampleAlongRow(smp, job.linear[stage], s, t[0], av, n, unitStep, out))
            return;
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
// The program's steps run one at a time over the rows of a chunk (one float
// per pixel), in vectors of kPsLanes floats. Texture reads take the same
// samplers (filter, wrap, fixed-point coordinates) as the fixed stages.

#if defined(HO_SPAN_VECTOR_BYTES)
constexpr int kPsVectorBytes = HO_SPAN_VECTOR_BYTES;
#else
constexpr int kPsVectorBytes = 16;
#endif
constexpr int kPsLanes = kPsVectorBytes / 4;
static_assert(kPsChunk % kPsLanes == 0);
static_assert(kPsPlanTexSets == kD3D9StageCount);

typedef float PsVec __attribute__((vector_size(kPsVectorBytes), __may_alias__));
typedef int32_t PsBits __attribute__((vector_size(kPsVectorBytes), __may_alias__));

struct alignas(32) PsRow {
    float v[kPsChunk];
};

// A step's rows as addresses: its result and its sources (the first source
// standing in for those it does not have).
struct PsBoundStep {
    PsVec* d;
    const PsVec* src[4];
};

inline PsBoundStep psBind(PsRow* rows, const PsStep& s)
{
    PsBoundStep b;
    b.d = s.dst[0] != kPsNoRow ? reinterpret_cast<PsVec*>(rows[s.dst[0]].v) : nullptr;
    const PsRow& first = rows[s.src[0] != kPsNoRow ? s.src[0] : 0];
    for (int k = 0; k < 4; ++k)
        b.src[k] = reinterpret_cast<const PsVec*>(s.src[k] != kPsNoRow ? rows[s.src[k]].v : first.v);
    return b;
}

// The rows of one rasteriser thread for one of a program's plans; rows below
// the plan's fixed count hold constants and literals, filled again when the
// draw state changes.
struct PsRows {
    std::vector<PsRow> rows;
    uint64_t filledSerial = 0;
    // The plan's steps with their rows as addresses among `rows`, made with
    // the fixed rows.
    std::vector<PsBoundStep> bound;
    // Whether all four output rows always hold numbers within 0..1 (their
    // last step saturates or reads a texture, or they are the vertex
    // colour), so packing them need not saturate again.
    bool outputInRange = false;
};


// x / 255 for a byte x, without a division: the quotient's binary digits
// are x's eight repeated, so x·0x010101 holds its first 24 and x·(1/255)
// is near enough to the rest for the sum to round the same way. Checked for
// every byte below. (x·0x010101 is below 2^24, so the float product is exact;
// both terms are taken times 2^-24 at once, which scales them exactly.)
constexpr float kPsByteHigh = 65793.0f / 16777216.0f;
constexpr float kPsByteLow = (1.0f / 255.0f) / 16777216.0f;

constexpr float psByteToFloat(uint32_t x)
{
    const float f = static_cast<float>(static_cast<int32_t>(x));
    return f * kPsByteHigh + f * kPsByteLow;
}

constexpr bool psByteToFloatExact()
{
    for (uint32_t x = 0; x < 256; ++x) {
        if (psByteToFloat(x) != static_cast<float>(x) / 255.0f)
            return false;
    }
    return true;
}
static_assert(psByteToFloatExact());

// One channel (at bit `shift`) of n packed colours as floats 0..1.
inline void psUnpackChannel(const uint32_t* __restrict packed, int shift, int n, float* __restrict out)
{
    for (int i = 0; i < n; ++i)
        out[i] = psByteToFloat((packed[i] >> shift) & 255u);
}

// All four channels (red, green, blue, alpha) of n packed colours.
inline void psUnpackColours(const uint32_t* __restrict packed, int n, float* __restrict r, float* __restrict g,
                            float* __restrict b, float* __restrict a)
{
    for (int i = 0; i < n; ++i) {
        const uint32_t p = packed[i];
        r[i] = psByteToFloat((p >> 16) & 255u);
        g[i] = psByteToFloat((p >> 8) & 255u);
        b[i] = psByteToFloat(p & 255u);
        a[i] = psByteToFloat(p >> 24);
    }
}

inline PsVec psSelect(PsBits m, PsVec a, PsVec b)
{
    return reinterpret_cast<PsVec>((m & reinterpret_cast<PsBits>(a)) | (~m & reinterpret_cast<PsBits>(b)));
}

inline PsVec psSplat(float v)
{
    return PsVec{} + v;
}

// a > b ? a : b and a < b ? a : b, lane by lane. The processor's minimum
// and maximum give exactly these (the second operand when a lane is NaN or
// both are zeros), in one instruction instead of a compare and a select.
inline PsVec psMax(PsVec a, PsVec b)
{
#if defined(HO_SPAN_HAVE_AVX2)
    return reinterpret_cast<PsVec>(_mm256_max_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b)));
#elif defined(HO_SPAN_HAVE_SSE)
    return reinterpret_cast<PsVec>(_mm_max_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
#else
    return psSelect(a > b, a, b);
#endif
}

inline PsVec psMin(PsVec a, PsVec b)
{
#if defined(HO_SPAN_HAVE_AVX2)
    return reinterpret_cast<PsVec>(_mm256_min_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b)));
#elif defined(HO_SPAN_HAVE_SSE)
    return reinterpret_cast<PsVec>(_mm_min_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
#else
    return psSelect(a < b, a, b);
#endif
}

// a >= 0 ? b : c, lane by lane.
inline PsVec psCmp(PsVec a, PsVec b, PsVec c)
{
#if defined(HO_SPAN_HAVE_AVX2)
    return reinterpret_cast<PsVec>(_mm256_blendv_ps(reinterpret_cast<__m256>(c), reinterpret_cast<__m256>(b),
                                                    reinterpret_cast<__m256>(a >= psSplat(0.0f))));
#else
    return psSelect(a >= psSplat(0.0f), b, c);
#endif
}

// x > 0 ? (x < 1 ? x : 1) : 0; NaN saturates to 0.
inline PsVec psSaturate(PsVec x)
{
    return psMin(psMax(x, psSplat(0.0f)), psSplat(1.0f));
}

template <class F>
inline PsVec psPerLane(PsVec x, F f)
{
    PsVec r = x;
    for (int i = 0; i < kPsLanes; ++i)
        r[i] = f(x[i]);
    return r;
}

template <class F>
inline PsVec psPerLane(PsVec x, PsVec y, F f)
{
    PsVec r = x;
    for (int i = 0; i < kPsLanes; ++i)
        r[i] = f(x[i], y[i]);
    return r;
}

// One lane-wise step on four source vectors (unused ones ignored).
template <PsStepOp Op>
inline PsVec psCompute(PsVec a, PsVec b, PsVec c, PsVec d)
{
    const PsVec zero = psSplat(0.0f), one = psSplat(1.0f);
    using O = PsStepOp;
    if constexpr (Op == O::Neg)
        return -a;
    else if constexpr (Op == O::Abs)
        return reinterpret_cast<PsVec>(reinterpret_cast<PsBits>(a) & 0x7FFFFFFF);
    else if constexpr (Op == O::NegAbs)
        return reinterpret_cast<PsVec>(reinterpret_cast<PsBits>(a) | static_cast<int32_t>(0x80000000u));
    else if constexpr (Op == O::Sat)
        return psSaturate(a);
    else if constexpr (Op == O::Add)
        return a + b;
    else if constexpr (Op == O::Sub)
        return a - b;
    else if constexpr (Op == O::Mul)
        return a * b;
    else if constexpr (Op == O::Mad)
        return a * b + c;
    else if constexpr (Op == O::Lrp)
        return a * (b - c) + c;
    else if constexpr (Op == O::Cmp)
        return psCmp(a, b, c);
    else if constexpr (Op == O::Min)
        return psMin(a, b);
    else if constexpr (Op == O::Max)
        return psMax(a, b);
    else if constexpr (Op == O::Div)
        return a / b;
    else if constexpr (Op == O::Pow)
        return psPerLane(a, b, [](float x, float y) { return std::pow(std::fabs(x), y); });
    else if constexpr (Op == O::Fmod)
        return psPerLane(a, b, [](float x, float y) { return x - y * std::trunc(x / y); });
    else if constexpr (Op == O::Slt)
        return psSelect(a < b, one, zero);
    else if constexpr (Op == O::Sge)
        return psSelect(a >= b, one, zero);
    else if constexpr (Op == O::Seq)
        return psSelect(a == b, one, zero);
    else if constexpr (Op == O::Sne)
        return psSelect(a != b, one, zero);
    else if constexpr (Op == O::Rcp)
        return one / a;
    else if constexpr (Op == O::Rsq)
        return psPerLane(a, [](float x) { return 1.0f / std::sqrt(std::fabs(x)); });
    else if constexpr (Op == O::Exp2)
        return psPerLane(a, [](float x) { return std::exp2(x); });
    else if constexpr (Op == O::Log2)
        return psPerLane(a, [](float x) { return std::log2(std::fabs(x)); });
    else if constexpr (Op == O::Frc)
        return psPerLane(a, [](float x) { return x - std::floor(x); });
    else if constexpr (Op == O::Floor)
        return psPerLane(a, [](float x) { return std::floor(x); });
    else if constexpr (Op == O::Ceil)
        return psPerLane(a, [](float x) { return std::ceil(x); });
    else if constexpr (Op == O::Trunc)
        return psPerLane(a, [](float x) { return std::trunc(x); });
    else if constexpr (Op == O::Sign)
        return psSelect(a > zero, one, psSelect(a < zero, -one, zero));
    else if constexpr (Op == O::Sqrt)
        return psPerLane(a, [](float x) { return std::sqrt(x); });
    else if constexpr (Op == O::Sin)
        return psPerLane(a, [](float x) { return std::sin(x); });
    else if constexpr (Op == O::Cos)
        return psPerLane(a, [](float x) { return std::cos(x); });
    else if constexpr (Op == O::Crs)
        return a * b - c * d;
    else // O::NrmFactor
        return psPerLane(a * a + b * b + c * c, [](float x) { return 1.0f / std::sqrt(x); });
}

// Sources each step reads (Tex and Kill run apart).
constexpr int psArgs(PsStepOp op)
{
    switch (op) {
    case PsStepOp::Neg:
    case PsStepOp::Abs:
    case PsStepOp::NegAbs:
    case PsStepOp::Sat:
    case PsStepOp::Rcp:
    case PsStepOp::Rsq:
    case PsStepOp::Exp2:
    case PsStepOp::Log2:
    case PsStepOp::Frc:
    case PsStepOp::Floor:
    case PsStepOp::Ceil:
    case PsStepOp::Trunc:
    case PsStepOp::Sign:
    case PsStepOp::Sqrt:
    case PsStepOp::Sin:
    case PsStepOp::Cos:
        return 1;
    case PsStepOp::Mad:
    case PsStepOp::Lrp:
    case PsStepOp::Cmp:
    case PsStepOp::NrmFactor:
        return 3;
    case PsStepOp::Crs:
        return 4;
    default:
        return 2;
    }
}

// dst = op(src…) over `vectors` vectors (over a whole chunk when `Full`:
// a count known when compiling lets the loop be unrolled), saturated when the
// step says so.
template <PsStepOp Op, bool Full>
inline __attribute__((always_inline)) void psMap(const PsBoundStep& p, bool saturate, int vectors)
{
    constexpr int args = psArgs(Op);
    // A part chunk runs whole groups of four vectors (the rows have room, and
    // lanes past the pixels are never read back), so its loop is unrolled
    // like a whole chunk's.
    static_assert(kPsChunk / kPsLanes % 4 == 0);
    const int count = Full ? kPsChunk / kPsLanes : (vectors + 3) & ~3;
    PsVec* d = p.d;
    const PsVec* a = p.src[0];
    const PsVec* b = args > 1 ? p.src[1] : a;
    const PsVec* c = args > 2 ? p.src[2] : a;
    const PsVec* e = args > 3 ? p.src[3] : a;
    if (saturate) {
        for (int j = 0; j < count; j += 4) {
#pragma GCC unroll 4
            for (int k = j; k < j + 4; ++k)
                d[k] = psSaturate(psCompute<Op>(a[k], b[k], c[k], e[k]));
        }
    } else {
        for (int j = 0; j < count; j += 4) {
#pragma GCC unroll 4
            for (int k = j; k < j + 4; ++k)
                d[k] = psCompute<Op>(a[k], b[k], c[k], e[k]);
        }
    }
}

// Runs one lane-wise step (every operation before Tex); all loops are
// inlined into the caller's loop over the steps, so a step costs one jump,
// not a call.
template <bool Full>
inline __attribute__((always_inline)) void psRunStep(const PsBoundStep& p, const PsStep& s, int vectors)
{
    using O = PsStepOp;
    switch (s.op) {
#define HO_PS_CASE(op)                                                                                                 \
    case O::op:                                                                                                        \
        psMap<O::op, Full>(p, s.saturate, vectors);                                                                    \
        break;
        HO_PS_CASE(Neg)
        HO_PS_CASE(Abs)
        HO_PS_CASE(NegAbs)
        HO_PS_CASE(Sat)
        HO_PS_CASE(Add)
        HO_PS_CASE(Sub)
        HO_PS_CASE(Mul)
        HO_PS_CASE(Mad)
        HO_PS_CASE(Lrp)
        HO_PS_CASE(Cmp)
        HO_PS_CASE(Min)
        HO_PS_CASE(Max)
        HO_PS_CASE(Div)
        HO_PS_CASE(Pow)
        HO_PS_CASE(Fmod)
        HO_PS_CASE(Slt)
        HO_PS_CASE(Sge)
        HO_PS_CASE(Seq)
        HO_PS_CASE(Sne)
        HO_PS_CASE(Rcp)
        HO_PS_CASE(Rsq)
        HO_PS_CASE(Exp2)
        HO_PS_CASE(Log2)
        HO_PS_CASE(Frc)
        HO_PS_CASE(Floor)
        HO_PS_CASE(Ceil)
        HO_PS_CASE(Trunc)
        HO_PS_CASE(Sign)
        HO_PS_CASE(Sqrt)
        HO_PS_CASE(Sin)
        HO_PS_CASE(Cos)
        HO_PS_CASE(Crs)
        HO_PS_CASE(NrmFactor)
#undef HO_PS_CASE
    case O::Tex:
    case O::Kill:
        break;
    }
}

// toFixed8 on a vector: v·256 + 0.5, kept within ±1e9 (NaN gives −1e9),
// rounded down.
inline PsBits psToFixed8(PsVec v)
{
    PsVec t = psMin(psMax(v * 256.0f + 0.5f, psSplat(-1.0e9f)), psSplat(1.0e9f));
#if defined(HO_SPAN_HAVE_AVX2)
    t = reinterpret_cast<PsVec>(_mm256_floor_ps(reinterpret_cast<__m256>(t)));
#else
    t = psPerLane(t, [](float x) { return std::floor(x); });
#endif
    return __builtin_convertvector(t, PsBits);
}

// Where red, green, blue and alpha sit in a packed colour.
constexpr int kPsChannelShift[4] = {16, 8, 0, 24};

typedef uint32_t PsWords __attribute__((vector_size(kPsVectorBytes), __may_alias__));

// psByteToFloat on a vector of bytes (held in 32-bit lanes).
inline PsVec psBytesToFloats(PsWords x)
{
    const PsVec f = __builtin_convertvector(reinterpret_cast<PsBits>(x), PsVec);
    return f * kPsByteHigh + f * kPsByteLow;
}

// mixPair on vectors of channel pairs.
inline PsWords psMixPairs(PsWords p, PsWords q, PsWords f)
{
    return ((p * (256u - f) + q * f + 0x00800080u) >> 8) & kPairMask;
}

inline PsWords psMixColours(PsWords p, PsWords q, PsWords f)
{
    return psMixPairs(p & kPairMask, q & kPairMask, f) | (psMixPairs((p >> 8) & kPairMask, (q >> 8) & kPairMask, f) << 8);
}

inline PsWords psLoadWords(const uint32_t* p)
{
    PsWords v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Linear sampling along one texture row pair, clamped in x (the same texels
// as sampleLinearRow), written straight into the float rows of the needed
// channels (red, green, blue, alpha; null: not needed) for whole vectors
// covering n pixels. Columns are mixed vertically a vector at a time. False
// when the pixels cover too many texels.
bool psSampleLinearRow(const SamplerSetup& smp, const int32_t* __restrict s, int32_t sMin, int32_t sMax,
                       int32_t tFixed, int av, int n, float* const* dst)
{
    const int w = smp.width;
    const PsBits* sv = reinterpret_cast<const PsBits*>(s);
    const int lo = addressOf<kClamp>(sMin >> 8, w);
    const int hi = addressOf<kClamp>((sMax >> 8) + 1, w);
    if (hi - lo + 1 > kMaxRowTexels)
        return false;
    const int yi = tFixed >> 8;
    const uint32_t fy = static_cast<uint32_t>(tFixed) & 255u;
    const uint32_t* __restrict row0 = smp.texels + addressRuntime(av, yi, smp.height) * smp.pitch;
    const uint32_t* __restrict row1 = smp.texels + addressRuntime(av, yi + 1, smp.height) * smp.pitch;
    alignas(32) uint32_t column[kMaxRowTexels];
    int x = lo;
#pragma GCC unroll 2
    for (; x + kPsLanes - 1 <= hi; x += kPsLanes) {
        const PsWords c = psMixColours(psLoadWords(row0 + x), psLoadWords(row1 + x), PsWords{} + fy);
        __builtin_memcpy(column + (x - lo), &c, sizeof c);
    }
    for (; x <= hi; ++x)
        column[x - lo] = mixColour(row0[x], row1[x], fy);

    const PsBits last = PsBits{} + (w - 1), top = PsBits{} + (hi - lo), base = PsBits{} + lo;
    const PsBits zero = PsBits{};
    auto columnOf = [&](PsBits i) {
        i = i < zero ? zero : i;
        i = i > last ? last : i;
        i -= base;
        i = i < zero ? zero : i;
        return i > top ? top : i;
    };
    const PsWords alphaHigh = PsWords{} + (smp.alphaOr >> 24);
    // Channels nobody reads go to spare rows.
    alignas(32) float spare[4][kPsChunk];
    PsVec* __restrict red = reinterpret_cast<PsVec*>(dst[0] ? dst[0] : spare[0]);
    PsVec* __restrict green = reinterpret_cast<PsVec*>(dst[1] ? dst[1] : spare[1]);
    PsVec* __restrict blue = reinterpret_cast<PsVec*>(dst[2] ? dst[2] : spare[2]);
    PsVec* __restrict alpha = reinterpret_cast<PsVec*>(dst[3] ? dst[3] : spare[3]);
    const int vectors = (n + kPsLanes - 1) / kPsLanes;
    // When no pixel's pair of columns reaches past an edge, column xi + 1 is
    // the one after xi's and neither needs clamping: the whole vectors of
    // such a run index the mixed columns directly. Lanes past n hold numbers
    // of no pixel, so a part vector always clamps.
    const bool inside = (sMin >> 8) >= 0 && (sMax >> 8) + 1 <= w - 1;
    const int direct = inside ? n / kPsLanes : 0;
    auto mixPixels = [&]<bool Direct>(int from, int to) {
        const uint32_t* __restrict from1 = column + (Direct ? 1 : 0);
#pragma GCC unroll 2
        for (int j = from; j < to; ++j) {
            const PsBits xi = sv[j] >> 8;
            const PsWords fx = reinterpret_cast<PsWords>(sv[j]) & 255u;
            const PsBits i0 = Direct ? xi - base : columnOf(xi);
            const PsBits i1 = Direct ? i0 : columnOf(xi + 1);
            PsWords c0, c1;
#if defined(HO_SPAN_AVX2_GATHER)
            c0 = reinterpret_cast<PsWords>(gatherWords(column, reinterpret_cast<__m256i>(i0)));
            c1 = reinterpret_cast<PsWords>(gatherWords(from1, reinterpret_cast<__m256i>(i1)));
#else
            for (int k = 0; k < kPsLanes; ++k) {
                c0[k] = column[i0[k]];
                c1[k] = from1[i1[k]];
            }
#endif
            // mixPair on each pair of channels, left unmasked: bits 0-7 and
            // 16-23 hold the two channels, bits 8-15 what the upper one's
            // rounding left there, which reading a channel masks off.
            const PsWords f1 = 256u - fx;
            const PsWords rb = ((c0 & kPairMask) * f1 + (c1 & kPairMask) * fx + 0x00800080u) >> 8;
            const PsWords ag = (((c0 >> 8) & kPairMask) * f1 + ((c1 >> 8) & kPairMask) * fx + 0x00800080u) >> 8;
            red[j] = psBytesToFloats(rb >> 16);
            green[j] = psBytesToFloats(ag & 255u);
            blue[j] = psBytesToFloats(rb & 255u);
            alpha[j] = psBytesToFloats((ag >> 16) | alphaHigh);
        }
    };
    mixPixels.template operator()<true>(0, direct);
    mixPixels.template operator()<false>(direct, vectors);
    return true;
}

// Texture coordinates of a chunk's n pixels in 24.8 fixed texels (for whole
// vectors: the rows hold numbers past n too, of earlier pixels or zeros, and
// s and t have room for them), with the range of s and whether all pixels
// share t[0]'s texture row, found while converting. The lanes of a part
// vector past n belong to no pixel and are left out of both. `Level`: v is
// known to be the same number at every pixel, so only t[0] is converted.
struct PsCoordRun {
    int32_t sMin, sMax;
    bool oneRow;
};

template <bool Projected, bool Level>
PsCoordRun psTexelCoords(const PsVec* __restrict uv, const PsVec* __restrict vv, const PsVec* __restrict wv, float fw,
                         float fh, int n, int32_t* __restrict s, int32_t* __restrict t)
{
    auto convert = [&](int j, PsBits& sj, PsBits& tj) {
        if constexpr (Projected) {
            const PsVec q = psSelect(wv[j] != psSplat(0.0f), 1.0f / wv[j], psSplat(0.0f));
            sj = psToFixed8(uv[j] * q * fw - 0.5f);
            tj = psToFixed8(vv[j] * q * fh - 0.5f);
        } else {
            sj = psToFixed8(uv[j] * fw - 0.5f);
            tj = Level ? PsBits{} : psToFixed8(vv[j] * fh - 0.5f);
        }
    };
    PsBits* sv = reinterpret_cast<PsBits*>(s);
    PsBits* tv = reinterpret_cast<PsBits*>(t);
    const int full = n / kPsLanes;
    PsBits s0, t0;
    convert(0, s0, t0);
    if constexpr (Level)
        t0 = psToFixed8(vv[0] * fh - 0.5f);
    t[0] = t0[0];
    const PsBits tFirst = PsBits{} + t0[0];
    PsBits lowest = s0, highest = s0, differ = PsBits{};
#pragma GCC unroll 2
    for (int j = 0; j < full; ++j) {
        PsBits sj, tj;
        convert(j, sj, tj);
        sv[j] = sj;
        lowest = sj < lowest ? sj : lowest;
        highest = sj > highest ? sj : highest;
        if constexpr (!Level) {
            tv[j] = tj;
            differ |= tj ^ tFirst;
        }
    }
    if (full * kPsLanes < n) {
        PsBits sj, tj;
        convert(full, sj, tj);
        sv[full] = sj;
        if constexpr (!Level)
            tv[full] = tj;
    }
    // s[0] is s0's first lane (written through sv above).
    PsCoordRun run{s0[0], s0[0], true};
    int32_t any = 0;
    for (int k = 0; k < (full > 0 ? kPsLanes : 0); ++k) {
        run.sMin = lowest[k] < run.sMin ? lowest[k] : run.sMin;
        run.sMax = highest[k] > run.sMax ? highest[k] : run.sMax;
        any |= differ[k];
    }
    for (int i = full * kPsLanes; i < n; ++i) {
        run.sMin = s[i] < run.sMin ? s[i] : run.sMin;
        run.sMax = s[i] > run.sMax ? s[i] : run.sMax;
        if constexpr (!Level)
            any |= t[i] ^ t[0];
    }
    run.oneRow = any == 0;
    return run;
}

// Whether the first n numbers of a row have the same bits.
inline bool psSameEverywhere(const float* row, int n)
{
    const int full = n / kPsLanes;
    const int32_t first = __builtin_bit_cast(int32_t, row[0]);
    const PsBits* bits = reinterpret_cast<const PsBits*>(row);
    PsBits differ = PsBits{};
#pragma GCC unroll 4
    for (int j = 0; j < full; ++j)
        differ |= bits[j] ^ first;
    int32_t any = 0;
    for (int k = 0; k < kPsLanes; ++k)
        any |= differ[k];
    for (int i = full * kPsLanes; i < n; ++i)
        any |= __builtin_bit_cast(int32_t, row[i]) ^ first;
    return any == 0;
}

// Samples of n pixels at (u, v) (divided by w when given) as floats in the
// needed channels (red, green, blue, alpha).
void psSample(const SpanJob& job, const PsStep& step, const PsRow* rows, int n, PsRow* out)
{
    const SamplerSetup& smp = job.state->samplers[step.sampler];
    float* dst[4];
    for (int c = 0; c < 4; ++c)
        dst[c] = step.dst[c] != kPsNoRow ? out[step.dst[c]].v : nullptr;
    if (!smp.texels) {
        // An empty sampler reads opaque black.
        for (int c = 0; c < 4; ++c) {
            if (dst[c])
                std::fill_n(dst[c], n, c == 3 ? 1.0f : 0.0f);
        }
        return;
    }
    const float* u = rows[step.src[0]].v;
    const float* v = rows[step.src[1]].v;
    alignas(32) int32_t s[kPsChunk];
    alignas(32) int32_t t[kPsChunk];
    alignas(32) uint32_t texel[kPsChunk];
    const float fw = static_cast<float>(smp.width), fh = static_cast<float>(smp.height);
    const PsVec* uv = reinterpret_cast<const PsVec*>(u);
    const PsVec* vv = reinterpret_cast<const PsVec*>(v);
    const PsVec* wv = step.src[2] != kPsNoRow ? reinterpret_cast<const PsVec*>(rows[step.src[2]].v) : nullptr;
    const int au = addressKind(smp.addressU, smp.width), av = addressKind(smp.addressV, smp.height);
    // A level v (the same bits at every pixel) gives one texture row.
    const bool level = !wv && au == kClamp && psSameEverywhere(v, n);
    const PsCoordRun run = wv      ? psTexelCoords<true, false>(uv, vv, wv, fw, fh, n, s, t)
                           : level ? psTexelCoords<false, true>(uv, vv, wv, fw, fh, n, s, t)
                                   : psTexelCoords<false, false>(uv, vv, wv, fw, fh, n, s, t);
    const bool linear = job.linear[step.sampler];
    const bool oneRow = au == kClamp && run.oneRow;
    if (oneRow && linear && psSampleLinearRow(smp, s, run.sMin, run.sMax, t[0], av, n, dst))
        return;
    if (!oneRow || !sampleAlongRow(smp, linear, s, t[0], av, n, false, texel)) {
        if (level)
            std::fill(t + 1, t + n, t[0]);
        const SampleFn f = linear ? pickU<true>(au, av) : pickU<false>(au, av);
        f(smp, s, t, n, texel);
    }
    if (dst[0] && dst[1] && dst[2] && dst[3]) {
        psUnpackColours(texel, n, dst[0], dst[1], dst[2], dst[3]);
        return;
    }
    for (int c = 0; c < 4; ++c) {
        if (dst[c])
            psUnpackChannel(texel, kPsChannelShift[c], n, dst[c]);
    }
}

void psFillFixed(const PsPlan& plan, const DrawState& st, PsRow* rows)
{
    for (size_t k = 0; k < plan.fixed.size(); ++k) {
        const PsFixedRow& f = plan.fixed[k];
        float v = f.value;
        if (f.fromConstant) {
            v = st.psConstants[f.index][f.channel];
            if (f.mod & kPsModAbs)
                v = std::fabs(v);
            if (f.mod & kPsModNeg)
                v = -v;
        }
        std::fill_n(rows[k].v, kPsChunk, v);
    }
    for (const PsStep& s : plan.fixedSteps)
        psRunStep<true>(psBind(rows, s), s, kPsChunk / kPsLanes);
}

// A colour channel as a byte: saturated, times 255, rounded half up.
template <bool InRange = false>
inline PsBits psChannelByte(PsVec x)
{
    if constexpr (!InRange)
        x = psSaturate(x);
    return __builtin_convertvector(x * 255.0f + 0.5f, PsBits);
}

// Whether every output row of the plan ends within 0..1 (see PsRows).
bool psOutputInRange(const PsPlan& plan)
{
    for (int c = 0; c < 4; ++c) {
        const uint16_t row = plan.outputRows[c];
        bool inRange = false;
        for (int k = 0; k < 4; ++k)
            inRange = inRange || plan.diffuseRows[k] == row;
        for (const PsStep& s : plan.steps) {
            if (s.op == PsStepOp::Tex) {
                for (int k = 0; k < 4; ++k) {
                    if (s.dst[k] == row)
                        inRange = true;
                }
            } else if (s.op != PsStepOp::Kill && s.dst[0] == row) {
                inRange = s.saturate;
            }
        }
        if (!inRange)
            return false;
    }
    return true;
}

// The program's steps over the n pixels of a chunk (`vectors` vectors; all
// of them when `Full`).
template <bool Full>
void psRunSteps(const SpanJob& job, const PsPlan& plan, PsRow* rows, const PsBoundStep* bound, int n, int vectors,
                uint8_t* __restrict live)
{
    const PsStep* const steps = plan.steps.data();
    const size_t count = plan.steps.size();
    for (size_t i = 0; i < count; ++i) {
        const PsStep& s = steps[i];
        if (s.op == PsStepOp::Tex) {
            psSample(job, s, rows, n, rows);
        } else if (s.op == PsStepOp::Kill) {
            const float* a = rows[s.src[0]].v;
            for (int k = 0; k < n; ++k)
                live[k] = a[k] < 0.0f ? 0 : live[k];
        } else {
            psRunStep<Full>(bound[i], s, vectors);
        }
    }
}

// The colour the program gives for n pixels; clears live[i] for pixels it
// discards.
void runPixelProgram(const SpanJob& job, int base, int n, const uint32_t* __restrict diffuse, uint32_t* __restrict out,
                     uint8_t* __restrict live, PsRows (&contexts)[2])
{
    const DrawState& st = *job.state;
    const bool white = st.program->hasWhitePlan && job.flatColor && job.flatArgb == 0xFFFFFFFFu;
    const PsPlan& plan = white ? st.program->whitePlan : st.program->plan;
    PsRows& cx = contexts[white ? 1 : 0];
    if (cx.rows.size() < static_cast<size_t>(plan.rowCount)) {
        cx.rows.resize(static_cast<size_t>(plan.rowCount));
        cx.filledSerial = 0;
    }
    PsRow* rows = cx.rows.data();
    if (cx.filledSerial != st.serial) {
        psFillFixed(plan, st, rows);
        cx.bound.clear();
        for (const PsStep& s : plan.steps)
            cx.bound.push_back(psBind(rows, s));
        cx.outputInRange = psOutputInRange(plan);
        cx.filledSerial = st.serial;
    }
    const int vectors = (n + kPsLanes - 1) / kPsLanes;
    const int lanes = vectors * kPsLanes;

    for (int c = 0; c < 4; ++c) {
        if (plan.diffuseRows[c] == kPsNoRow)
            continue;
        float* o = rows[plan.diffuseRows[c]].v;
        if (job.flatColor)
            std::fill_n(o, lanes, psByteToFloat((job.flatArgb >> kPsChannelShift[c]) & 255u));
        else
            psUnpackChannel(diffuse, kPsChannelShift[c], n, o);
    }
    for (int set = 0; set < kPsPlanTexSets; ++set) {
        for (int c = 0; c < 2; ++c) {
            const uint16_t r = plan.texCoordRows[set][c];
            if (r == kPsNoRow)
                continue;
            float* __restrict o = rows[r].v;
            const int a = kAttrS0 + 2 * set + c;
            const float a0 = job.start[a], da = job.step[a];
            if (!job.perspective && da == 0.0f) {
                // Level along the span: (base + i) · 0 is +0 for every pixel.
                const PsVec level = psSplat(a0 + 0.0f);
                for (int j = 0; j < vectors; ++j)
                    reinterpret_cast<PsVec*>(o)[j] = level;
            } else if (!job.perspective) {
                for (int i = 0; i < lanes; ++i)
                    o[i] = a0 + static_cast<float>(base + i) * da;
            } else {
                const float w0 = job.start[kAttrRhw], dw = job.step[kAttrRhw];
                for (int i = 0; i < lanes; ++i) {
                    const float k = static_cast<float>(base + i);
                    o[i] = (a0 + k * da) / (w0 + k * dw);
                }
            }
        }
    }

    if (n == kPsChunk)
        psRunSteps<true>(job, plan, rows, cx.bound.data(), n, vectors, live);
    else
        psRunSteps<false>(job, plan, rows, cx.bound.data(), n, vectors, live);

    // 0.5 .. 255.5 truncates the same as a signed or an unsigned integer.
    const PsVec* r = reinterpret_cast<const PsVec*>(rows[plan.outputRows[0]].v);
    const PsVec* g = reinterpret_cast<const PsVec*>(rows[plan.outputRows[1]].v);
    const PsVec* b = reinterpret_cast<const PsVec*>(rows[plan.outputRows[2]].v);
    const PsVec* a = reinterpret_cast<const PsVec*>(rows[plan.outputRows[3]].v);
    PsBits* packed = reinterpret_cast<PsBits*>(out);
    if (cx.outputInRange) {
        for (int j = 0; j < vectors; ++j)
            packed[j] = (psChannelByte<true>(a[j]) << 24) | (psChannelByte<true>(r[j]) << 16)
                        | (psChannelByte<true>(g[j]) << 8) | psChannelByte<true>(b[j]);
        return;
    }
    for (int j = 0; j < vectors; ++j)
        packed[j] = (psChannelByte(a[j]) << 24) | (psChannelByte(r[j]) << 16) | (psChannelByte(g[j]) << 8)
                    | psChannelByte(b[j]);
}

// A span drawn by the pixel-shader stage, kPsChunk pixels at a time.
void shadeProgramSpan(const SpanJob& job, uint32_t* row, bool tests)
{
    const DrawState& st = *job.state;
    // The rows of a program, one set per rasteriser thread and plan.
    static thread_local PsRows shaderContext[2];
    const bool kills = st.program->kills;
    // Chunks start where a whole run's do; only their pixels from job.first
    // on are tested and stored.
    for (int base = 0; base < job.count; base += kPsChunk) {
        const int n = job.count - base < kPsChunk ? job.count - base : kPsChunk;
        if (base + n <= job.first)
            continue;
        const int lead = job.first > base ? job.first - base : 0;
        alignas(32) uint8_t live[kPsChunk];
        std::fill_n(live, lead, uint8_t{0});
        if (tests && !depthStencilTest(job, base + lead, n - lead, live + lead))
            continue;
        if (st.writeMask == 0)
            continue; // colour writes off: only depth and stencil change
        if (!tests && kills)
            std::fill_n(live + lead, n - lead, uint8_t{1});
        alignas(32) uint32_t diffuse[kPsChunk];
        alignas(32) uint32_t colour[kPsChunk];
        if (!job.flatColor)
            interpolateColor(job, base, n, diffuse);
        runPixelProgram(job, base, n, diffuse, colour, live, shaderContext);
        for (int sub = 0; sub < n; sub += kSpanChunk) {
            const int end = n - sub < kSpanChunk ? n : sub + kSpanChunk;
            const int from = sub > lead ? sub : lead;
            if (from < end)
                blendAndStore(st, colour + from, row + base + from, end - from, tests || kills ? live + from : nullptr);
        }
    }
}

} // namespace

#if defined(HO_SPAN_AVX2_GATHER)
// ---- the common 2D draw, in one pass ------------------------------------------
//
// A draw that samples one texture along a row (no perspective, t constant,
// clamped in u), modulates it by a flat colour and stores it opaque or blended
// by source alpha and its inverse, with every channel written and no depth or
// stencil test: the sprites and full-screen layers of a 2D game; and the same
// across texture rows, clamped or wrapped over a power-of-two size in each
// direction: turned sprites, skeleton pieces, meshes and pictures repeated
// along a line. Here each vector of pixels goes from its coordinates to the
// target in registers, the channel products done two channels to a 16-bit
// lane (every intermediate value of the arithmetic above stays below 2^16, so
// the results are the same bits as the general loops'). Vectors are
// HO_SPAN_FUSED_BYTES wide.

#if defined(HO_SPAN_FUSED_BYTES)
constexpr int kFusedBytes = HO_SPAN_FUSED_BYTES;
#else
constexpr int kFusedBytes = 32;
#endif
constexpr int kFusedLanes = kFusedBytes / 4;
// Pixels a fused run takes at once; its texels (up to four a pixel) still
// fit the mixed-column buffer.
constexpr int kFusedChunk = 4 * kSpanChunk;
static_assert(4 * kFusedChunk + 4 <= kMaxRowTexels);

typedef uint32_t FuWords __attribute__((vector_size(kFusedBytes), __may_alias__));
typedef int32_t FuInts __attribute__((vector_size(kFusedBytes), __may_alias__));
typedef uint16_t FuHalves __attribute__((vector_size(kFusedBytes), __may_alias__));
typedef float FuFloats __attribute__((vector_size(kFusedBytes), __may_alias__));

// 0, 1, 2, ... in the lanes. Not constexpr: clang takes no store into a
// vector's lane in a constant expression (and the optimiser folds it anyway).
inline FuInts fusedIota()
{
    FuInts v{};
    for (int i = 0; i < kFusedLanes; ++i)
        v[i] = i;
    return v;
}

inline FuWords fusedSplat(uint32_t v)
{
    return FuWords{} + v;
}

// round(x·f / 255) on each 16-bit half.
inline FuHalves fusedMul255(FuHalves x, FuHalves f)
{
    const FuHalves t = x * f + 128;
    return (t + (t >> 8)) >> 8;
}

// mixColour on each lane, with the lane's weight f and 256 − f in both
// halves.
inline FuWords fusedMixColours(FuWords p, FuWords q, FuHalves f, FuHalves fi)
{
    const FuHalves hp = reinterpret_cast<FuHalves>(p), hq = reinterpret_cast<FuHalves>(q);
    const FuHalves rb = ((hp & 255) * fi + (hq & 255) * f + 128) >> 8;
    const FuHalves ag = ((hp >> 8) * fi + (hq >> 8) * f + 128) >> 8;
    return reinterpret_cast<FuWords>(rb | (ag << 8));
}

// A 32-bit value of at most 16 bits in each lane, copied into both halves.
inline FuHalves fusedBothHalves(FuWords w)
{
    return reinterpret_cast<FuHalves>(w | (w << 16));
}

inline FuWords fusedLoad(const uint32_t* p)
{
    FuWords v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void fusedStore(uint32_t* p, FuWords v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// The first `count` lanes from p (the others zero; nothing past them read).
inline FuWords fusedLoadPart(const uint32_t* p, int count)
{
#if HO_SPAN_FUSED_BYTES == 64
    return reinterpret_cast<FuWords>(_mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << count) - 1), p));
#else
    const __m256i mask = reinterpret_cast<__m256i>(fusedIota() < count);
    return reinterpret_cast<FuWords>(_mm256_maskload_epi32(reinterpret_cast<const int*>(p), mask));
#endif
}

inline void fusedStorePart(uint32_t* p, FuWords v, int count)
{
#if HO_SPAN_FUSED_BYTES == 64
    _mm512_mask_storeu_epi32(p, static_cast<__mmask16>((1u << count) - 1), reinterpret_cast<__m512i>(v));
#else
    const __m256i mask = reinterpret_cast<__m256i>(fusedIota() < count);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), mask, reinterpret_cast<__m256i>(v));
#endif
}

inline FuWords fusedGather(const uint32_t* base, FuInts index)
{
#if HO_SPAN_FUSED_BYTES == 64
    checkGatherLanes(base, index);
    return reinterpret_cast<FuWords>(_mm512_i32gather_epi32(reinterpret_cast<__m512i>(index), base, 4));
#else
    return reinterpret_cast<FuWords>(gatherWords(base, reinterpret_cast<__m256i>(index)));
#endif
}

// The lanes of `window` picked by index (0 .. lanes − 1).
inline FuWords fusedPermute(FuWords window, FuInts index)
{
#if HO_SPAN_FUSED_BYTES == 64
    return reinterpret_cast<FuWords>(
        _mm512_permutexvar_epi32(reinterpret_cast<__m512i>(index), reinterpret_cast<__m512i>(window)));
#else
    return reinterpret_cast<FuWords>(
        _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(window), reinterpret_cast<__m256i>(index)));
#endif
}

// toFixed8(s0 + k·ds) on each lane, with the scalar code's operations and
// roundings (each product and sum rounded apart: these files are built
// without contraction into fused multiply-adds).
inline FuInts fusedFixed8(FuFloats k, float s0, float ds)
{
#if HO_SPAN_FUSED_BYTES == 64
    __m512 t = _mm512_add_ps(_mm512_mul_ps(reinterpret_cast<__m512>(k), _mm512_set1_ps(ds)), _mm512_set1_ps(s0));
    t = _mm512_add_ps(_mm512_mul_ps(t, _mm512_set1_ps(256.0f)), _mm512_set1_ps(0.5f));
    t = _mm512_max_ps(t, _mm512_set1_ps(-1.0e9f));
    t = _mm512_min_ps(t, _mm512_set1_ps(1.0e9f));
    return reinterpret_cast<FuInts>(_mm512_cvttps_epi32(_mm512_roundscale_ps(t, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)));
#else
    __m256 t = _mm256_add_ps(_mm256_mul_ps(reinterpret_cast<__m256>(k), _mm256_set1_ps(ds)), _mm256_set1_ps(s0));
    t = _mm256_add_ps(_mm256_mul_ps(t, _mm256_set1_ps(256.0f)), _mm256_set1_ps(0.5f));
    t = _mm256_max_ps(t, _mm256_set1_ps(-1.0e9f));
    t = _mm256_min_ps(t, _mm256_set1_ps(1.0e9f));
    return reinterpret_cast<FuInts>(_mm256_cvttps_epi32(_mm256_floor_ps(t)));
#endif
}

inline FuInts fusedMin(FuInts a, FuInts b)
{
    return a < b ? a : b;
}

inline FuInts fusedMax(FuInts a, FuInts b)
{
    return a > b ? a : b;
}

// How a fused draw tints its texels: not at all (white), in alpha only
// (white with alpha: the colour channels times 255 stay as they are), or in
// every channel.
enum FusedTint { kTintNone, kTintAlpha, kTintAll };

struct FusedConstants {
    FuWords alphaOr;  // the texture format's
    FuWords targetOr; // the target format's
    FuHalves flatRb, flatAg, flatA;
};

inline int fusedTint(uint32_t flat)
{
    return flat == 0xFFFFFFFFu ? kTintNone : (flat & 0x00FFFFFFu) == 0x00FFFFFFu ? kTintAlpha : kTintAll;
}

inline FusedConstants fusedConstants(const SpanJob& job)
{
    const DrawState& st = *job.state;
    const uint32_t flat = job.flatArgb;
    FusedConstants k;
    k.alphaOr = fusedSplat(st.samplers[0].alphaOr);
    k.targetOr = fusedSplat(st.targetNoAlpha ? 0xFF000000u : 0u);
    k.flatRb = reinterpret_cast<FuHalves>(fusedSplat(flat & kPairMask));
    k.flatAg = reinterpret_cast<FuHalves>(fusedSplat((flat >> 8) & kPairMask));
    k.flatA = reinterpret_cast<FuHalves>(fusedSplat(flat >> 24));
    return k;
}

// Tints a vector of texels by the flat colour, blends it over the target
// pixels at `out` (when Blend) and stores it; with count below the lanes,
// only that many pixels are read and written.
template <int Tint, bool Blend>
inline __attribute__((always_inline)) void fusedFinish(FuWords c, uint32_t* out, int count, const FusedConstants& k)
{
    c |= k.alphaOr;
    if constexpr (Tint == kTintAlpha) {
        const FuHalves a = fusedMul255(reinterpret_cast<FuHalves>(c >> 24), k.flatA);
        c = (c & 0x00FFFFFFu) | (reinterpret_cast<FuWords>(a) << 24);
    } else if constexpr (Tint == kTintAll) {
        const FuHalves h = reinterpret_cast<FuHalves>(c);
        c = reinterpret_cast<FuWords>(fusedMul255(h & 255, k.flatRb) | (fusedMul255(h >> 8, k.flatAg) << 8));
    }
    if constexpr (Blend) {
        const FuWords dw = (count == kFusedLanes ? fusedLoad(out) : fusedLoadPart(out, count)) | k.targetOr;
        const FuHalves h = reinterpret_cast<FuHalves>(c), d = reinterpret_cast<FuHalves>(dw);
        const FuHalves a = fusedBothHalves(c >> 24);
        const FuHalves ia = 255 - a;
        const FuHalves rb = fusedMul255(h & 255, a) + fusedMul255(d & 255, ia);
        const FuHalves ag = fusedMul255(h >> 8, a) + fusedMul255(d >> 8, ia);
        c = reinterpret_cast<FuWords>(rb | (ag << 8));
    }
    c |= k.targetOr;
    if (count == kFusedLanes)
        fusedStore(out, c);
    else
        fusedStorePart(out, c, count);
}

// The pixel loop of a fused run over pixels from..n: texel(i, whole) gives
// the texels of the vector from pixel i on (each lane's texel depends only
// on its pixel, so the vectors may start anywhere).
template <int Tint, bool Blend, class Texel>
inline __attribute__((always_inline)) void fusedPixels(int from, int n, uint32_t* __restrict dst, const Texel& texel,
                                                       const FusedConstants& k)
{
    int i = from;
    for (; i + kFusedLanes <= n; i += kFusedLanes)
        fusedFinish<Tint, Blend>(texel(i, true), dst + i, kFusedLanes, k);
    if (i < n)
        fusedFinish<Tint, Blend>(texel(i, false), dst + i, n - i, k);
}

template <class Texel>
inline __attribute__((always_inline)) void fusedDispatch(int tint, bool blend, int from, int n,
                                                         uint32_t* __restrict dst, const Texel& texel,
                                                         const FusedConstants& k)
{
    if (tint == kTintAll) {
        if (blend)
            fusedPixels<kTintAll, true>(from, n, dst, texel, k);
        else
            fusedPixels<kTintAll, false>(from, n, dst, texel, k);
    } else if (tint == kTintAlpha) {
        if (blend)
            fusedPixels<kTintAlpha, true>(from, n, dst, texel, k);
        else
            fusedPixels<kTintAlpha, false>(from, n, dst, texel, k);
    } else {
        if (blend)
            fusedPixels<kTintNone, true>(from, n, dst, texel, k);
        else
            fusedPixels<kTintNone, false>(from, n, dst, texel, k);
    }
}

// Whether the state is one a fused run draws: one texture modulated by a
// flat colour, no perspective, every channel written, opaque or blended by
// source alpha and its inverse.
bool fusedStateFits(const SpanJob& job)
{
    const DrawState& st = *job.state;
    if (st.program || !st.simpleModulate || !job.flatColor || job.perspective || st.writeMask != 0xFFFFFFFFu)
        return false;
    if (st.blend && !(st.srcBlend == 5 && st.dstBlend == 6))
        return false;
    return st.samplers[0].texels != nullptr;
}

// Whether shadeFusedChunk can draw this span's pixels.
bool fusedSpanFits(const SpanJob& job)
{
    const SamplerSetup& smp = job.state->samplers[0];
    return fusedStateFits(job) && job.step[kAttrT0] == 0.0f && addressKind(smp.addressU, smp.width) == kClamp;
}

// Whether shadeFusedTurned can: the texture row changes along the span (a
// turned or sheared quad, a mesh's triangle) or the picture wraps (pieces
// repeated along a line), clamped or wrapped over a power-of-two size in each
// direction.
bool fusedTurnedSpanFits(const SpanJob& job)
{
    const SamplerSetup& smp = job.state->samplers[0];
    const int au = addressKind(smp.addressU, smp.width), av = addressKind(smp.addressV, smp.height);
    return fusedStateFits(job) && (au == kClamp || au == kWrapPow2) && (av == kClamp || av == kWrapPow2) &&
           (job.step[kAttrT0] != 0.0f || au != kClamp || av != kClamp);
}

// Draws a span that fusedTurnedSpanFits, a vector of pixels at a time: the
// coordinates of texelCoords, the texels of samplePoint or sampleLinear
// (clamped, or wrapped by the size's mask) gathered straight from the
// texture, and the mixes of sampleLinear, then tinted, blended and stored as
// a fused run is.
void shadeFusedTurned(const SpanJob& job, uint32_t* __restrict dst)
{
    const DrawState& st = *job.state;
    const SamplerSetup& smp = st.samplers[0];
    const float s0 = job.start[kAttrS0], ds = job.step[kAttrS0];
    const float t0 = job.start[kAttrT0], dt = job.step[kAttrT0];
    const int tint = fusedTint(job.flatArgb);
    const FusedConstants k = fusedConstants(job);
    const uint32_t* __restrict texels = smp.texels;
    const FuInts zero = FuInts{}, lastX = FuInts{} + (smp.width - 1), lastY = FuInts{} + (smp.height - 1);
    const FuInts pitch = FuInts{} + smp.pitch;
    const bool wrapX = addressKind(smp.addressU, smp.width) == kWrapPow2;
    const bool wrapY = addressKind(smp.addressV, smp.height) == kWrapPow2;
    // A power-of-two size wraps by its mask, which is its last index.
    auto clampX = [&](FuInts x) { return wrapX ? (x & lastX) : fusedMin(fusedMax(x, zero), lastX); };
    auto clampY = [&](FuInts y) { return wrapY ? (y & lastY) : fusedMin(fusedMax(y, zero), lastY); };
    // Lanes past the span's end get coordinates too; clamped or wrapped, they
    // read texels of the texture and are never stored.
    if (job.linear[0]) {
        fusedDispatch(
            tint, st.blend, job.first, job.count, dst,
            [&](int i, bool) __attribute__((always_inline)) {
                const FuFloats at = __builtin_convertvector(fusedIota() + i, FuFloats);
                const FuInts s = fusedFixed8(at, s0, ds), t = fusedFixed8(at, t0, dt);
                const FuInts x0 = clampX(s >> 8), x1 = clampX((s >> 8) + 1);
                const FuInts y0 = clampY(t >> 8) * pitch, y1 = clampY((t >> 8) + 1) * pitch;
                const FuWords fx = reinterpret_cast<FuWords>(s) & 255u, fy = reinterpret_cast<FuWords>(t) & 255u;
                const FuHalves fyh = fusedBothHalves(fy), fyi = fusedBothHalves(256u - fy);
                const FuWords left =
                    fusedMixColours(fusedGather(texels, y0 + x0), fusedGather(texels, y1 + x0), fyh, fyi);
                const FuWords right =
                    fusedMixColours(fusedGather(texels, y0 + x1), fusedGather(texels, y1 + x1), fyh, fyi);
                return fusedMixColours(left, right, fusedBothHalves(fx), fusedBothHalves(256u - fx));
            },
            k);
    } else {
        fusedDispatch(
            tint, st.blend, job.first, job.count, dst,
            [&](int i, bool) __attribute__((always_inline)) {
                const FuFloats at = __builtin_convertvector(fusedIota() + i, FuFloats);
                const FuInts s = fusedFixed8(at, s0, ds), t = fusedFixed8(at, t0, dt);
                return fusedGather(texels, clampY((t + 128) >> 8) * pitch + clampX((s + 128) >> 8));
            },
            k);
    }
}

// Draws pixels base + skip..base + n (n at most kFusedChunk) of a span that
// fusedSpanFits, each as the whole chunk draws it (the chunk's choices are
// made from all its pixels); false (nothing drawn) when a linear run covers
// more texels than the mixed-column buffer holds.
// gcc cannot see that the vector loop fills s[0..n) before it is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
bool shadeFusedChunk(const SpanJob& job, int base, int skip, int n, uint32_t* __restrict dst)
{
    const DrawState& st = *job.state;
    const SamplerSetup& smp = st.samplers[0];
    const int w = smp.width;
    const int av = addressKind(smp.addressV, smp.height);
    const float s0 = job.start[kAttrS0], ds = job.step[kAttrS0];
    const int32_t tFixed = toFixed8(job.start[kAttrT0] + static_cast<float>(base) * job.step[kAttrT0]);
    const int tint = fusedTint(job.flatArgb);
    const FusedConstants k = fusedConstants(job);

    // The pixels' coordinates (whole vectors: lanes past n hold numbers of
    // no pixel).
    alignas(64) int32_t s[kFusedChunk + kFusedLanes];
    for (int i = 0; i < n; i += kFusedLanes) {
        const FuInts v = fusedFixed8(__builtin_convertvector(fusedIota() + (base + i), FuFloats), s0, ds);
        __builtin_memcpy(s + i, &v, sizeof v);
    }
    const FuInts zero = FuInts{}, last = FuInts{} + (w - 1);

    if (!job.linear[0]) {
        const uint32_t* row = smp.texels + addressRuntime(av, (tFixed + 128) >> 8, smp.height) * smp.pitch;
        const int x0 = (s[0] + 128) >> 8;
        if (ds == 1.0f && x0 >= 0 && x0 + n <= w && ((s[n - 1] + 128) >> 8) == x0 + n - 1) {
            // One texel a pixel, all inside the row: a straight copy.
            const uint32_t* from = row + x0;
            fusedDispatch(
                tint, st.blend, skip, n, dst,
                [&](int i, bool whole) { return whole ? fusedLoad(from + i) : fusedLoadPart(from + i, n - i); }, k);
        } else {
            fusedDispatch(
                tint, st.blend, skip, n, dst,
                [&](int i, bool) {
                    FuInts sv;
                    __builtin_memcpy(&sv, s + i, sizeof sv);
                    return fusedGather(row, fusedMin(fusedMax((sv + 128) >> 8, zero), last));
                },
                k);
        }
        return true;
    }

    int32_t sMin = s[0], sMax = s[0];
    for (int i = 1; i < n; ++i) {
        sMin = s[i] < sMin ? s[i] : sMin;
        sMax = s[i] > sMax ? s[i] : sMax;
    }
    const int lo = addressOf<kClamp>(sMin >> 8, w);
    const int hi = addressOf<kClamp>((sMax >> 8) + 1, w);
    if (hi - lo + 1 > kMaxRowTexels)
        return false;
    // The two texture rows mixed vertically, column lo first, with room for
    // a whole vector read from any column.
    alignas(64) uint32_t column[kMaxRowTexels + kFusedLanes];
    {
        const int yi = tFixed >> 8;
        const uint32_t fy = static_cast<uint32_t>(tFixed) & 255u;
        const uint32_t* __restrict row0 = smp.texels + addressRuntime(av, yi, smp.height) * smp.pitch;
        const uint32_t* __restrict row1 = smp.texels + addressRuntime(av, yi + 1, smp.height) * smp.pitch;
        const FuHalves f = FuHalves{} + static_cast<uint16_t>(fy), fi = FuHalves{} + static_cast<uint16_t>(256 - fy);
        int x = lo;
        for (; x + kFusedLanes - 1 <= hi; x += kFusedLanes)
            fusedStore(column + (x - lo), fusedMixColours(fusedLoad(row0 + x), fusedLoad(row1 + x), f, fi));
        for (; x <= hi; ++x)
            column[x - lo] = mixColour(row0[x], row1[x], fy);
        for (int i = 0; i < kFusedLanes; ++i)
            column[hi - lo + 1 + i] = 0;
    }
    const FuInts top = FuInts{} + (hi - lo), from = FuInts{} + lo;
    auto columnOf = [&](FuInts x) { return fusedMin(fusedMax(fusedMin(fusedMax(x, zero), last) - from, zero), top); };
    // When no pixel's pair of columns reaches past an edge, column xi + 1 is
    // the one after xi's and neither needs clamping (lanes past n hold
    // numbers of no pixel, so a part vector always clamps).
    const bool inside = (sMin >> 8) >= 0 && (sMax >> 8) + 1 <= w - 1;
    fusedDispatch(
        tint, st.blend, skip, n, dst,
        [&](int i, bool whole) {
            FuInts sv;
            __builtin_memcpy(&sv, s + i, sizeof sv);
            const FuInts xi = sv >> 8;
            const FuWords fx = reinterpret_cast<FuWords>(sv) & 255u;
            const FuHalves f = fusedBothHalves(fx), fi = fusedBothHalves(256u - fx);
            const bool direct = inside && whole;
            const FuInts i0 = direct ? xi - from : columnOf(xi);
            const FuInts i1 = direct ? i0 + 1 : columnOf(xi + 1);
            // Magnified or slightly minified, a vector's columns lie within
            // a vector's width of its least: one load and two shuffles
            // instead of two gathers.
            const int first = i0[0] < i0[kFusedLanes - 1] ? i0[0] : i0[kFusedLanes - 1];
            const FuInts r0 = i0 - first, r1 = i1 - first;
            const FuInts outside = (r0 | r1) & ~(kFusedLanes - 1);
            bool near = true;
#if HO_SPAN_FUSED_BYTES == 64
            near = _mm512_test_epi32_mask(reinterpret_cast<__m512i>(outside), reinterpret_cast<__m512i>(outside)) == 0;
#else
            near = _mm256_testz_si256(reinterpret_cast<__m256i>(outside), reinterpret_cast<__m256i>(outside));
#endif
            FuWords c0, c1;
            if (near) {
                const FuWords window = fusedLoad(column + first);
                c0 = fusedPermute(window, r0);
                c1 = fusedPermute(window, r1);
            } else {
                c0 = fusedGather(column, i0);
                c1 = fusedGather(column, i1);
            }
            return fusedMixColours(c0, c1, f, fi);
        },
        k);
    return true;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

void shadeSpan(const SpanJob& job)
{
    const DrawState& st = *job.state;
    uint32_t* row = st.target->row(job.y) + job.x;
    const bool tests = (st.depthTest || st.stencil) && st.depthStencil;
    if (st.program) {
        shadeProgramSpan(job, row, tests);
        return;
    }
    // Chunks start where a whole run's do; only their pixels from job.first
    // on are tested and stored.
    int base = 0;
#if defined(HO_SPAN_AVX2_GATHER)
    if (!tests && fusedSpanFits(job)) {
        for (; base < job.count; base += kFusedChunk) {
            const int n = job.count - base < kFusedChunk ? job.count - base : kFusedChunk;
            if (base + n <= job.first)
                continue;
            if (!shadeFusedChunk(job, base, job.first > base ? job.first - base : 0, n, row + base))
                break; // the general loops take the rest
        }
    } else if (!tests && fusedTurnedSpanFits(job)) {
        shadeFusedTurned(job, row);
        return;
    }
#endif
    for (; base < job.count; base += kSpanChunk) {
        const int n = job.count - base < kSpanChunk ? job.count - base : kSpanChunk;
        if (base + n <= job.first)
            continue;
        const int lead = job.first > base ? job.first - base : 0;
        alignas(32) uint8_t live[kSpanChunk];
        if (tests && !depthStencilTest(job, base + lead, n - lead, live + lead))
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
        combineStages(job, base, n, diffuse, colour);
        blendAndStore(st, colour + lead, row + base + lead, n - lead, tests ? live + lead : nullptr);
    }
}

} // namespace platform::d3d9detail::HO_SPAN_NAMESPACE
