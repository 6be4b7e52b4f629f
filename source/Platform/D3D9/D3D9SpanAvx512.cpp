// The pixel loops compiled for AVX-512 (F, BW, VL), chosen at run time when
// the processor has them: the AVX2 loops, whose one-pass 2D spans here take
// sixteen pixels a vector. AVX-512 brings fused multiply-adds with it; this
// file is built without contracting products and sums into them
// (-ffp-contract=off), so that results match the plain loops bit for bit.

#include "Platform/D3D9/D3D9Internal.h"

#include <cmath>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#define HO_SPAN_AVX2_GATHER 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl")
// gcc 12's AVX-512 intrinsics start their results from a register they
// declare undefined, which its uninitialised-use analysis reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define HO_SPAN_HAVE_AVX2 1
#define HO_SPAN_HAVE_AVX512 1
#define HO_SPAN_VECTOR_BYTES 32
#define HO_SPAN_FUSED_BYTES 64
#endif

#define HO_SPAN_NAMESPACE avx512
#include "Platform/D3D9/D3D9SpanKernel.inl"

#if defined(HO_SPAN_HAVE_AVX512)
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace platform::d3d9detail {

bool haveAvx512()
{
#if defined(HO_SPAN_HAVE_AVX512)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
           && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

SpanKernels avx512SpanKernels()
{
#if defined(HO_SPAN_HAVE_AVX512)
    return SpanKernels{avx512::shadeSpan};
#else
    return plainSpanKernels();
#endif
}

} // namespace platform::d3d9detail
