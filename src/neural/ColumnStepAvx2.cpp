// The one-pass training step's AVX2 copies (see ColumnStep.h) for layers 1
// of up to 16 rows; longer ones are handed on.
#include "neural/ColumnStep.h"

#if defined(NEURAL_FUSED_KERNELS)

NEURAL_TARGET_AVX2 bool ColumnStepAvx2(TColumnStep &s)
{
    return s.rows1 > 16 ? ColumnStepAvx2Long(s) : ColumnStepRows<V4, 4, 16>(s);
}

#endif

#if !defined(__clang__)
#pragma GCC pop_options
#endif
