// The one-pass training step's AVX2 copies (see ColumnStep.h) for layers 1 of
// more than 16 rows.
#include "neural/ColumnStep.h"

#if defined(NEURAL_FUSED_KERNELS)

NEURAL_TARGET_AVX2 bool ColumnStepAvx2Long(TColumnStep &s)
{
    return ColumnStepRows<V4, 20, 32>(s);
}

#endif

#if !defined(__clang__)
#pragma GCC pop_options
#endif
