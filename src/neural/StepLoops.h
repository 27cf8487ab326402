#pragma once
// The loops the one-pass training step (ColumnStep.h) shares with the
// separate kernels (VectorKernels.cpp): the logistic, bringing columns up
// to date while summing them, storing the first values of a block of
// vectors, the net inputs of a layer held column by column and the update
// of a column. The step
// must compute each value as those kernels do, so both are built from the
// very same code.
#include <cstddef>

#include "neural/VectorKernels.h"
#include "neural/VectorTypes.h"

namespace {

// 2^(j/16) for j = 0..15: the nearest double and the rest of the value.
alignas(64) constexpr double Exp2Sixteenths[16] = {
    0x1.0000000000000p+0, 0x1.0b5586cf9890fp+0, 0x1.172b83c7d517bp+0, 0x1.2387a6e756238p+0,
    0x1.306fe0a31b715p+0, 0x1.3dea64c123422p+0, 0x1.4bfdad5362a27p+0, 0x1.5ab07dd485429p+0,
    0x1.6a09e667f3bcdp+0, 0x1.7a11473eb0187p+0, 0x1.8ace5422aa0dbp+0, 0x1.9c49182a3f090p+0,
    0x1.ae89f995ad3adp+0, 0x1.c199bdd85529cp+0, 0x1.d5818dcfba487p+0, 0x1.ea4afa2a490dap+0};
alignas(64) constexpr double Exp2SixteenthsRest[16] = {
    0x0.0p+0,                0x1.8a62e4adc610bp-54,  -0x1.19041b9d78a76p-55, 0x1.9b07eb6c70573p-54,
    0x1.6f46ad23182e4p-55,   0x1.ada0911f09ebcp-55,  0x1.d4397afec42e2p-56,  0x1.6324c054647adp-54,
    -0x1.bdd3413b26456p-54,  -0x1.41577ee04992fp-55, 0x1.6e9f156864b27p-54,  0x1.c7c46b071f2bep-56,
    0x1.7a1cd345dcc81p-54,   0x1.11065895048ddp-55,  0x1.2ed02d75b3707p-55,  -0x1.e9c23179c2893p-54};

// out[l] := table[j[l]] for a table of 16 values and j in 0..15: in one
// two-register permutation on the 8-lane vector (and on a 4-lane one in the
// 8-lane copy, Wide, through the low half of an 8-lane permutation), one
// load per lane otherwise; the values are the same.
template <class V, bool Wide = false>
NEURAL_INLINE void Lookup16(const double *__restrict table, const typename VectorTraits<V>::Int &j, V &out)
{
#if defined(__GNUC__) && !defined(__clang__)
    if constexpr (LanesOf<V> == 8) {
        out = __builtin_shuffle(LOADV(V, table), LOADV(V, table + 8), j);
        return;
    } else if constexpr (Wide && LanesOf<V> == 4) {
        const V8L j8 = __builtin_shufflevector(j, j, 0, 1, 2, 3, 0, 1, 2, 3);
        const V8 all = __builtin_shuffle(LOADV(V8, table), LOADV(V8, table + 8), j8);
        out = __builtin_shufflevector(all, all, 0, 1, 2, 3);
        return;
    }
#endif
    for (int l = 0; l < LanesOf<V>; ++l)
        out[l] = table[j[l]];
}

// v[j] := 1 / (1 + exp(-alpha * v[j])), the logistic function, for j < n in
// whole vectors of 4 (the caller's arrays are padded to that).
//
// exp(y) is taken as 2^(m/16) * exp(r) with m = nearest integer to
// 16 y / ln 2 and r = y - m ln2 / 16 (ln2 / 16 in two parts, so that r is
// exact to the last bit; |r| <= ln2 / 32). 2^(m/16) = 2^e * 2^(i/16) with
// m = 16 e + i: 2^e is built in the exponent bits, 2^(i/16) comes from the
// table as a double and its rest, and exp(r) - 1 = r P(r) by the Taylor
// series to r^7, whose truncation error is below 1e-18. So exp(y) =
// 2^e (T + (T' + T r P(r))) is within an ulp. P is summed by Estrin's
// scheme (pairs of terms, then pairs of pairs with r^2 and r^4), a short
// chain of dependent operations.
template <class V, bool Wide = false>
NEURAL_INLINE void LogisticOf(V &v, double alpha)
{
    using VI = typename VectorTraits<V>::Int;
    // Adding it rounds to an integer in the low bits, there offset by
    // 16 * 1023 (which keeps i and makes e + 1023 the bits above them).
    const V shift = V{} + (0x1.8p52 + 16 * 1023);
    const V lo = V{} - 708.0, hi = V{} + 708.0;
    V y = v * -alpha;
    // Beyond +-708 the result is 1, or 0 within 1e-307: the argument is
    // held there so that 2^e stays a normal number. NaN passes through
    // (its table index is some value in 0..15). An argument that far out is
    // rare: the test (|y| above 708 or NaN) runs beside the arithmetic, as a
    // branch the processor predicts, instead of two selections before it,
    // in the chain of steps that sets the pace of a training step.
    const VI magnitude = __builtin_bit_cast(VI, y) & 0x7fffffffffffffffLL;
    const VI far = magnitude > __builtin_bit_cast(long long, 708.0);
    long long anyFar = 0;
    for (int l = 0; l < LanesOf<V>; ++l)
        anyFar |= far[l];
    if (__builtin_expect(anyFar != 0, 0)) {
        y = y < lo ? lo : y;
        y = y > hi ? hi : y;
    }
    const V t = y * 0x1.71547652b82fep+4 + shift;
    const V m = t - shift;
    const V r = (y - m * 0x1.62e42fee00000p-5) - m * 0x1.a39ef35793c76p-37;
    const VI bits = __builtin_bit_cast(VI, t);
    const VI i = bits & 15;
    V t0, t1;
    Lookup16<V, Wide>(Exp2Sixteenths, i, t0);
    Lookup16<V, Wide>(Exp2SixteenthsRest, i, t1);
    const V r2 = r * r, r4 = r2 * r2;
    const V a = 1.0 + r * 0.5, b = 1.0 / 6 + r * (1.0 / 24), c = 1.0 / 120 + r * (1.0 / 720);
    const V p = (a + r2 * b) + r4 * (c + r2 * (1.0 / 5040));
    V e = t0 + (t1 + t0 * (r * p));
    e *= __builtin_bit_cast(V, (bits >> 4) << 52);
    v = 1.0 / (1.0 + e);
}

// The first `out` values of v (a multiple of 4) to `to`.
template <class V, int N>
NEURAL_INLINE void StoreFirst(const V (&v)[N], double *__restrict to, int out)
{
    constexpr int L = LanesOf<V>;
    int j = 0;
#pragma GCC unroll 16
    for (int b = 0; b < N; ++b)
        if (j + L <= out) {
            STOREV(V, to + j, v[b]);
            j += L;
        } else if constexpr (L > 4) {
            if (j < out) {
                STOREV(V4, to + j, (__builtin_shufflevector(v[b], v[b], 0, 1, 2, 3)));
                j += 4;
            }
        }
}

// The loop of ColumnsCatchUpSums: the listed columns brought up to `step`,
// each added, times its input, into the sums s (R / lanes vectors).
template <class V, int R>
NEURAL_INLINE void CatchUpAndSum(double *__restrict w, double *__restrict prev, const int *__restrict index,
                                 const double *__restrict values, int count, int *__restrict done, int step,
                                 const double *__restrict power, const double *__restrict sum,
                                 V (&s)[R / LanesOf<V>])
{
    constexpr int L = LanesOf<V>, NB = R / L;
    for (int k = 0; k < count; ++k) {
        const int i = index ? index[k] : k;
        const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(i) * R;
        const double v = values[k];
        // Without a branch, which would go either way at random: a column
        // already up to date (gap 0) takes sum[0] = 0 and power[0] = 1,
        // which leave it as it is (a weight of -0 becomes +0).
        const int gap = step - done[i];
        done[i] = step;
        const double g = sum[gap], p = power[gap];
#pragma GCC unroll 8
        for (int b = 0; b < NB; ++b) {
            const V pv = LOADV(V, prev + o + b * L);
            const V wv = LOADV(V, w + o + b * L) + pv * g;
            STOREV(V, w + o + b * L, wv);
            STOREV(V, prev + o + b * L, pv * p);
            s[b] += wv * v;
        }
    }
}

// sums[j] := the net input of neuron j, for j < rows, from `length` columns
// (a multiple of 4) and inputs x: the products added in the order the row
// form (dot) adds them, so that both give the same bits. Rows of at most 16
// take four running sums (i modulo 4), the first a plain product, added as
// (s0 + s2) + (s1 + s3); longer rows eight from 0 (i modulo 8), folded to
// four (k and k + 4), which take the last four products when length is not a
// multiple of 8, then added the same way.
template <class V, int Len>
NEURAL_INLINE void ColumnDotSums(const double *__restrict cols, std::ptrdiff_t rows, const double *__restrict x,
                                 int length, V &sums)
{
    if constexpr (Len > 0)
        length = Len;
    if (length <= 16) {
        V a0 = LOADV(V, cols) * x[0], a1 = LOADV(V, cols + rows) * x[1], a2 = LOADV(V, cols + 2 * rows) * x[2],
          a3 = LOADV(V, cols + 3 * rows) * x[3];
        for (int i = 4; i < length; i += 4) {
            const double *c = cols + i * rows;
            a0 += LOADV(V, c) * x[i];
            a1 += LOADV(V, c + rows) * x[i + 1];
            a2 += LOADV(V, c + 2 * rows) * x[i + 2];
            a3 += LOADV(V, c + 3 * rows) * x[i + 3];
        }
        sums = (a0 + a2) + (a1 + a3);
        return;
    }
    V a[8] = {};
    int i = 0;
    for (; i + 8 <= length; i += 8)
#pragma GCC unroll 8
        for (int m = 0; m < 8; ++m)
            a[m] += LOADV(V, cols + (i + m) * rows) * x[i + m];
    V f[4];
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m)
        f[m] = a[m] + a[m + 4];
    if (i < length)
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m)
            f[m] += LOADV(V, cols + (i + m) * rows) * x[i + m];
    sums = (f[0] + f[2]) + (f[1] + f[3]);
}

// The update of NB vectors of one column of a layer held column by column,
// from c = -rate * delta (cb) and the column's input x: dw := c * x +
// momentum * prev; w += dw; prev := dw. With Sum, the updated weights times
// xn, the column's input in the next step, go into that step's sums s, as
// CatchUpAndSum adds a column.
template <class V, int NB, bool Sum>
NEURAL_INLINE void UpdateColumn(double *__restrict w, double *__restrict prev, const V (&cb)[NB], double x,
                                double momentum, double xn, V (&s)[NB])
{
    constexpr int L = LanesOf<V>;
#pragma GCC unroll 8
    for (int b = 0; b < NB; ++b) {
        const V dw = cb[b] * x + momentum * LOADV(V, prev + b * L);
        const V wv = LOADV(V, w + b * L) + dw;
        STOREV(V, w + b * L, wv);
        STOREV(V, prev + b * L, dw);
        if constexpr (Sum)
            s[b] += wv * xn;
    }
    (void)xn;
    (void)s;
}

} // namespace

#if defined(NEURAL_FUSED_KERNELS)
// The one-pass step (TVectorKernels::columnStep) of the AVX2 and AVX-512
// copies, in ColumnStepAvx2.cpp and ColumnStepAvx512.cpp.
NEURAL_TARGET_AVX2 bool ColumnStepAvx2(TColumnStep &s);
NEURAL_TARGET_AVX512 bool ColumnStepAvx512(TColumnStep &s);
#endif
