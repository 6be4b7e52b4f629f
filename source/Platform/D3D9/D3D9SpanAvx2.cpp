// The pixel loops compiled for AVX2, chosen at run time when the processor
// has it. Everything after the target switch is built for AVX2 (without FMA,
// so that results match the plain loops bit for bit); the linear filter's
// column gather is written with AVX2 intrinsics.

#include "Platform/D3D9/D3D9Internal.h"

#include <cmath>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HO_SPAN_AVX2_GATHER 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define HO_SPAN_HAVE_AVX2 1
#define HO_SPAN_VECTOR_BYTES 32
#endif

#define HO_SPAN_NAMESPACE avx2
#include "Platform/D3D9/D3D9SpanKernel.inl"

#if defined(HO_SPAN_HAVE_AVX2)
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace platform::d3d9detail {

bool haveAvx2()
{
#if defined(HO_SPAN_HAVE_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

SpanKernels optimisedSpanKernels(bool widest)
{
    if (widest && haveAvx512())
        return avx512SpanKernels();
    if (haveAvx2())
        return SpanKernels{avx2::shadeSpan};
    return plainSpanKernels();
}

} // namespace platform::d3d9detail
