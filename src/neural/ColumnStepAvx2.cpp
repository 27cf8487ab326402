// The one-pass training step's AVX2 copy (see ColumnStep.h).
#include "neural/ColumnStep.h"

#if defined(NEURAL_FUSED_KERNELS)

NEURAL_TARGET_AVX2 bool ColumnStepAvx2(TColumnStep &s)
{
    return ColumnStep<V4>(s);
}

#endif

#if !defined(__clang__)
#pragma GCC pop_options
#endif
