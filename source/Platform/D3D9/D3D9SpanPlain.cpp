// The pixel loops for the baseline processor.

#include "Platform/D3D9/D3D9Internal.h"

#include <cmath>
#include <utility>

#if defined(__SSE__)
#include <xmmintrin.h>
#define HO_SPAN_HAVE_SSE 1
#endif

#define HO_SPAN_NAMESPACE plain
#include "Platform/D3D9/D3D9SpanKernel.inl"

namespace platform::d3d9detail {

SpanKernels plainSpanKernels()
{
    return SpanKernels{plain::shadeSpan};
}

} // namespace platform::d3d9detail
