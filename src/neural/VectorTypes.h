#pragma once
// The vector types of the training kernels and their loads and stores,
// shared by the files of kernels, VectorKernels.cpp and the one-pass step's
// (ColumnStep.h), and by nothing else. Everything here has internal
// linkage: each file compiles its own copies, under the instruction sets of
// its own functions.
//
// The loops run over contiguous rows whose length is a multiple of 4 (the
// padding holds zeros), 64-byte aligned.
//
// They are written once over a vector type of L lanes (2, 4 or 8 doubles)
// with the compiler's vector extensions, and every sum is arranged by lane
// index, not by vector width: the result is bit for bit the same whichever
// width runs. On x86-64 the 8-lane (AVX-512 with its 4-lane forms, so that
// the blocks of 4 in that copy get its 32 registers and permutations) or
// 4-lane (AVX2) copy is taken when the processor has it; otherwise the
// 2-lane copy, which every 64-bit processor runs natively.
//
// Where the processor has fused multiply-adds (every one with AVX2 or
// AVX-512), every copy, the 2-lane one included, fuses each product into the
// sum it is added to, with one rounding for both: the same code in each
// copy, so the same steps are fused at every width. A product added to
// another product is fused with the one written first. On a processor
// without them (and in builds with compilers other than GCC) nothing is
// fused; there the one 2-lane copy runs.
//
// The options below hold for every function after this header in the file
// that includes it; that file pops them where its kernels end.
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC optimize("fp-contract=fast")
// Short copies stay inline vector moves, not library calls.
#pragma GCC optimize("no-tree-loop-distribute-patterns")
#endif

#include <type_traits>

// The copies with fused multiply-adds and wider vectors are built by GCC
// for x86-64 only.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define NEURAL_FUSED_KERNELS 1
#define NEURAL_TARGET_FMA __attribute__((target("fma")))
#define NEURAL_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define NEURAL_TARGET_AVX512 __attribute__((target("avx512f,avx512vl,fma")))
#endif

namespace {

typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));
typedef double V8 __attribute__((vector_size(64)));
typedef long long V2L __attribute__((vector_size(16)));
typedef long long V4L __attribute__((vector_size(32)));
typedef long long V8L __attribute__((vector_size(64)));

template <class V>
struct VectorTraits;
template <>
struct VectorTraits<V2> {
    using Int = V2L;
};
template <>
struct VectorTraits<V4> {
    using Int = V4L;
};
template <>
struct VectorTraits<V8> {
    using Int = V8L;
};

// Unaligned vector access through memcpy, which the compiler turns into
// plain vector loads and stores; macros, because a function taking or
// returning a vector would change its calling convention between widths.
#define LOADV(V, p)                                                                                                    \
    ({                                                                                                                 \
        V v_;                                                                                                          \
        __builtin_memcpy(&v_, (p), sizeof v_);                                                                         \
        v_;                                                                                                            \
    })
#define STOREV(V, p, v)                                                                                                \
    do {                                                                                                               \
        const V s_ = (v);                                                                                              \
        __builtin_memcpy((p), &s_, sizeof s_);                                                                         \
    } while (0)
#define NEURAL_INLINE __attribute__((always_inline)) inline

template <class V>
constexpr int LanesOf = static_cast<int>(sizeof(V) / sizeof(double));

// The vector for a block of `Width` columns: V, or V4 when V is wider.
template <class V, int Width>
using BlockOf = std::conditional_t<(LanesOf<V> > Width), V4, V>;


} // namespace
