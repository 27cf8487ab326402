#include "neural/VectorKernels.h"

#include "neural/StepLoops.h"

#include <algorithm>
#include <cstddef>

namespace {

// sums[j] := sum over i < length of w[j][i] * x[i], rows `stride` values
// apart (length a multiple of 4, stride a multiple of 4 not below it).
// Eight running sums: sum k takes the products with i = k modulo 8; they are
// folded to four (k and k + 4), which also take the last four products when
// length is not a multiple of 8; then (s0 + s2) + (s1 + s3).

// The four folded sums of one row, for vectors of 4 or 8 lanes (returned
// through a reference: a vector return value would change the calling
// convention between instruction sets).
template <class V>
NEURAL_INLINE void FoldedSums(const double *__restrict w, const double *__restrict x, int length, V4 &r)
{
    int i = 0;
    if constexpr (LanesOf<V> == 8) {
        V a = {};
        for (; i + 8 <= length; i += 8)
            a += LOADV(V, w + i) * LOADV(V, x + i);
        r = __builtin_shufflevector(a, a, 0, 1, 2, 3) + __builtin_shufflevector(a, a, 4, 5, 6, 7);
    } else {
        V a0 = {}, a1 = {};
        for (; i + 8 <= length; i += 8) {
            a0 += LOADV(V, w + i) * LOADV(V, x + i);
            a1 += LOADV(V, w + i + 4) * LOADV(V, x + i + 4);
        }
        r = a0 + a1;
    }
    if (i + 4 <= length)
        r += LOADV(V4, w + i) * LOADV(V4, x + i);
}

// Rows of at most 16 (the next layer of a small hidden layer) are summed in
// four running sums instead (sum k takes i = k modulo 4), in vectors of 4 at
// every width, without a loop over the columns.
template <int Length>
NEURAL_INLINE void ShortSums(const double *__restrict w, const double *__restrict x, V4 &r)
{
    r = LOADV(V4, w) * LOADV(V4, x);
#pragma GCC unroll 4
    for (int i = 4; i < Length; i += 4)
        r += LOADV(V4, w + i) * LOADV(V4, x + i);
}

template <int Length>
NEURAL_INLINE void ShortDotRows(const double *__restrict w, const double *__restrict x, double *__restrict sums,
                                int rows, int stride)
{
    const std::ptrdiff_t p = stride;
    int j = 0;
    for (; j + 4 <= rows; j += 4, w += 4 * p) {
        V4 r0, r1, r2, r3;
        ShortSums<Length>(w, x, r0);
        ShortSums<Length>(w + p, x, r1);
        ShortSums<Length>(w + 2 * p, x, r2);
        ShortSums<Length>(w + 3 * p, x, r3);
        const V4 t01 = __builtin_shufflevector(r0, r1, 0, 1, 4, 5) + __builtin_shufflevector(r0, r1, 2, 3, 6, 7);
        const V4 t23 = __builtin_shufflevector(r2, r3, 0, 1, 4, 5) + __builtin_shufflevector(r2, r3, 2, 3, 6, 7);
        STOREV(V4, sums + j,
               __builtin_shufflevector(t01, t23, 0, 2, 4, 6) + __builtin_shufflevector(t01, t23, 1, 3, 5, 7));
    }
    for (; j < rows; ++j, w += p) {
        V4 r;
        ShortSums<Length>(w, x, r);
        const V4 h = r + __builtin_shufflevector(r, r, 2, 3, 0, 1);
        sums[j] = h[0] + h[1];
    }
}

template <class V>
NEURAL_INLINE void DotRows(const double *__restrict w, const double *__restrict x, double *__restrict sums, int rows,
                           int stride, int length)
{
    constexpr int L = LanesOf<V>;
    int j = 0;
    if constexpr (L >= 4) {
        // Four rows at a time, their last additions side by side.
        const std::ptrdiff_t p = stride;
        for (; j + 4 <= rows; j += 4, w += 4 * p) {
            V4 r0, r1, r2, r3;
            FoldedSums<V>(w, x, length, r0);
            FoldedSums<V>(w + p, x, length, r1);
            FoldedSums<V>(w + 2 * p, x, length, r2);
            FoldedSums<V>(w + 3 * p, x, length, r3);
            // t01 = (r0[0] + r0[2], r0[1] + r0[3], r1[0] + r1[2], r1[1] + r1[3]).
            const V4 t01 = __builtin_shufflevector(r0, r1, 0, 1, 4, 5) + __builtin_shufflevector(r0, r1, 2, 3, 6, 7);
            const V4 t23 = __builtin_shufflevector(r2, r3, 0, 1, 4, 5) + __builtin_shufflevector(r2, r3, 2, 3, 6, 7);
            STOREV(V4, sums + j,
                   __builtin_shufflevector(t01, t23, 0, 2, 4, 6) + __builtin_shufflevector(t01, t23, 1, 3, 5, 7));
        }
        for (; j < rows; ++j, w += stride) {
            V4 r;
            FoldedSums<V>(w, x, length, r);
            const V4 h = r + __builtin_shufflevector(r, r, 2, 3, 0, 1);
            sums[j] = h[0] + h[1];
        }
    } else {
        for (; j < rows; ++j, w += stride) {
            V acc[4] = {};
            int i = 0;
            for (; i + 8 <= length; i += 8)
#pragma GCC unroll 8
                for (int q = 0; q < 4; ++q)
                    acc[q] += LOADV(V, w + i + q * L) * LOADV(V, x + i + q * L);
            V r0 = acc[0] + acc[2], r1 = acc[1] + acc[3];
            if (i + 4 <= length) {
                r0 += LOADV(V, w + i) * LOADV(V, x + i);
                r1 += LOADV(V, w + i + 2) * LOADV(V, x + i + 2);
            }
            const V h = r0 + r1;
            sums[j] = h[0] + h[1];
        }
    }
}

// acc[j] := sum over k < rows of w[k][j] * d[k] for j < n (n a multiple of 4,
// n <= pitch). Columns are taken eight (then four) at a time and held in
// registers while the rows go by; four running sums per column (k modulo 4),
// added as (a0 + a1) + (a2 + a3).
template <class V, int Width>
NEURAL_INLINE void BackSumBlock(const double *__restrict col, const double *__restrict d, double *__restrict acc,
                                int rows, std::ptrdiff_t p)
{
    using B = BlockOf<V, Width>;
    constexpr int L = LanesOf<B>, NB = Width / L;
    B a[4][NB] = {};
    int k = 0;
    for (; k + 4 <= rows; k += 4, col += 4 * p)
#pragma GCC unroll 8
        for (int r = 0; r < 4; ++r)
#pragma GCC unroll 8
            for (int b = 0; b < NB; ++b)
                a[r][b] += LOADV(B, col + r * p + b * L) * d[k + r];
    for (; k < rows; ++k, col += p)
#pragma GCC unroll 8
        for (int b = 0; b < NB; ++b)
            a[0][b] += LOADV(B, col + b * L) * d[k];
#pragma GCC unroll 8
    for (int b = 0; b < NB; ++b)
        STOREV(B, acc + b * L, (a[0][b] + a[1][b]) + (a[2][b] + a[3][b]));
}

template <class V>
NEURAL_INLINE void BackSumColumns(const double *__restrict w, const double *__restrict d, double *__restrict acc,
                                  int rows, int pitch, int n)
{
    int j = 0;
    for (; j + 8 <= n; j += 8)
        BackSumBlock<V, 8>(w + j, d, acc + j, rows, pitch);
    if (j + 4 <= n)
        BackSumBlock<V, 4>(w + j, d, acc + j, rows, pitch);
}

// BackSumColumns and UpdateRows in one pass over a layer's weights, for the
// training loop: column block by column block, each row's old weights first
// join the sums for the layer below, then take their update. acc gets `length`
// sums. The sums and the updated weights are bit for bit those of the two
// separate passes, whatever the blocks: every column's sum takes the rows in
// four running sums (k modulo 4), added as (a0 + a1) + (a2 + a3).
//
// A block is NV vectors of V and then, for vectors of 8 lanes, N4 vectors of
// 4, so that a row of 12 columns is one pass over the rows.
template <class V, int NV, int N4>
struct TColumnBlock {
    static constexpr int L = LanesOf<V>;
    static constexpr int Width = NV * L + N4 * 4;
    V a[4][NV > 0 ? NV : 1] = {};
    V4 a4[4][N4 > 0 ? N4 : 1] = {};
    V x[NV > 0 ? NV : 1];
    V4 x4[N4 > 0 ? N4 : 1];
};

// One row of the block: its old weights join running sums `r`, then take
// their update.
template <class V, int NV, int N4>
NEURAL_INLINE void BackSumUpdateRow(TColumnBlock<V, NV, N4> &blk, int r, double *__restrict w,
                                    double *__restrict prev, double dk, double rate, double momentum)
{
    constexpr int L = LanesOf<V>;
    // dk and c = -rate * dk in every lane, made once; the 4-lane forms are
    // their low halves (x - 0 is x, -0 included).
    const V dkv = dk - V{};
    const V c = dkv * -rate;
#pragma GCC unroll 8
    for (int b = 0; b < NV; ++b) {
        const V wv = LOADV(V, w + b * L);
        blk.a[r][b] += wv * dkv;
        const V dw = c * blk.x[b] + momentum * LOADV(V, prev + b * L);
        STOREV(V, w + b * L, wv + dw);
        STOREV(V, prev + b * L, dw);
    }
    if constexpr (N4 > 0) {
        static_assert(L == 8, "blocks of 4 follow only 8-lane vectors");
        const V4 dk4 = __builtin_shufflevector(dkv, dkv, 0, 1, 2, 3);
        const V4 c4 = __builtin_shufflevector(c, c, 0, 1, 2, 3);
#pragma GCC unroll 8
        for (int b = 0; b < N4; ++b) {
            const int o = NV * L + b * 4;
            const V4 wv = LOADV(V4, w + o);
            blk.a4[r][b] += wv * dk4;
            const V4 dw = c4 * blk.x4[b] + momentum * LOADV(V4, prev + o);
            STOREV(V4, w + o, wv + dw);
            STOREV(V4, prev + o, dw);
        }
    }
}

template <class V, int NV, int N4>
NEURAL_INLINE void BackSumUpdateBlock(double *__restrict w, double *__restrict prev, const double *__restrict x,
                                      const double *__restrict d, double *__restrict acc, int rows, std::ptrdiff_t p,
                                      double rate, double momentum)
{
    constexpr int L = LanesOf<V>;
    TColumnBlock<V, NV, N4> blk;
#pragma GCC unroll 8
    for (int b = 0; b < NV; ++b)
        blk.x[b] = LOADV(V, x + b * L);
#pragma GCC unroll 8
    for (int b = 0; b < N4; ++b)
        blk.x4[b] = LOADV(V4, x + NV * L + b * 4);
    int k = 0;
    for (; k + 4 <= rows; k += 4, w += 4 * p, prev += 4 * p) {
        BackSumUpdateRow(blk, 0, w, prev, d[k], rate, momentum);
        BackSumUpdateRow(blk, 1, w + p, prev + p, d[k + 1], rate, momentum);
        BackSumUpdateRow(blk, 2, w + 2 * p, prev + 2 * p, d[k + 2], rate, momentum);
        BackSumUpdateRow(blk, 3, w + 3 * p, prev + 3 * p, d[k + 3], rate, momentum);
    }
    for (; k < rows; ++k, w += p, prev += p)
        BackSumUpdateRow(blk, 0, w, prev, d[k], rate, momentum);
#pragma GCC unroll 8
    for (int b = 0; b < NV; ++b)
        STOREV(V, acc + b * L, (blk.a[0][b] + blk.a[1][b]) + (blk.a[2][b] + blk.a[3][b]));
#pragma GCC unroll 8
    for (int b = 0; b < N4; ++b)
        STOREV(V4, acc + NV * L + b * 4, (blk.a4[0][b] + blk.a4[1][b]) + (blk.a4[2][b] + blk.a4[3][b]));
}

template <class V>
NEURAL_INLINE void BackSumUpdate(double *__restrict w, double *__restrict prev, const double *__restrict x,
                                 const double *__restrict d, double *__restrict acc, int rows, int stride, int length,
                                 double rate, double momentum)
{
    // Blocks of 16 columns for 8 lanes, of 8 otherwise (as many running
    // sums as the registers hold), and one last block for the rest.
    constexpr int L = LanesOf<V>;
    constexpr int Wide = L == 8 ? 16 : 8;
    int j = 0;
    for (; j + Wide <= length; j += Wide)
        BackSumUpdateBlock<V, Wide / L, 0>(w + j, prev + j, x + j, d, acc + j, rows, stride, rate, momentum);
    const int rest = length - j;
    if constexpr (L == 8) {
        if (rest == 12)
            BackSumUpdateBlock<V, 1, 1>(w + j, prev + j, x + j, d, acc + j, rows, stride, rate, momentum);
        else if (rest == 8)
            BackSumUpdateBlock<V, 1, 0>(w + j, prev + j, x + j, d, acc + j, rows, stride, rate, momentum);
        else if (rest == 4)
            BackSumUpdateBlock<V, 0, 1>(w + j, prev + j, x + j, d, acc + j, rows, stride, rate, momentum);
    } else if (rest == 4) {
        BackSumUpdateBlock<V, 4 / L, 0>(w + j, prev + j, x + j, d, acc + j, rows, stride, rate, momentum);
    }
}

// The weight update of a layer: for neuron j and input i,
// dw = (-rate * delta[j]) * x[i] + momentum * prev[j][i]; the weight grows by
// dw and dw is kept as the next update's momentum term. x ends with the
// threshold's constant input 1; in the padding x and prev are 0, so dw is 0.
template <class V>
NEURAL_INLINE void UpdateStep(double *__restrict w, double *__restrict prev, const double *__restrict x, double c,
                              double momentum)
{
    const V dw = c * LOADV(V, x) + momentum * LOADV(V, prev);
    STOREV(V, w, LOADV(V, w) + dw);
    STOREV(V, prev, dw);
}

template <class V>
NEURAL_INLINE void UpdateRows(double *__restrict w, double *__restrict prev, const double *__restrict x,
                              const double *__restrict delta, double rate, double momentum, int rows, int stride,
                              int length)
{
    using T = BlockOf<V, 4>;
    constexpr int L = LanesOf<V>;
    for (int j = 0; j < rows; ++j, w += stride, prev += stride) {
        const double c = -rate * delta[j];
        int i = 0;
        for (; i + L <= length; i += L)
            UpdateStep<V>(w + i, prev + i, x + i, c, momentum);
        for (; i < length; i += LanesOf<T>)
            UpdateStep<T>(w + i, prev + i, x + i, c, momentum);
    }
}


template <class V, bool Wide = false>
NEURAL_INLINE void LogisticAt(double *__restrict v, double alpha)
{
    V x = LOADV(V, v);
    LogisticOf<V, Wide>(x, alpha);
    STOREV(V, v, x);
}

// Two vectors per step, so that their chains of dependent operations
// interleave; a last block of 4 in the 4-lane vector when V is wider. A
// small layer waits for its values before anything else can go on: for it
// the shorter division of the 4-lane vector makes the wait shorter.
template <class V>
NEURAL_INLINE void LogisticValues(double *__restrict v, int n, double alpha)
{
    using T = BlockOf<V, 4>;
    constexpr int L = LanesOf<V>;
    const int end = (n + 3) & ~3;
    int j = 0;
    if constexpr (L > 4) {
        if (end <= 16) {
            for (; j < end; j += 4)
                LogisticAt<V4, true>(v + j, alpha);
            return;
        }
    }
    for (; j + 2 * L <= end; j += 2 * L) {
        LogisticAt<V>(v + j, alpha);
        LogisticAt<V>(v + j + L, alpha);
    }
    for (; j + L <= end; j += L)
        LogisticAt<V>(v + j, alpha);
    for (; j < end; j += LanesOf<T>)
        LogisticAt<T, (L > 4)>(v + j, alpha);
}

// The error terms of the logistic activation, whose derivative at output y
// is alpha * y * (1 - y). Output layer: delta[j] := (out[j] - desired[j]) *
// derivative; hidden layer: delta[j] := derivative * delta[j] (delta holding
// the weighted sum from the layer above). For j < n.
template <class V>
NEURAL_INLINE void DeltaValues(const double *__restrict out, const double *__restrict desired, double *__restrict delta,
                               int n, double alpha)
{
    constexpr int L = LanesOf<V>;
    int j = 0;
    for (; j + L <= n; j += L) {
        const V y = LOADV(V, out + j);
        const V derivative = alpha * y * (1.0 - y);
        STOREV(V, delta + j, desired ? (y - LOADV(V, desired + j)) * derivative : derivative * LOADV(V, delta + j));
    }
    for (; j < n; ++j) {
        const double y = out[j];
        const double derivative = alpha * y * (1.0 - y);
        delta[j] = desired ? (y - desired[j]) * derivative : derivative * delta[j];
    }
}

// The output layer's error terms, as DeltaValues with a target, together with
// the sum of the squared differences out[j] - target[j] over j < n (the
// pattern's error is half of it). The target has exactly n entries. The
// squares are summed in four running sums, sum k taking j = k modulo 4 in
// order, then added as (s0 + s1) + (s2 + s3): the same at every width, each
// square added to its running sum the same way.
template <class V>
NEURAL_INLINE double OutputDeltaValues(const double *__restrict out, const double *__restrict target,
                                       double *__restrict delta, int n, double alpha)
{
    constexpr int L = LanesOf<V>;
    V4 acc = {};
    V2 accLow = {}, accHigh = {};
    int j = 0;
    for (; j + L <= n; j += L) {
        const V y = LOADV(V, out + j);
        const V d = y - LOADV(V, target + j);
        STOREV(V, delta + j, d * (alpha * y * (1.0 - y)));
        if constexpr (L == 8) {
            const V4 low = __builtin_shufflevector(d, d, 0, 1, 2, 3), high = __builtin_shufflevector(d, d, 4, 5, 6, 7);
            acc += low * low;
            acc += high * high;
        } else if constexpr (L == 4) {
            acc += d * d;
        } else if ((j & 3) == 0) {
            accLow += d * d;
        } else {
            accHigh += d * d;
        }
    }
    if constexpr (L == 2)
        acc = V4{accLow[0], accLow[1], accHigh[0], accHigh[1]};
    for (; j < n; ++j) {
        const double y = out[j];
        const double d = y - target[j];
        delta[j] = d * (alpha * y * (1.0 - y));
        acc[j & 3] += d * d;
    }
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

// The same in whole vectors, for the training loop (a plain loop may be
// turned into a library call).
template <class V>
NEURAL_INLINE void CopyRow(const double *__restrict from, double *__restrict to, int n)
{
    constexpr int L = LanesOf<V>;
    int i = 0;
    for (; i + L <= n; i += L)
        STOREV(V, to + i, LOADV(V, from + i));
    if constexpr (L > 4) {
        if (i + 4 <= n) {
            STOREV(V4, to + i, LOADV(V4, from + i));
            i += 4;
        }
    }
    if constexpr (L > 2) {
        if (i + 2 <= n) {
            STOREV(V2, to + i, LOADV(V2, from + i));
            i += 2;
        }
    }
    if (i < n)
        to[i] = from[i];
}

// The same sums as DotRows when only a few inputs are non-zero (one-hot
// input layers): the products over the listed indexes, in their order. Four
// rows at a time (then two, then one), so that each listed input is read
// once for them and their chains of additions overlap. Plain code, the same
// in every copy.
NEURAL_INLINE void SparseDotRows(const double *__restrict w, const double *__restrict x, double *__restrict sums,
                                 int rows, int stride, const int *__restrict nonZero, int count)
{
    const std::ptrdiff_t p = stride;
    int j = 0;
    for (; j + 4 <= rows; j += 4, w += 4 * p) {
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int k = 0; k < count; ++k) {
            const int i = nonZero[k];
            const double v = x[i];
            s0 += w[i] * v;
            s1 += w[p + i] * v;
            s2 += w[2 * p + i] * v;
            s3 += w[3 * p + i] * v;
        }
        sums[j] = s0;
        sums[j + 1] = s1;
        sums[j + 2] = s2;
        sums[j + 3] = s3;
    }
    if (j + 2 <= rows) {
        double s0 = 0, s1 = 0;
        for (int k = 0; k < count; ++k) {
            const int i = nonZero[k];
            const double v = x[i];
            s0 += w[i] * v;
            s1 += w[p + i] * v;
        }
        sums[j] = s0;
        sums[j + 1] = s1;
        j += 2;
        w += 2 * p;
    }
    if (j < rows) {
        double s = 0;
        for (int k = 0; k < count; ++k)
            s += w[nonZero[k]] * x[nonZero[k]];
        sums[j] = s;
    }
}


// ---- A layer held column by column: column i (the weights from input i
// into every neuron, or their previous changes) at cols + i * rows, rows a
// multiple of 4 with zeros past the neurons. Column k of a call is column
// index[k], or column k itself without `index`. Each lane (neuron) runs the
// same steps in the same order at every width.

// sums[j] := sum over k < count of column k's entry j times values[k], the
// products added in k order to a sum starting at 0 (SparseDotRows' order).
// Up to four vectors of rows at a time, so that their chains overlap.
template <class V, int NB>
NEURAL_INLINE void ColumnSumsBlock(const double *__restrict cols, int pitch, const int *__restrict index,
                                   const double *__restrict values, int count, double *__restrict sums)
{
    constexpr int L = LanesOf<V>;
    V s[NB] = {};
    for (int k = 0; k < count; ++k) {
        const double *col = cols + static_cast<std::ptrdiff_t>(index ? index[k] : k) * pitch;
        const double v = values[k];
#pragma GCC unroll 4
        for (int b = 0; b < NB; ++b)
            s[b] += LOADV(V, col + b * L) * v;
    }
#pragma GCC unroll 4
    for (int b = 0; b < NB; ++b)
        STOREV(V, sums + b * L, s[b]);
}

template <class V, int R>
NEURAL_INLINE void ColumnSums(const double *__restrict cols, int pitch, int rows, const int *__restrict index,
                              const double *__restrict values, int count, double *__restrict sums)
{
    if constexpr (R > 0)
        rows = R;
    using T = BlockOf<V, 4>;
    constexpr int L = LanesOf<V>;
    int j = 0;
    for (; j + 4 * L <= rows; j += 4 * L)
        ColumnSumsBlock<V, 4>(cols + j, pitch, index, values, count, sums + j);
    if (j + 2 * L <= rows) {
        ColumnSumsBlock<V, 2>(cols + j, pitch, index, values, count, sums + j);
        j += 2 * L;
    }
    if (j + L <= rows) {
        ColumnSumsBlock<V, 1>(cols + j, pitch, index, values, count, sums + j);
        j += L;
    }
    if (j < rows)
        ColumnSumsBlock<T, 1>(cols + j, pitch, index, values, count, sums + j);
}

// Columns whose input was 0 since step done[i] take those steps at once: with
// input 0 a step is dw = momentum * prev, so after g of them prev has become
// prev * power[g] (power[g] = momentum^g) and the weight has grown by
// prev * sum[g] (sum[g] = momentum + ... + momentum^g). done[i] := step.
template <class V, int R>
NEURAL_INLINE void ColumnsCatchUp(double *__restrict w, double *__restrict prev, int rows, const int *__restrict index,
                                  int count, int *__restrict done, int step, const double *__restrict power,
                                  const double *__restrict sum)
{
    if constexpr (R > 0)
        rows = R;
    using T = BlockOf<V, 4>;
    constexpr int L = LanesOf<V>;
    for (int k = 0; k < count; ++k) {
        const int i = index ? index[k] : k;
        const int gap = step - done[i];
        if (gap <= 0)
            continue;
        done[i] = step;
        const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(i) * rows;
        const double g = sum[gap], p = power[gap];
        int j = 0;
        for (; j + L <= rows; j += L) {
            const V pv = LOADV(V, prev + o + j);
            STOREV(V, w + o + j, LOADV(V, w + o + j) + pv * g);
            STOREV(V, prev + o + j, pv * p);
        }
        for (; j < rows; j += LanesOf<T>) {
            const T pv = LOADV(T, prev + o + j);
            STOREV(T, w + o + j, LOADV(T, w + o + j) + pv * g);
            STOREV(T, prev + o + j, pv * p);
        }
    }
}


// ColumnsCatchUp and then ColumnSums of the same columns in one pass, each
// column summed straight from the registers it was brought up to date in:
// the same values, bit for bit (a weight of -0 aside). For columns of at
// most 4 vectors (R known, a multiple of the vector); `out` sums are stored
// (a multiple of 4, not above R).
template <class V, int R>
NEURAL_INLINE void ColumnsCatchUpSums(double *__restrict w, double *__restrict prev, const int *__restrict index,
                                     const double *__restrict values, int count, int *__restrict done, int step,
                                     const double *__restrict power, const double *__restrict sum,
                                     double *__restrict sums, int out)
{
    V s[R / LanesOf<V>] = {};
    CatchUpAndSum<V, R>(w, prev, index, values, count, done, step, power, sum, s);
    StoreFirst(s, sums, out);
}

// ColumnsCatchUpSums for R rows in whole vectors of V, or of 4 where V does
// not divide R (the 8-lane copy takes rows of 4 more than a multiple of 8
// in vectors of 4, as the one-pass step does).
template <class V, int R>
NEURAL_INLINE bool ColumnsCatchUpSumsOf(double *__restrict w, double *__restrict prev, const int *__restrict index,
                                        const double *__restrict values, int count, int *__restrict done, int step,
                                        const double *__restrict power, const double *__restrict sum,
                                        double *__restrict sums, int out)
{
    using T = BlockOf<V, (R % LanesOf<V> == 0 ? LanesOf<V> : 4)>;
    ColumnsCatchUpSums<T, R>(w, prev, index, values, count, done, step, power, sum, sums, out);
    return true;
}

// The update of the listed columns, input values[k] for column k: dw :=
// c[j] * values[k] + momentum * prev (c[j] = -rate * delta[j], 0 past the
// neurons), the weight grows by dw and dw is kept. done[i] := step.
template <class V, int R>
NEURAL_INLINE void ColumnsUpdate(double *__restrict w, double *__restrict prev, int rows, const int *__restrict index,
                                 const double *__restrict values, int count, const double *__restrict c,
                                 double momentum, int *__restrict done, int step)
{
    if constexpr (R > 0)
        rows = R;
    using T = BlockOf<V, 4>;
    constexpr int L = LanesOf<V>;
    for (int k = 0; k < count; ++k) {
        const int i = index ? index[k] : k;
        done[i] = step;
        const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(i) * rows;
        const double x = values[k];
        int j = 0;
        for (; j + L <= rows; j += L) {
            const V dw = LOADV(V, c + j) * x + momentum * LOADV(V, prev + o + j);
            STOREV(V, w + o + j, LOADV(V, w + o + j) + dw);
            STOREV(V, prev + o + j, dw);
        }
        for (; j < rows; j += LanesOf<T>) {
            const T dw = LOADV(T, c + j) * x + momentum * LOADV(T, prev + o + j);
            STOREV(T, w + o + j, LOADV(T, w + o + j) + dw);
            STOREV(T, prev + o + j, dw);
        }
    }
}

// ColumnsUpdate of every column, then each updated column times next[k]
// into the sums of rows j .. j + NB * lanes, as ColumnSumsBlock adds them
// (in column order): those rows of every column in one pass.
template <class V, int NB>
NEURAL_INLINE void UpdateSumsBlock(double *__restrict w, double *__restrict prev, int rows,
                                   const double *__restrict values, int count, const double *__restrict c,
                                   double momentum, const double *__restrict next, double *__restrict sums)
{
    constexpr int L = LanesOf<V>;
    V cb[NB], s[NB] = {};
#pragma GCC unroll 4
    for (int b = 0; b < NB; ++b)
        cb[b] = LOADV(V, c + b * L);
    for (int k = 0; k < count; ++k) {
        const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(k) * rows;
        UpdateColumn<V, NB, true>(w + o, prev + o, cb, values[k], momentum, next[k], s);
    }
#pragma GCC unroll 4
    for (int b = 0; b < NB; ++b)
        STOREV(V, sums + b * L, s[b]);
}

template <class V, int R>
NEURAL_INLINE void ColumnsUpdateSums(double *__restrict w, double *__restrict prev, int rows,
                                     const double *__restrict values, int count, const double *__restrict c,
                                     double momentum, int *__restrict done, int step, const double *__restrict next,
                                     double *__restrict sums)
{
    if constexpr (R > 0)
        rows = R;
    using T = BlockOf<V, 4>;
    constexpr int L = LanesOf<V>;
    for (int k = 0; k < count; ++k)
        done[k] = step;
    int j = 0;
    for (; j + 4 * L <= rows; j += 4 * L)
        UpdateSumsBlock<V, 4>(w + j, prev + j, rows, values, count, c + j, momentum, next, sums + j);
    if (j + 2 * L <= rows) {
        UpdateSumsBlock<V, 2>(w + j, prev + j, rows, values, count, c + j, momentum, next, sums + j);
        j += 2 * L;
    }
    if (j + L <= rows) {
        UpdateSumsBlock<V, 1>(w + j, prev + j, rows, values, count, c + j, momentum, next, sums + j);
        j += L;
    }
    if (j < rows)
        UpdateSumsBlock<T, 1>(w + j, prev + j, rows, values, count, c + j, momentum, next, sums + j);
}

// ---- A layer held column by column whose inputs are all in use (the layer
// above a hidden layer): column i holds the weights from input i, `rows`
// apart, rows a multiple of 4 with zeros past the neurons.


template <class V, int Len>
NEURAL_INLINE void ColumnDotBlock(const double *__restrict cols, std::ptrdiff_t rows, const double *__restrict x,
                                  int length, double *__restrict sums)
{
    V r;
    ColumnDotSums<V, Len>(cols, rows, x, length, r);
    STOREV(V, sums, r);
}

template <class V, int Len>
NEURAL_INLINE void ColumnDot(const double *__restrict cols, int pitch, int rows, const double *__restrict x,
                             int length, double *__restrict sums)
{
    using T = BlockOf<V, 4>;
    constexpr int L = LanesOf<V>;
    int j = 0;
    for (; j + L <= rows; j += L)
        ColumnDotBlock<V, Len>(cols + j, pitch, x, length, sums + j);
    for (; j < rows; j += LanesOf<T>)
        ColumnDotBlock<T, Len>(cols + j, pitch, x, length, sums + j);
}

// For each of the first `used` columns i: acc[i] := sum over j < rows of
// column i's weight j times d[j], then the column's update, dw := c[j] * x[i]
// + momentum * prev (c[j] = -rate * d[j]; d and c 0 past the neurons), each
// weight joining the sum before it changes. The sum takes eight running sums
// (j modulo 8) from 0, folded to four (k and k + 4), which take the last four
// products when rows is not a multiple of 8, added as (s0 + s2) + (s1 + s3):
// the same steps at every width.
template <class V, int R>
NEURAL_INLINE void ColumnBackSumUpdate(double *__restrict w, double *__restrict prev, int rows,
                                       const double *__restrict x, int used, const double *__restrict errors, int n,
                                       double *__restrict scratch, double rate, double momentum,
                                       double *__restrict acc)
{
    if constexpr (R > 0)
        rows = R;
    constexpr int L = LanesOf<V>;
    const int rows8 = rows & ~7;
    // d and c in whole vectors, 0 past the neurons, so that the loads below
    // find each in one store.
    double *__restrict d = scratch;
    double *__restrict c = scratch + rows;
    for (int j = 0; j < rows; j += L) {
        V dv;
        if (j + L <= n)
            dv = LOADV(V, errors + j);
        else
            for (int l = 0; l < L; ++l)
                dv[l] = j + l < n ? errors[j + l] : 0.0;
        STOREV(V, d + j, dv);
        STOREV(V, c + j, dv * -rate);
    }
    for (int i = 0; i < used; ++i, w += rows, prev += rows) {
        const double xi = x[i];
        // One vector of 4 lanes, or two halves of 2, per fold.
        V4 r;
        if constexpr (L == 8) {
            V a = {};
            for (int j = 0; j < rows8; j += 8) {
                const V wv = LOADV(V, w + j);
                a += wv * LOADV(V, d + j);
                const V dw = LOADV(V, c + j) * xi + momentum * LOADV(V, prev + j);
                STOREV(V, w + j, wv + dw);
                STOREV(V, prev + j, dw);
            }
            r = __builtin_shufflevector(a, a, 0, 1, 2, 3) + __builtin_shufflevector(a, a, 4, 5, 6, 7);
        } else {
            V a[8 / L] = {};
            for (int j = 0; j < rows8; j += 8)
#pragma GCC unroll 4
                for (int q = 0; q < 8 / L; ++q) {
                    const V wv = LOADV(V, w + j + q * L);
                    a[q] += wv * LOADV(V, d + j + q * L);
                    const V dw = LOADV(V, c + j + q * L) * xi + momentum * LOADV(V, prev + j + q * L);
                    STOREV(V, w + j + q * L, wv + dw);
                    STOREV(V, prev + j + q * L, dw);
                }
            if constexpr (L == 4)
                r = a[0] + a[1];
            else {
                const V lo = a[0] + a[2], hi = a[1] + a[3];
                r = V4{lo[0], lo[1], hi[0], hi[1]};
            }
        }
        if (rows8 < rows) {
            const V4 wv = LOADV(V4, w + rows8);
            r += wv * LOADV(V4, d + rows8);
            const V4 dw = LOADV(V4, c + rows8) * xi + momentum * LOADV(V4, prev + rows8);
            STOREV(V4, w + rows8, wv + dw);
            STOREV(V4, prev + rows8, dw);
        }
        acc[i] = (r[0] + r[2]) + (r[1] + r[3]);
    }
}

// F<V, R>(...) with the column length R as a constant for the lengths of
// small layers, so that the loops over a column unroll; F<V, 0> takes the
// length `rows` as it comes.
#define NEURAL_BY_ROWS(F, V, rows, ...)                                                                                \
    switch (rows) {                                                                                                    \
    case 4:                                                                                                            \
        return F<V, 4>(__VA_ARGS__);                                                                                   \
    case 8:                                                                                                            \
        return F<V, 8>(__VA_ARGS__);                                                                                   \
    case 12:                                                                                                           \
        return F<V, 12>(__VA_ARGS__);                                                                                  \
    case 16:                                                                                                           \
        return F<V, 16>(__VA_ARGS__);                                                                                  \
    case 20:                                                                                                           \
        return F<V, 20>(__VA_ARGS__);                                                                                  \
    case 24:                                                                                                           \
        return F<V, 24>(__VA_ARGS__);                                                                                  \
    case 32:                                                                                                           \
        return F<V, 32>(__VA_ARGS__);                                                                                  \
    default:                                                                                                           \
        return F<V, 0>(__VA_ARGS__);                                                                                   \
    }

// The copies for one vector type, compiled with the instruction set given
// last; `step` is their one-pass step.
#define NEURAL_KERNEL_SET(name, V, step, ...)                                                                          \
    __VA_ARGS__ void name##Dot(const double *w, const double *x, double *sums, int rows, int stride, int length)      \
    {                                                                                                                  \
        switch (length) {                                                                                              \
        case 4:                                                                                                        \
            return ShortDotRows<4>(w, x, sums, rows, stride);                                                          \
        case 8:                                                                                                        \
            return ShortDotRows<8>(w, x, sums, rows, stride);                                                          \
        case 12:                                                                                                       \
            return ShortDotRows<12>(w, x, sums, rows, stride);                                                         \
        case 16:                                                                                                       \
            return ShortDotRows<16>(w, x, sums, rows, stride);                                                         \
        default:                                                                                                       \
            return DotRows<V>(w, x, sums, rows, stride, length);                                                       \
        }                                                                                                              \
    }                                                                                                                  \
    __VA_ARGS__ void name##BackSum(const double *w, const double *d, double *acc, int rows, int pitch, int n)          \
    {                                                                                                                  \
        BackSumColumns<V>(w, d, acc, rows, pitch, n);                                                                  \
    }                                                                                                                  \
    __VA_ARGS__ void name##Update(double *w, double *prev, const double *x, const double *delta, double rate,          \
                                  double momentum, int rows, int stride, int length)                                   \
    {                                                                                                                  \
        UpdateRows<V>(w, prev, x, delta, rate, momentum, rows, stride, length);                                        \
    }                                                                                                                  \
    __VA_ARGS__ void name##BackSumUpdate(double *w, double *prev, const double *x, const double *d, double *acc,       \
                                         int rows, int stride, int length, double rate, double momentum)               \
    {                                                                                                                  \
        BackSumUpdate<V>(w, prev, x, d, acc, rows, stride, length, rate, momentum);                                    \
    }                                                                                                                  \
    __VA_ARGS__ void name##Logistic(double *v, int n, double alpha)                                                    \
    {                                                                                                                  \
        LogisticValues<V>(v, n, alpha);                                                                                \
    }                                                                                                                  \
    __VA_ARGS__ void name##Deltas(const double *out, const double *desired, double *delta, int n, double alpha)        \
    {                                                                                                                  \
        DeltaValues<V>(out, desired, delta, n, alpha);                                                                 \
    }                                                                                                                  \
    __VA_ARGS__ double name##OutputDeltas(const double *out, const double *target, double *delta, int n,               \
                                          double alpha)                                                                \
    {                                                                                                                  \
        return OutputDeltaValues<V>(out, target, delta, n, alpha);                                                     \
    }                                                                                                                  \
    __VA_ARGS__ void name##Copy(const double *from, double *to, int n)                                                 \
    {                                                                                                                  \
        CopyRow<V>(from, to, n);                                                                                       \
    }                                                                                                                  \
    __VA_ARGS__ void name##SparseDot(const double *w, const double *x, double *sums, int rows, int stride,            \
                                     const int *nonZero, int count)                                                    \
    {                                                                                                                  \
        SparseDotRows(w, x, sums, rows, stride, nonZero, count);                                                       \
    }                                                                                                                  \
    __VA_ARGS__ void name##ColumnSums(const double *cols, int pitch, int rows, const int *index, const double *values, \
                                      int count, double *sums)                                                         \
    {                                                                                                                  \
        NEURAL_BY_ROWS(ColumnSums, V, rows, cols, pitch, rows, index, values, count, sums)                             \
    }                                                                                                                  \
    __VA_ARGS__ void name##ColumnsCatchUp(double *w, double *prev, int rows, const int *index, int count, int *done,  \
                                          int step, const double *power, const double *sum)                            \
    {                                                                                                                  \
        NEURAL_BY_ROWS(ColumnsCatchUp, V, rows, w, prev, rows, index, count, done, step, power, sum)                   \
    }                                                                                                                  \
    __VA_ARGS__ bool name##ColumnsCatchUpSums(double *w, double *prev, int rows, const int *index,                  \
                                              const double *values, int count, int *done, int step,                    \
                                              const double *power, const double *sum, double *sums, int out)           \
    {                                                                                                                  \
        switch (rows) {                                                                                                \
        case 4:                                                                                                        \
            return ColumnsCatchUpSumsOf<V, 4>(w, prev, index, values, count, done, step, power, sum, sums, out);       \
        case 8:                                                                                                        \
            return ColumnsCatchUpSumsOf<V, 8>(w, prev, index, values, count, done, step, power, sum, sums, out);       \
        case 12:                                                                                                       \
            return ColumnsCatchUpSumsOf<V, 12>(w, prev, index, values, count, done, step, power, sum, sums, out);      \
        case 16:                                                                                                       \
            return ColumnsCatchUpSumsOf<V, 16>(w, prev, index, values, count, done, step, power, sum, sums, out);      \
        case 20:                                                                                                       \
            return ColumnsCatchUpSumsOf<V, 20>(w, prev, index, values, count, done, step, power, sum, sums, out);      \
        case 24:                                                                                                       \
            return ColumnsCatchUpSumsOf<V, 24>(w, prev, index, values, count, done, step, power, sum, sums, out);      \
        case 28:                                                                                                       \
            return ColumnsCatchUpSumsOf<V, 28>(w, prev, index, values, count, done, step, power, sum, sums, out);      \
        case 32:                                                                                                       \
            return ColumnsCatchUpSumsOf<V, 32>(w, prev, index, values, count, done, step, power, sum, sums, out);      \
        default:                                                                                                       \
            return false;                                                                                              \
        }                                                                                                              \
    }                                                                                                                  \
    __VA_ARGS__ void name##ColumnsUpdate(double *w, double *prev, int rows, const int *index, const double *values,    \
                                         int count, const double *c, double momentum, int *done, int step)             \
    {                                                                                                                  \
        NEURAL_BY_ROWS(ColumnsUpdate, V, rows, w, prev, rows, index, values, count, c, momentum, done, step)          \
    }                                                                                                                  \
    __VA_ARGS__ void name##ColumnsUpdateSums(double *w, double *prev, int rows, const double *values, int count,     \
                                             const double *c, double momentum, int *done, int step,                    \
                                             const double *next, double *sums)                                         \
    {                                                                                                                  \
        NEURAL_BY_ROWS(ColumnsUpdateSums, V, rows, w, prev, rows, values, count, c, momentum, done, step, next, sums)  \
    }                                                                                                                  \
    __VA_ARGS__ void name##ColumnDot(const double *cols, int pitch, int rows, const double *x, int length,          \
                                     double *sums)                                                                     \
    {                                                                                                                  \
        switch (length) {                                                                                              \
        case 12:                                                                                                       \
            return ColumnDot<V, 12>(cols, pitch, rows, x, length, sums);                                               \
        case 24:                                                                                                       \
            return ColumnDot<V, 24>(cols, pitch, rows, x, length, sums);                                               \
        default:                                                                                                       \
            return ColumnDot<V, 0>(cols, pitch, rows, x, length, sums);                                                \
        }                                                                                                              \
    }                                                                                                                  \
    __VA_ARGS__ void name##ColumnBackSumUpdate(double *w, double *prev, int rows, const double *x, int used,          \
                                               const double *d, int n, double *scratch, double rate, double momentum,  \
                                               double *acc)                                                            \
    {                                                                                                                  \
        if (rows == 56)                                                                                                \
            return ColumnBackSumUpdate<V, 56>(w, prev, rows, x, used, d, n, scratch, rate, momentum, acc);             \
        ColumnBackSumUpdate<V, 0>(w, prev, rows, x, used, d, n, scratch, rate, momentum, acc);                         \
    }                                                                                                                  \
    const TVectorKernels name##Kernels = {LanesOf<V>,          name##Dot,          name##BackSum,                      \
                                          name##Update,        name##BackSumUpdate, name##Logistic,                    \
                                          name##Deltas,        name##OutputDeltas, name##Copy,                         \
                                          name##SparseDot,     name##ColumnSums,   name##ColumnsCatchUp,               \
                                          name##ColumnsUpdate, name##ColumnsUpdateSums, name##ColumnDot,              \
                                          name##ColumnBackSumUpdate,                                                   \
                                          name##ColumnsCatchUpSums, step};

// The 2-lane copies take the separate passes (see ColumnStep.h).
bool NoColumnStep(TColumnStep &)
{
    return false;
}

NEURAL_KERNEL_SET(Narrow, V2, NoColumnStep)

#if defined(NEURAL_FUSED_KERNELS)
NEURAL_KERNEL_SET(NarrowFused, V2, NoColumnStep, NEURAL_TARGET_FMA)
NEURAL_KERNEL_SET(Avx2, V4, ColumnStepAvx2, NEURAL_TARGET_AVX2)
NEURAL_KERNEL_SET(Avx512, V8, ColumnStepAvx512, NEURAL_TARGET_AVX512)

bool HasFusedMultiplyAdd()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}

// The wider copies fuse: they run only where the processor fuses.
int WidestLanes()
{
    __builtin_cpu_init();
    if (!HasFusedMultiplyAdd())
        return 2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        return 8;
    return __builtin_cpu_supports("avx2") ? 4 : 2;
}
#else
int WidestLanes()
{
    return 2;
}
#endif

const TVectorKernels *KernelsFor(int lanes)
{
#if defined(NEURAL_FUSED_KERNELS)
    if (lanes >= 8)
        return &Avx512Kernels;
    if (lanes >= 4)
        return &Avx2Kernels;
    static const bool fused = HasFusedMultiplyAdd();
    if (fused)
        return &NarrowFusedKernels;
#endif
    (void)lanes;
    return &NarrowKernels;
}

#if !defined(__clang__)
#pragma GCC pop_options
#endif

// The copy in force: the widest one until a caller caps the width.
const TVectorKernels *&Current()
{
    static const TVectorKernels *kernels = KernelsFor(WidestLanes());
    return kernels;
}

} // namespace

const TVectorKernels &VectorKernels()
{
    return *Current();
}

int NeuralVectorLanes(int lanes)
{
    static const int widest = WidestLanes();
    Current() = KernelsFor(std::min(std::max(lanes, 2), widest));
    return Current()->lanes;
}
