#pragma once
// The one-pass training step of a three-layer network: its copies for every
// layer size it serves make it by far the longest build of the kernels, so
// it is built only for the instruction sets whose copies take it, in files
// of their own (ColumnStepAvx2.cpp, ColumnStepAvx2Long.cpp,
// ColumnStepAvx512.cpp) that build side by side. The 2-lane copies take the separate passes, which
// give the same values (and keep the build of the plain copy short, with
// clang and the sanitizers too). Included by those files only: it holds
// the compiler options of VectorTypes.h, which each pops where its copy
// ends.
#include "neural/StepLoops.h"

#include <algorithm>
#include <cstddef>

#if defined(NEURAL_FUSED_KERNELS)

namespace {

// ---- One training step of a three-layer network held column by column
// (TColumnStep): the steps of ColumnsCatchUpSums, LogisticValues, ColumnDot,
// LogisticValues, OutputDeltaValues, ColumnBackSumUpdate, DeltaValues and
// ColumnsUpdate in that order, each value computed as they compute it, but
// the values passed from one to the next in registers: the hidden layer's
// R1 values per column (a multiple of 4: layer 1's columns, which every
// step reads and writes whole, take no more room than the neurons need)
// and the output layer's R2 (a multiple of 8). In the 8-lane copy a layer 1
// of 4 rows more than a multiple of 8 runs on vectors of 4.

// The logistic of the lanes of v that hold some of the first n values, v
// holding those from `first` on: in the 8-lane copy a vector whose upper
// half is past them takes only its lower half, in a vector of 4. Wide: the
// copy has the 8-lane permutations (for a vector of 4, see Lookup16).
template <class V, bool Wide>
NEURAL_INLINE void LogisticOfUsed(V &v, double alpha, int first, int n)
{
    if constexpr (LanesOf<V> == 8) {
        if (first + 4 >= n) {
            V4 low = __builtin_shufflevector(v, v, 0, 1, 2, 3);
            const V4 high = __builtin_shufflevector(v, v, 4, 5, 6, 7);
            LogisticOf<V4, true>(low, alpha);
            v = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
            return;
        }
    }
    (void)first;
    (void)n;
    LogisticOf<V, Wide && LanesOf<V> == 4>(v, alpha);
}

// Column i of the output layer: its back sum as ColumnBackSumUpdate folds it
// to four (r), then its update, from the error terms d and c = -rate * d.
template <class V, int R2>
NEURAL_INLINE void OutputColumn(double *__restrict w, double *__restrict prev, const V (&d)[R2 / LanesOf<V>],
                                const V (&c)[R2 / LanesOf<V>], double xi, double momentum, V4 &r)
{
    constexpr int L = LanesOf<V>, N2 = R2 / L;
    if constexpr (L == 8) {
        V a = {};
#pragma GCC unroll 16
        for (int b = 0; b < N2; ++b) {
            const V wv = LOADV(V, w + b * L);
            a += wv * d[b];
            const V dw = c[b] * xi + momentum * LOADV(V, prev + b * L);
            STOREV(V, w + b * L, wv + dw);
            STOREV(V, prev + b * L, dw);
        }
        r = __builtin_shufflevector(a, a, 0, 1, 2, 3) + __builtin_shufflevector(a, a, 4, 5, 6, 7);
    } else {
        V a[8 / L] = {};
#pragma GCC unroll 32
        for (int b = 0; b < N2; ++b) {
            const V wv = LOADV(V, w + b * L);
            a[b % (8 / L)] += wv * d[b];
            const V dw = c[b] * xi + momentum * LOADV(V, prev + b * L);
            STOREV(V, w + b * L, wv + dw);
            STOREV(V, prev + b * L, dw);
        }
        if constexpr (L == 4)
            r = a[0] + a[1];
        else {
            const V lo = a[0] + a[2], hi = a[1] + a[3];
            r = V4{lo[0], lo[1], hi[0], hi[1]};
        }
    }
}

// The update of layer 1's listed columns from c = -rate * delta (c1), as
// ColumnsUpdate makes it. With Next (a dense row after a dense row: every
// column, in order), each updated column is added, times the next row's
// input, into the next step's sums as CatchUpAndSum would add it, and the
// sums are stored for that step: one pass over the columns instead of two.
template <class V, int R1, bool Next>
NEURAL_INLINE void UpdateColumns(TColumnStep &s, const V (&c1)[R1 / LanesOf<V>])
{
    constexpr int L = LanesOf<V>, N1 = R1 / L;
    double *__restrict w1 = s.w1;
    double *__restrict prev1 = s.prev1;
    const int *__restrict index = s.index;
    const double *__restrict values = s.values;
    const double *__restrict next = s.next;
    int *__restrict done = s.done;
    const int step = s.step, count = s.count;
    const double momentum = s.momentum;
    V sums[N1] = {};
    for (int k = 0; k < count; ++k) {
        const int i = index ? index[k] : k;
        done[i] = step + 1;
        const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(i) * R1;
        UpdateColumn<V, N1, Next>(w1 + o, prev1 + o, c1, values[k], momentum, Next ? next[k] : 0.0, sums);
    }
    if constexpr (Next)
#pragma GCC unroll 8
        for (int b = 0; b < N1; ++b)
            STOREV(V, s.sums + b * L, sums[b]);
}

// The lane numbers of a vector: 0, 1, ..., lanes - 1 (through a reference:
// a vector return value would change the calling convention between
// instruction sets).
template <class V>
NEURAL_INLINE void LaneNumbers(V &lane)
{
    for (int l = 0; l < LanesOf<V>; ++l)
        lane[l] = l;
}

// Layer 1's columns brought up to this step and summed (or the sums the
// step before made), the hidden outputs h (the logistic), then the
// threshold's 1 and zeros; stored in hiddenOut as well.
template <class V, int R1, bool Wide>
NEURAL_INLINE void HiddenOutputs(TColumnStep &s, V (&h)[R1 / LanesOf<V>])
{
    constexpr int L = LanesOf<V>, N1 = R1 / L;
    if (s.summed)
#pragma GCC unroll 8
        for (int b = 0; b < N1; ++b)
            h[b] = LOADV(V, s.sums + b * L);
    else
        CatchUpAndSum<V, R1>(s.w1, s.prev1, s.index, s.values, s.count, s.done, s.step, s.power, s.sum, h);
    V lane;
    LaneNumbers(lane);
    const V hiddenV = V{} + s.hidden, one = V{} + 1.0;
    double *__restrict x = s.hiddenOut;
#pragma GCC unroll 8
    for (int b = 0; b < N1; ++b) {
        LogisticOfUsed<V, Wide>(h[b], s.alpha, b * L, s.hidden);
        if ((b + 1) * L > s.hidden) {
            const V j = lane + b * L;
            h[b] = j < hiddenV ? h[b] : j == hiddenV ? one : V{};
        }
    }
    StoreFirst(h, x, std::min(s.length2, R1));
    for (int j = R1; j < s.length2; ++j)
        x[j] = j == s.hidden ? 1.0 : 0.0;
}

// The output layer's net inputs (ColumnDot) from the hidden outputs in
// hiddenOut, its outputs, error terms d (OutputDeltaValues, 0 past the
// outputs) and c = -rate * d; the pattern's error into s.error.
template <class V, int R2>
NEURAL_INLINE void OutputErrorTerms(TColumnStep &s, V (&d)[R2 / LanesOf<V>], V (&c)[R2 / LanesOf<V>])
{
    constexpr int L = LanesOf<V>, N2 = R2 / L;
    const double *__restrict x = s.hiddenOut;
    const double *__restrict w2 = s.w2;
    const double *__restrict target = s.target;
    const int length2 = s.length2;
    const double alpha = s.alpha;
    V lane;
    LaneNumbers(lane);
    const V outputsV = V{} + s.outputs;
    V4 e = {};
    V2 eLow = {}, eHigh = {};
    // The lengths ColumnDot has copies for as constants, so that the sums
    // are formed as there.
    V y[N2];
    if (length2 == 12)
#pragma GCC unroll 16
        for (int b = 0; b < N2; ++b)
            ColumnDotSums<V, 12>(w2 + b * L, R2, x, length2, y[b]);
    else if (length2 == 24)
#pragma GCC unroll 16
        for (int b = 0; b < N2; ++b)
            ColumnDotSums<V, 24>(w2 + b * L, R2, x, length2, y[b]);
    else
#pragma GCC unroll 16
        for (int b = 0; b < N2; ++b)
            ColumnDotSums<V, 0>(w2 + b * L, R2, x, length2, y[b]);
#pragma GCC unroll 16
    for (int b = 0; b < N2; ++b) {
        LogisticOfUsed<V, LanesOf<V> == 8>(y[b], alpha, b * L, s.outputs);
        V diff = y[b] - LOADV(V, target + b * L);
        if ((b + 1) * L > s.outputs)
            diff = lane + b * L < outputsV ? diff : V{};
        d[b] = diff * (alpha * y[b] * (1.0 - y[b]));
        c[b] = d[b] * -s.rate;
        if constexpr (L == 8) {
            const V4 low = __builtin_shufflevector(diff, diff, 0, 1, 2, 3),
                     high = __builtin_shufflevector(diff, diff, 4, 5, 6, 7);
            e += low * low;
            e += high * high;
        } else if constexpr (L == 4) {
            e += diff * diff;
        } else if (b % 2 == 0) {
            eLow += diff * diff;
        } else {
            eHigh += diff * diff;
        }
    }
    const int outs = (s.outputs + 3) & ~3;
    StoreFirst(y, s.out, outs);
    StoreFirst(d, s.outDelta, outs);
    if constexpr (L == 2)
        e = V4{eLow[0], eLow[1], eHigh[0], eHigh[1]};
    s.error = (e[0] + e[1]) + (e[2] + e[3]);
}

// The output layer's back sums acc (also stored in hiddenDelta) and update
// (ColumnBackSumUpdate), four columns at a time, their sums folded side by
// side.
template <class V, int R1, int R2>
NEURAL_INLINE void OutputBackSumsAndUpdate(TColumnStep &s, const V (&d)[R2 / LanesOf<V>],
                                           const V (&c)[R2 / LanesOf<V>], V4 (&acc)[R1 / 4 + 1])
{
    const double *__restrict x = s.hiddenOut;
    double *__restrict w2 = s.w2;
    double *__restrict prev2 = s.prev2;
    const int used = s.hidden + 1;
    for (int g = 0; g < s.length2; g += 4) {
        V4 r[4] = {};
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const int i = g + q;
            if (i < used)
                OutputColumn<V, R2>(w2 + static_cast<std::ptrdiff_t>(i) * R2, prev2 + static_cast<std::ptrdiff_t>(i) * R2,
                                    d, c, x[i], s.momentum, r[q]);
            else
                r[q] = V4{};
        }
        // t01 = (r0[0] + r0[2], r0[1] + r0[3], r1[0] + r1[2], r1[1] + r1[3]).
        const V4 t01 = __builtin_shufflevector(r[0], r[1], 0, 1, 4, 5) + __builtin_shufflevector(r[0], r[1], 2, 3, 6, 7);
        const V4 t23 = __builtin_shufflevector(r[2], r[3], 0, 1, 4, 5) + __builtin_shufflevector(r[2], r[3], 2, 3, 6, 7);
        acc[g / 4] = __builtin_shufflevector(t01, t23, 0, 2, 4, 6) + __builtin_shufflevector(t01, t23, 1, 3, 5, 7);
        STOREV(V4, s.hiddenDelta + g, acc[g / 4]);
    }
}

// The hidden layer's error terms (DeltaValues) from its outputs h and back
// sums acc, stored in hiddenDelta, and c1 = -rate * delta, 0 past the
// neurons.
template <class V, int R1>
NEURAL_INLINE void HiddenErrorTerms(TColumnStep &s, const V (&h)[R1 / LanesOf<V>], const V4 (&acc)[R1 / 4 + 1],
                                    V (&c1)[R1 / LanesOf<V>])
{
    constexpr int L = LanesOf<V>, N1 = R1 / L;
    const double alpha = s.alpha, rate = s.rate;
    V lane;
    LaneNumbers(lane);
    const V hiddenV = V{} + s.hidden;
    V delta[N1];
#pragma GCC unroll 8
    for (int b = 0; b < N1; ++b) {
        V a;
        if constexpr (L == 8)
            a = __builtin_shufflevector(acc[2 * b], acc[2 * b + 1], 0, 1, 2, 3, 4, 5, 6, 7);
        else if constexpr (L == 4)
            a = acc[b];
        else if (b % 2 == 0)
            a = __builtin_shufflevector(acc[b / 2], acc[b / 2], 0, 1);
        else
            a = __builtin_shufflevector(acc[b / 2], acc[b / 2], 2, 3);
        const V y = h[b];
        const V derivative = alpha * y * (1.0 - y);
        const V dv = derivative * a;
        delta[b] = dv;
        c1[b] = -rate * dv;
        if ((b + 1) * L > s.hidden) {
            const V j = lane + b * L;
            delta[b] = j < hiddenV ? dv : a;
            c1[b] = j < hiddenV ? c1[b] : V{};
        }
    }
    StoreFirst(delta, s.hiddenDelta, std::min(s.length2, R1));
}

template <class V, int R1, int R2>
NEURAL_INLINE void ColumnStep(TColumnStep &s)
{
    // Layer 1's vectors: V, or vectors of 4 for rows that V does not divide.
    using V1 = BlockOf<V, (R1 % LanesOf<V> == 0 ? LanesOf<V> : 4)>;
    constexpr bool Wide = LanesOf<V> == 8;
    constexpr int N1 = R1 / LanesOf<V1>, N2 = R2 / LanesOf<V>;
    static_assert(R1 % 4 == 0 && R2 % 8 == 0, "whole vectors of 4, whole 64-byte lines");
    V1 h[N1] = {};
    HiddenOutputs<V1, R1, Wide>(s, h);
    V d[N2], c[N2];
    OutputErrorTerms<V, R2>(s, d, c);
    V4 acc[R1 / 4 + 1] = {}; // length2 <= R1 + 4
    OutputBackSumsAndUpdate<V, R1, R2>(s, d, c, acc);
    V1 c1[N1];
    HiddenErrorTerms<V1, R1>(s, h, acc, c1);
    // The update of layer 1's columns (ColumnsUpdate); with the next row,
    // each updated column joins the next step's sums at once.
    if (s.next)
        UpdateColumns<V1, R1, true>(s, c1);
    else
        UpdateColumns<V1, R1, false>(s, c1);
}

template <class V, int R1>
NEURAL_INLINE bool ColumnStepRows2(TColumnStep &s)
{
    switch (s.rows2) {
    case 8:
        return ColumnStep<V, R1, 8>(s), true;
    case 16:
        return ColumnStep<V, R1, 16>(s), true;
    case 24:
        return ColumnStep<V, R1, 24>(s), true;
    case 32:
        return ColumnStep<V, R1, 32>(s), true;
    case 40:
        return ColumnStep<V, R1, 40>(s), true;
    case 48:
        return ColumnStep<V, R1, 48>(s), true;
    case 56:
        return ColumnStep<V, R1, 56>(s), true;
    case 64:
        return ColumnStep<V, R1, 64>(s), true;
    default:
        return false;
    }
}

// The step for a layer 1 of R1 rows where this copy serves it (rows Lo to
// Hi); false elsewhere.
template <class V, int R1, int Lo, int Hi>
NEURAL_INLINE bool ColumnStepServed(TColumnStep &s)
{
    if constexpr (R1 >= Lo && R1 <= Hi)
        return ColumnStepRows2<V, R1>(s);
    else
        return (void)s, false;
}

// The step for a layer 1 of Lo to Hi rows: a copy's longest build may be
// split between files by rows.
template <class V, int Lo = 4, int Hi = 32>
NEURAL_INLINE bool ColumnStepRows(TColumnStep &s)
{
    // A hidden layer of fewer than 4 neurons is left to the separate
    // passes: there every net input of the output layer is a sum of plain
    // products, which the compiler may fuse either way round.
    if (s.hidden < 4 || s.hidden > s.rows1 || s.outputs > s.rows2 || s.length2 != ((s.hidden + 4) & ~3))
        return false;
    switch (s.rows1) {
    case 4:
        return ColumnStepServed<V, 4, Lo, Hi>(s);
    case 8:
        return ColumnStepServed<V, 8, Lo, Hi>(s);
    case 12:
        return ColumnStepServed<V, 12, Lo, Hi>(s);
    case 16:
        return ColumnStepServed<V, 16, Lo, Hi>(s);
    case 20:
        return ColumnStepServed<V, 20, Lo, Hi>(s);
    case 24:
        return ColumnStepServed<V, 24, Lo, Hi>(s);
    case 28:
        return ColumnStepServed<V, 28, Lo, Hi>(s);
    case 32:
        return ColumnStepServed<V, 32, Lo, Hi>(s);
    default:
        return false;
    }
}

} // namespace

// The AVX2 copies of layers 1 of more than 16 rows (ColumnStepAvx2Long.cpp),
// which ColumnStepAvx2 hands on: in a file of their own, the longest build
// of that copy is split in two.
NEURAL_TARGET_AVX2 bool ColumnStepAvx2Long(TColumnStep &s);

#endif
