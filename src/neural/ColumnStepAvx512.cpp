// The one-pass training step's AVX-512 copy (see ColumnStep.h).
#include "neural/ColumnStep.h"

#if defined(NEURAL_FUSED_KERNELS)

NEURAL_TARGET_AVX512 bool ColumnStepAvx512(TColumnStep &s)
{
    return ColumnStep<V8>(s);
}

#endif

#if !defined(__clang__)
#pragma GCC pop_options
#endif
