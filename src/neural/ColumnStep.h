#pragma once
// The one-pass training step of a three-layer network (TColumnStep), built
// only for the instruction sets whose copies take it, in a file each
// (ColumnStepAvx2.cpp, ColumnStepAvx512.cpp); the 2-lane copies take the
// separate passes, which give the same values (and keep the build of the
// plain copy short, with clang and the sanitizers too). Included by those
// files only: it holds the compiler options of VectorTypes.h, which each
// pops where its copy ends.
//
// Layer 1's row count is a constant only in the two loops over its columns
// (bringing them up to date and summing them; their update), where the sums
// and the error terms of a column's rows stay in registers from one column
// to the next: a copy of each loop for every count served (4 to 32 in steps
// of 4), the largest share of a step's time in a network with many inputs.
// Everything between them runs once per neuron or per column of the output
// layer and takes its lengths at run time; the values pass from one part to
// the next through small arrays on the stack, in the first-level cache.
// Three copies take constants where the training benchmarks showed that
// they pay: an output layer of 56 rows (49 outputs, a draw of 6 of 49 coded
// one cell a number), whose loops then unroll; that layer behind a hidden
// layer of 12 rows (9 to 12 neurons, the 49-10-49 network), whose step on
// dense inputs was 4% slower with run-time counts; and layers of 8 rows
// each (the program's default network), whose step is short enough for the
// passing through memory to show: that copy (ColumnStep8) keeps its values
// in registers. A copy of the whole step for every pair of row counts made
// the build of these files take minutes, for no more speed.
#include "neural/StepLoops.h"

#include <cstddef>

#if defined(NEURAL_FUSED_KERNELS)

namespace {

// The steps of ColumnsCatchUpSums, LogisticValues, ColumnDot,
// LogisticValues, OutputDeltaValues, ColumnBackSumUpdate, DeltaValues and
// ColumnsUpdate in that order, each value computed as they compute it.
// Layer 1's columns have R1 rows (a multiple of 4: columns that every step
// reads and writes whole take no more room than the neurons need), the
// output layer's R2 (a multiple of 8).
constexpr int MaxRows1 = 32, MaxRows2 = 64;

// Layer 1's vectors in its column loops: V, or vectors of 4 for row counts
// that V does not divide (4 more than a multiple of 8 in the 8-lane copy).
template <class V, int R1>
using Layer1Vector = BlockOf<V, (R1 % LanesOf<V> == 0 ? LanesOf<V> : 4)>;

// The lane numbers of a vector: 0, 1, ..., lanes - 1 (through a reference:
// a vector return value would change the calling convention between
// instruction sets).
template <class V>
NEURAL_INLINE void LaneNumbers(V &lane)
{
    for (int l = 0; l < LanesOf<V>; ++l)
        lane[l] = l;
}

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

// ---- Layer 1's columns, R1 rows each

// Stores R1 values of layer 1's vectors v (the sums of its rows): in the
// 8-lane copy vectors of 4 go in pairs, as vectors of 8, since the rest of
// the step reads them in vectors of 8, and a load that spans two stores
// still in flight waits for both to land.
template <class V, int R1>
NEURAL_INLINE void StoreLayer1(const Layer1Vector<V, R1> (&v)[R1 / LanesOf<Layer1Vector<V, R1>>],
                               double *__restrict to)
{
    using V1 = Layer1Vector<V, R1>;
    constexpr int N1 = R1 / LanesOf<V1>;
    if constexpr (LanesOf<V> == 8 && LanesOf<V1> == 4) {
#pragma GCC unroll 4
        for (int b = 0; b + 1 < N1; b += 2)
            STOREV(V8, to + 4 * b, (__builtin_shufflevector(v[b], v[b + 1], 0, 1, 2, 3, 4, 5, 6, 7)));
        if constexpr (N1 % 2 != 0)
            STOREV(V4, to + 4 * (N1 - 1), v[N1 - 1]);
    } else {
        StoreFirst(v, to, R1);
    }
}

// Layer 1's listed columns brought up to this step and summed: the R1 net
// inputs into h.
template <class V, int R1>
NEURAL_INLINE void Layer1Sums(TColumnStep &s, double *__restrict h)
{
    using V1 = Layer1Vector<V, R1>;
    V1 sums[R1 / LanesOf<V1>] = {};
    CatchUpAndSum<V1, R1>(s.w1, s.prev1, s.index, s.values, s.count, s.done, s.step, s.power, s.sum, sums);
    StoreLayer1<V, R1>(sums, h);
}

// The update of layer 1's listed columns from c = -rate * delta (c, R1
// values in vectors), as ColumnsUpdate makes it. With Next (a dense row
// after a dense row: every column, in order), each updated column is added,
// times the next row's input, into the next step's sums as CatchUpAndSum
// would add it, and the sums are stored for that step: one pass over the
// columns instead of two.
template <class V, int R1, bool Next>
NEURAL_INLINE void Layer1UpdateBy(TColumnStep &s, const Layer1Vector<V, R1> (&c)[R1 / LanesOf<Layer1Vector<V, R1>>])
{
    using V1 = Layer1Vector<V, R1>;
    constexpr int N1 = R1 / LanesOf<V1>;
    double *__restrict w1 = s.w1;
    double *__restrict prev1 = s.prev1;
    const int *__restrict index = s.index;
    const double *__restrict values = s.values;
    const double *__restrict next = s.next;
    int *__restrict done = s.done;
    const int step = s.step, count = s.count;
    const double momentum = s.momentum;
    V1 sums[N1] = {};
    for (int k = 0; k < count; ++k) {
        const int i = index ? index[k] : k;
        done[i] = step + 1;
        const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(i) * R1;
        UpdateColumn<V1, N1, Next>(w1 + o, prev1 + o, c, values[k], momentum, Next ? next[k] : 0.0, sums);
    }
    if constexpr (Next)
        StoreLayer1<V, R1>(sums, s.sums);
}

// The same from c1 (R1 values) in memory.
template <class V, int R1, bool Next>
NEURAL_INLINE void Layer1Update(TColumnStep &s, const double *__restrict c1)
{
    using V1 = Layer1Vector<V, R1>;
    constexpr int L = LanesOf<V1>, N1 = R1 / L;
    V1 c[N1];
#pragma GCC unroll 8
    for (int b = 0; b < N1; ++b)
        c[b] = LOADV(V1, c1 + b * L);
    Layer1UpdateBy<V, R1, Next>(s, c);
}

// The row counts served, each with its own copy of F (Layer1Sums, or
// Layer1Update with and without the next step's sums).
#define NEURAL_LAYER1_ROWS(F, ...)                                                                                    \
    switch (rows1) {                                                                                                 \
    case 4:                                                                                                            \
        return F<V, 4 __VA_OPT__(, ) __VA_ARGS__>(s, from);                                                           \
    case 8:                                                                                                            \
        return F<V, 8 __VA_OPT__(, ) __VA_ARGS__>(s, from);                                                           \
    case 12:                                                                                                           \
        return F<V, 12 __VA_OPT__(, ) __VA_ARGS__>(s, from);                                                          \
    case 16:                                                                                                           \
        return F<V, 16 __VA_OPT__(, ) __VA_ARGS__>(s, from);                                                          \
    case 20:                                                                                                           \
        return F<V, 20 __VA_OPT__(, ) __VA_ARGS__>(s, from);                                                          \
    case 24:                                                                                                           \
        return F<V, 24 __VA_OPT__(, ) __VA_ARGS__>(s, from);                                                          \
    case 28:                                                                                                           \
        return F<V, 28 __VA_OPT__(, ) __VA_ARGS__>(s, from);                                                          \
    default:                                                                                                           \
        return F<V, 32 __VA_OPT__(, ) __VA_ARGS__>(s, from);                                                          \
    }

template <class V>
NEURAL_INLINE void Layer1SumsOf(TColumnStep &s, int rows1, double *__restrict from)
{
    NEURAL_LAYER1_ROWS(Layer1Sums)
}

template <class V>
NEURAL_INLINE void Layer1UpdateOf(TColumnStep &s, int rows1, const double *__restrict from)
{
    if (s.next) {
        NEURAL_LAYER1_ROWS(Layer1Update, true)
    } else {
        NEURAL_LAYER1_ROWS(Layer1Update, false)
    }
}

#undef NEURAL_LAYER1_ROWS

// ---- The rest of the step, its lengths taken at run time

// The hidden outputs from layer 1's net inputs `sums` (the logistic), then
// the threshold's 1 and zeros up to length2: into hiddenOut.
template <class V>
NEURAL_INLINE void HiddenOutputs(TColumnStep &s, const double *__restrict sums)
{
    constexpr int L = LanesOf<V>;
    double *__restrict x = s.hiddenOut;
    const int hidden = s.hidden;
    int j = 0;
    for (; j < hidden; j += L) {
        if constexpr (L == 8) {
            if (j + 4 >= hidden) {
                // The last neurons, in the lower half: the upper half would
                // pass length2.
                V4 v = LOADV(V4, sums + j), lane;
                LaneNumbers(lane);
                lane += j;
                const V4 hiddenV = V4{} + hidden;
                LogisticOf<V4, true>(v, s.alpha);
                v = lane < hiddenV ? v : lane == hiddenV ? V4{} + 1.0 : V4{};
                STOREV(V4, x + j, v);
                j += 4;
                break;
            }
        }
        V v = LOADV(V, sums + j);
        LogisticOf<V, L == 8>(v, s.alpha);
        if (j + L > hidden) {
            V lane;
            LaneNumbers(lane);
            lane += j;
            const V hiddenV = V{} + hidden;
            v = lane < hiddenV ? v : lane == hiddenV ? V{} + 1.0 : V{};
        }
        STOREV(V, x + j, v);
    }
    // A layer of a multiple of 4 neurons: the threshold's 1 starts a
    // vector of its own.
    if (j == hidden)
        STOREV(V4, x + j, (V4{1.0, 0.0, 0.0, 0.0}));
}

// The output layer's net inputs (ColumnDot) from the hidden outputs in
// hiddenOut, into y (rows2 values). Len: length2 when it is a constant (see
// OutputErrorTerms).
template <class V, int Len>
NEURAL_INLINE void OutputSums(const TColumnStep &s, int rows2, double *__restrict y)
{
    constexpr int L = LanesOf<V>;
    const double *__restrict x = s.hiddenOut;
    // The weights as a value of this copy's own, so that its loads and
    // products are never made once ahead of the choice of length for every
    // copy that shares them (see OutputErrorTerms).
    const double *weights = s.w2;
    __asm__("" : "+r"(weights));
    const double *__restrict w2 = weights;
    const int length2 = s.length2;
#pragma GCC unroll 8
    for (int j = 0; j < rows2; j += L) {
        V v;
        ColumnDotSums<V, Len>(w2 + j, rows2, x, length2, v);
        STOREV(V, y + j, v);
    }
}

// e += the squares of diff's lanes, four at a time (the error's sum, as
// OutputErrorTerms adds it).
template <class V>
NEURAL_INLINE void AddSquares(const V &diff, V4 &e)
{
    if constexpr (LanesOf<V> == 8) {
        const V4 low = __builtin_shufflevector(diff, diff, 0, 1, 2, 3),
                 high = __builtin_shufflevector(diff, diff, 4, 5, 6, 7);
        e += low * low;
        e += high * high;
    } else {
        e += diff * diff;
    }
}

// The output layer's outputs from its net inputs y, its error terms d
// (OutputDeltaValues, 0 past the outputs) and c = -rate * d, rows2 values
// each; the pattern's error into s.error. The net inputs come first, in a
// loop of their own: a vector's logistic is a long chain of steps, and the
// processor overlaps the chains of the vectors that follow only when a
// round of the loop is short.
//
// The lengths ColumnDot has copies for are constants in the net inputs, so
// that the sums are formed as there, and each in a loop of its own, as
// there: of two products added together the compiler fuses one, the first
// it finds next to the sum, and a sum's first products computed ahead of a
// choice between lengths (once, for every branch that shares them) would
// leave the second one to be fused, a last bit apart.
template <class V>
NEURAL_INLINE void OutputErrorTerms(TColumnStep &s, int rows2, double *__restrict y, double *__restrict d,
                                    double *__restrict c)
{
    constexpr int L = LanesOf<V>;
    static_assert(L >= 4, "the 2-lane copies take the separate passes");
    if (s.length2 == 12)
        OutputSums<V, 12>(s, rows2, y);
    else if (s.length2 == 24)
        OutputSums<V, 24>(s, rows2, y);
    else
        OutputSums<V, 0>(s, rows2, y);
    const double *__restrict target = s.target;
    double *__restrict out = s.out;
    double *__restrict outDelta = s.outDelta;
    const int outputs = s.outputs, outs = (outputs + 3) & ~3;
    const double alpha = s.alpha, rate = s.rate;
    V lane;
    LaneNumbers(lane);
    const V outputsV = V{} + outputs;
    V4 e = {};
#pragma GCC unroll 8
    for (int j = 0; j < rows2; j += L) {
        V v = LOADV(V, y + j);
        LogisticOfUsed<V, L == 8>(v, alpha, j, outputs);
        V diff = v - LOADV(V, target + j);
        if (j + L > outputs)
            diff = lane + j < outputsV ? diff : V{};
        const V dv = diff * (alpha * v * (1.0 - v));
        STOREV(V, d + j, dv);
        STOREV(V, c + j, dv * -rate);
        AddSquares(diff, e);
        // out and outDelta take the outputs rounded up to 4.
        if (j + L <= outs) {
            STOREV(V, out + j, v);
            STOREV(V, outDelta + j, dv);
        } else if (L > 4 && j < outs) {
            STOREV(V4, out + j, (__builtin_shufflevector(v, v, 0, 1, 2, 3)));
            STOREV(V4, outDelta + j, (__builtin_shufflevector(dv, dv, 0, 1, 2, 3)));
        }
    }
    s.error = (e[0] + e[1]) + (e[2] + e[3]);
}

// Q columns of the output layer side by side, column q at w + q * rows (and
// prev likewise) with input x[q]: each one's back sum as ColumnBackSumUpdate
// folds it to four (r[q]), then its update, from the error terms d and
// c = -rate * d.
template <class V, int Q>
NEURAL_INLINE void OutputColumns(double *__restrict w, double *__restrict prev, int rows,
                                 const double *__restrict d, const double *__restrict c,
                                 const double *__restrict x, double momentum, V4 *__restrict r)
{
    constexpr int L = LanesOf<V>, A = 8 / L; // running sums per column: j modulo 8 in vectors
    V a[Q][A] = {};
    double xq[Q];
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q)
        xq[q] = x[q];
    for (int j = 0; j < rows; j += 8)
#pragma GCC unroll 2
        for (int m = 0; m < A; ++m) {
            const V dv = LOADV(V, d + j + m * L), cv = LOADV(V, c + j + m * L);
#pragma GCC unroll 4
            for (int q = 0; q < Q; ++q) {
                double *wq = w + static_cast<std::ptrdiff_t>(q) * rows + j + m * L;
                double *pq = prev + static_cast<std::ptrdiff_t>(q) * rows + j + m * L;
                const V wv = LOADV(V, wq);
                a[q][m] += wv * dv;
                const V dw = cv * xq[q] + momentum * LOADV(V, pq);
                STOREV(V, wq, wv + dw);
                STOREV(V, pq, dw);
            }
        }
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q)
        if constexpr (L == 8)
            r[q] = __builtin_shufflevector(a[q][0], a[q][0], 0, 1, 2, 3) +
                   __builtin_shufflevector(a[q][0], a[q][0], 4, 5, 6, 7);
        else
            r[q] = a[q][0] + a[q][1];
}

// The back sums of four columns, each folded to four in r[q]: lane q of
// `sums` the sum of r[q], as ColumnBackSumUpdate adds it (through a
// reference, as LaneNumbers).
NEURAL_INLINE void FoldSideBySide(const V4 (&r)[4], V4 &sums)
{
    // t01 = (r0[0] + r0[2], r0[1] + r0[3], r1[0] + r1[2], r1[1] + r1[3]).
    const V4 t01 = __builtin_shufflevector(r[0], r[1], 0, 1, 4, 5) + __builtin_shufflevector(r[0], r[1], 2, 3, 6, 7);
    const V4 t23 = __builtin_shufflevector(r[2], r[3], 0, 1, 4, 5) + __builtin_shufflevector(r[2], r[3], 2, 3, 6, 7);
    sums = __builtin_shufflevector(t01, t23, 0, 2, 4, 6) + __builtin_shufflevector(t01, t23, 1, 3, 5, 7);
}

// The output layer's back sums (into hiddenDelta) and update
// (ColumnBackSumUpdate) from d and c: four columns at a time, their sums
// folded side by side.
template <class V>
NEURAL_INLINE void OutputBackSumsAndUpdate(TColumnStep &s, int rows2, const double *__restrict d,
                                           const double *__restrict c)
{
    const double *__restrict x = s.hiddenOut;
    double *__restrict w2 = s.w2;
    double *__restrict prev2 = s.prev2;
    const int used = s.hidden + 1;
    for (int g = 0; g < s.length2; g += 4) {
        const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(g) * rows2;
        V4 r[4] = {};
        if (g + 4 <= used)
            OutputColumns<V, 4>(w2 + o, prev2 + o, rows2, d, c, x + g, s.momentum, r);
        else
            for (int q = 0; g + q < used; ++q)
                OutputColumns<V, 1>(w2 + o + q * rows2, prev2 + o + q * rows2, rows2, d, c, x + g + q, s.momentum,
                                    r + q);
        V4 sums;
        FoldSideBySide(r, sums);
        STOREV(V4, s.hiddenDelta + g, sums);
    }
}

// The hidden layer's error terms (DeltaValues) of rows j .. j + 3 from
// their outputs and the back sums in hiddenDelta, stored there (past the
// neurons the back sums stay), and c = -rate * delta, 0 past the neurons.
NEURAL_INLINE void HiddenErrorTerms4(TColumnStep &s, int j, V4 &c)
{
    const int hidden = s.hidden;
    if (j >= hidden) {
        c = V4{};
        return;
    }
    const V4 y = LOADV(V4, s.hiddenOut + j), a = LOADV(V4, s.hiddenDelta + j);
    const V4 derivative = s.alpha * y * (1.0 - y);
    const V4 dv = derivative * a;
    V4 delta = dv;
    c = -s.rate * dv;
    if (j + 4 > hidden) {
        V4 lane;
        LaneNumbers(lane);
        const V4L used = lane + j < V4{} + hidden;
        delta = used != 0 ? dv : a;
        c = used != 0 ? c : V4{};
    }
    STOREV(V4, s.hiddenDelta + j, delta);
}

// The hidden layer's error terms, and c1 = -rate * delta for layer 1's
// rows1 rows; c1 in vectors of 8 in the 8-lane copy, as layer 1's update
// reads them (see StoreLayer1).
template <class V>
NEURAL_INLINE void HiddenErrorTerms(TColumnStep &s, int rows1, double *__restrict c1)
{
    for (int j = 0; j < rows1; j += 8) {
        V4 low, high;
        HiddenErrorTerms4(s, j, low);
        if (j + 4 == rows1) {
            STOREV(V4, c1 + j, low);
            break;
        }
        HiddenErrorTerms4(s, j + 4, high);
        if constexpr (LanesOf<V> == 8) {
            STOREV(V8, c1 + j, (__builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7)));
        } else {
            STOREV(V4, c1 + j, low);
            STOREV(V4, c1 + j + 4, high);
        }
    }
}

// ---- Layers of 8 rows each

// The step for layers of 8 rows each (the program's default network, a few
// neurons a layer): a step so short that its chain of steps sets its pace.
// Here every count is bounded by the 8 rows (hidden and outputs at most 8,
// length2 8 or 12), so the parts above become straight code whose values
// pass from one to the next in registers, none waiting on a store to land
// before it is loaded again. Each value is computed as the parts above
// compute it.
template <class V, int Len>
NEURAL_INLINE void OutputSums8(const TColumnStep &s, V (&y)[8 / LanesOf<V>])
{
    constexpr int L = LanesOf<V>;
    // The weights a value of this copy's own, as in OutputSums.
    const double *weights = s.w2;
    __asm__("" : "+r"(weights));
    const double *__restrict w2 = weights;
#pragma GCC unroll 2
    for (int b = 0; b < 8 / L; ++b)
        ColumnDotSums<V, Len>(w2 + b * L, 8, s.hiddenOut, s.length2, y[b]);
}

// Column i of the output layer, as OutputColumns makes it, from d and c in
// registers.
template <class V>
NEURAL_INLINE void OutputColumn8(double *__restrict w, double *__restrict prev, const V (&d)[8 / LanesOf<V>],
                                 const V (&c)[8 / LanesOf<V>], double xi, double momentum, V4 &r)
{
    constexpr int L = LanesOf<V>, N = 8 / L;
    V a[N] = {};
#pragma GCC unroll 2
    for (int b = 0; b < N; ++b) {
        const V wv = LOADV(V, w + b * L);
        a[b] += wv * d[b];
        const V dw = c[b] * xi + momentum * LOADV(V, prev + b * L);
        STOREV(V, w + b * L, wv + dw);
        STOREV(V, prev + b * L, dw);
    }
    if constexpr (L == 8)
        r = __builtin_shufflevector(a[0], a[0], 0, 1, 2, 3) + __builtin_shufflevector(a[0], a[0], 4, 5, 6, 7);
    else
        r = a[0] + a[1];
}

template <class V>
NEURAL_INLINE void ColumnStep8(TColumnStep &s)
{
    constexpr int L = LanesOf<V>, N = 8 / L;
    const double alpha = s.alpha, rate = s.rate;
    const int hidden = s.hidden, outputs = s.outputs;
    V lane;
    LaneNumbers(lane);
    // Layer 1's net inputs and the hidden outputs (HiddenOutputs).
    V h[N] = {};
    if (s.summed) {
#pragma GCC unroll 2
        for (int b = 0; b < N; ++b)
            h[b] = LOADV(V, s.sums + b * L);
    } else {
        CatchUpAndSum<V, 8>(s.w1, s.prev1, s.index, s.values, s.count, s.done, s.step, s.power, s.sum, h);
    }
    const V hiddenV = V{} + hidden;
    double *__restrict x = s.hiddenOut;
#pragma GCC unroll 2
    for (int b = 0; b < N; ++b) {
        LogisticOfUsed<V, L == 8>(h[b], alpha, b * L, hidden);
        if ((b + 1) * L > hidden) {
            const V j = lane + b * L;
            h[b] = j < hiddenV ? h[b] : j == hiddenV ? V{} + 1.0 : V{};
        }
        STOREV(V, x + b * L, h[b]);
    }
    if (hidden == 8)
        STOREV(V4, x + 8, (V4{1.0, 0.0, 0.0, 0.0}));
    // The output layer's outputs, error terms and error (OutputErrorTerms).
    V y[N], d[N], c[N];
    if (s.length2 == 12)
        OutputSums8<V, 12>(s, y);
    else
        OutputSums8<V, 0>(s, y);
    const V outputsV = V{} + outputs;
    V4 e = {};
#pragma GCC unroll 2
    for (int b = 0; b < N; ++b) {
        LogisticOfUsed<V, L == 8>(y[b], alpha, b * L, outputs);
        V diff = y[b] - LOADV(V, s.target + b * L);
        if ((b + 1) * L > outputs)
            diff = lane + b * L < outputsV ? diff : V{};
        d[b] = diff * (alpha * y[b] * (1.0 - y[b]));
        c[b] = d[b] * -rate;
        AddSquares(diff, e);
    }
    const int outs = (outputs + 3) & ~3;
    StoreFirst(y, s.out, outs);
    StoreFirst(d, s.outDelta, outs);
    s.error = (e[0] + e[1]) + (e[2] + e[3]);
    // The output layer's back sums and update (OutputBackSumsAndUpdate).
    double *__restrict w2 = s.w2;
    double *__restrict prev2 = s.prev2;
    const int used = hidden + 1;
    V4 acc[3] = {};
    for (int g = 0; g < s.length2; g += 4) {
        V4 r[4] = {};
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            if (g + q < used)
                OutputColumn8<V>(w2 + (g + q) * 8, prev2 + (g + q) * 8, d, c, x[g + q], s.momentum, r[q]);
        FoldSideBySide(r, acc[g / 4]);
        STOREV(V4, s.hiddenDelta + g, acc[g / 4]);
    }
    // The hidden layer's error terms (HiddenErrorTerms) and layer 1's
    // update.
    V c1[N];
#pragma GCC unroll 2
    for (int b = 0; b < N; ++b) {
        V a;
        if constexpr (L == 8)
            a = __builtin_shufflevector(acc[0], acc[1], 0, 1, 2, 3, 4, 5, 6, 7);
        else
            a = acc[b];
        const V dv = alpha * h[b] * (1.0 - h[b]) * a;
        V delta = dv;
        c1[b] = -rate * dv;
        if ((b + 1) * L > hidden) {
            const V used1 = lane + b * L;
            delta = used1 < hiddenV ? dv : a;
            c1[b] = used1 < hiddenV ? c1[b] : V{};
        }
        STOREV(V, s.hiddenDelta + b * L, delta);
    }
    if (s.next)
        Layer1UpdateBy<V, 8, true>(s, c1);
    else
        Layer1UpdateBy<V, 8, false>(s, c1);
}

// The step for layers whose row counts are rows1 and rows2 (a copy of its
// own where they are constants).
template <class V>
NEURAL_INLINE void ColumnStepOf(TColumnStep &s, int rows1, int rows2)
{
    alignas(64) double h[MaxRows1], y[MaxRows2], d[MaxRows2], c[MaxRows2], c1[MaxRows1];
    const double *sums = s.sums;
    if (!s.summed) {
        Layer1SumsOf<V>(s, rows1, h);
        sums = h;
    }
    HiddenOutputs<V>(s, sums);
    if (rows2 == 56) {
        OutputErrorTerms<V>(s, 56, y, d, c);
        OutputBackSumsAndUpdate<V>(s, 56, d, c);
    } else {
        OutputErrorTerms<V>(s, rows2, y, d, c);
        OutputBackSumsAndUpdate<V>(s, rows2, d, c);
    }
    HiddenErrorTerms<V>(s, rows1, c1);
    Layer1UpdateOf<V>(s, rows1, c1);
}

template <class V>
NEURAL_INLINE bool ColumnStep(TColumnStep &s)
{
    // A hidden layer of fewer than 4 neurons is left to the separate
    // passes: there every net input of the output layer is a sum of plain
    // products, which the compiler may fuse either way round.
    if (s.hidden < 4 || s.hidden > s.rows1 || s.rows1 > MaxRows1 || s.rows1 % 4 != 0 || s.outputs > s.rows2 ||
        s.rows2 > MaxRows2 || s.rows2 % 8 != 0 || s.length2 != ((s.hidden + 4) & ~3))
        return false;
    // Layers of a line each (the program's default network, a few neurons
    // a layer): a step so short that its chain of steps sets its pace; its
    // own copy keeps the values between the parts in registers.
    if (s.rows1 == 8 && s.rows2 == 8)
        ColumnStep8<V>(s);
    else if (s.rows1 == 12 && s.rows2 == 56) // 49-10-49
        ColumnStepOf<V>(s, 12, 56);
    else
        ColumnStepOf<V>(s, s.rows1, s.rows2);
    return true;
}

} // namespace

#endif
