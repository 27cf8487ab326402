#pragma once
// The vector loops of the training loop, each over a whole layer: net inputs
// (dot products of the weight rows with the layer below, dense or over the
// few non-zero inputs of a one-hot row), the logistic activation, the error
// terms, the sums of weights times error terms for the layer below, and the
// weight update with its momentum term; and the sums and updates of a layer
// held column by column, as the training loop holds layer 1.
//
// Rows are contiguous, 64-byte aligned and padded with zeros to a multiple
// of 4 values; `stride` (or `pitch`) is the distance between two rows. The
// network calls them through the set in force, which is compiled once for
// each vector width and picked at run time for the processor.

// One training step of a network of three layers held column by column
// (layer 1 as columnsCatchUp / columnsUpdate hold it, the output layer as
// columnDot / columnBackSumUpdate hold it), in one pass that keeps the
// values between the layers in registers: layer 1's columns brought up to
// `step` and summed, the logistic, the output layer's net inputs, logistic
// and error terms, its back sums and update, the hidden layer's error terms
// and the update of layer 1's columns. Bit for bit the steps of those
// entry points one after the other (as columnsCatchUpSums, a weight of -0
// aside); for hidden layers of at least 4 neurons.
struct TColumnStep {
    // Layer 1: `rows1` (a multiple of 4, at least hidden) per column; the
    // `count` columns index[k] (k itself without index) with inputs
    // values[k]; done, power and sum as for columnsCatchUp.
    double *w1, *prev1;
    int rows1, hidden;
    const int *index;
    const double *values;
    int count;
    int *done;
    int step;
    const double *power, *sum;
    // The hidden layer's outputs (the threshold's 1 after them, then zeros
    // up to length2) and error terms (length2 values; past `hidden` the back
    // sums).
    double *hiddenOut, *hiddenDelta;
    // The output layer: `rows2` (outputs rounded up to 8) per column,
    // `length2` columns (a multiple of 4: hidden + 1 rounded up); the target
    // has rows2 values, zeros past the outputs. out and outDelta get the
    // first outputs rounded up to 4 values.
    double *w2, *prev2;
    int rows2, length2, outputs;
    const double *target;
    double *out, *outDelta;
    double alpha, rate, momentum;
    // Layer 1's net inputs of a step whose inputs are all in use (a dense
    // row) may be made by the step before, in its update: `next`, when
    // given, is the next step's dense row (count values, the threshold's 1
    // last), and the step leaves that step's sums in `sums` (rows1 values);
    // `summed` says that `sums` holds this step's (every column up to date).
    double *sums;
    const double *next;
    bool summed;
    // Set by the step: the sum of the squared differences out - target.
    double error;
};

// The entry points of one vector width.
struct TVectorKernels {
    int lanes; // doubles per vector: 2, 4 or 8
    // sums[j] := sum over i < length of w[j][i] * x[i], for j < rows.
    void (*dot)(const double *w, const double *x, double *sums, int rows, int stride, int length);
    // acc[j] := sum over k < rows of w[k][j] * d[k], for j < n (a multiple
    // of 4, not above pitch).
    void (*backSum)(const double *w, const double *d, double *acc, int rows, int pitch, int n);
    // For row j and column i: dw := (-rate * delta[j]) * x[i] + momentum *
    // prev[j][i]; w[j][i] += dw; prev[j][i] := dw.
    void (*update)(double *w, double *prev, const double *x, const double *delta, double rate, double momentum,
                   int rows, int stride, int length);
    // backSum (acc gets `length` sums) and update in one pass over the
    // weights, each weight joining the sums before it changes.
    void (*backSumUpdate)(double *w, double *prev, const double *x, const double *d, double *acc, int rows,
                          int stride, int length, double rate, double momentum);
    // v[j] := 1 / (1 + exp(-alpha * v[j])), over whole vectors of 4 covering n.
    void (*logistic)(double *v, int n, double alpha);
    // Error terms of the logistic: (out - desired) * alpha * out * (1 - out),
    // or, without `desired`, delta * alpha * out * (1 - out); for j < n.
    void (*deltas)(const double *out, const double *desired, double *delta, int n, double alpha);
    // The output layer's error terms, as deltas with a target of exactly n
    // entries; returns the sum of the squared differences out - target.
    double (*outputDeltas)(const double *out, const double *target, double *delta, int n, double alpha);
    // to[i] := from[i] for i < n.
    void (*copy)(const double *from, double *to, int n);
    // dot over the `count` listed indexes of the non-zero inputs only.
    void (*sparseDot)(const double *w, const double *x, double *sums, int rows, int stride, const int *nonZero,
                      int count);

    // A layer held column by column: column i (the weights from input i
    // into every neuron, or their previous changes) at cols + i * rows, rows
    // a multiple of 4 with zeros past the neurons (no more than the neurons
    // need: an epoch with dense inputs reads and writes every column at
    // every step).
    // Column k of a call is column index[k], or column k itself when index
    // is null.
    //
    // sums[j] := sum over k < count of column k's entry j times values[k],
    // for j < rows (a multiple of 4), the columns `pitch` apart.
    void (*columnSums)(const double *cols, int pitch, int rows, const int *index, const double *values, int count,
                       double *sums);
    // Brings columns up to `step`: column i has taken the updates of steps
    // before done[i]; those of steps done[i] .. step - 1 had input 0, each
    // dw = momentum * prev, and are taken now at once through power[g] =
    // momentum^g and sum[g] = momentum + ... + momentum^g.
    void (*columnsCatchUp)(double *w, double *prev, int rows, const int *index, int count, int *done, int step,
                           const double *power, const double *sum);
    // The update of the listed columns, input values[k] for column k:
    // dw := c[j] * values[k] + momentum * prev (c[j] = -rate * delta[j]);
    // w += dw; prev := dw; done[i] := step.
    void (*columnsUpdate)(double *w, double *prev, int rows, const int *index, const double *values, int count,
                          const double *c, double momentum, int *done, int step);
    // The same update of every column (a dense row: `count` columns, in
    // order), which also makes the next step's sums from the updated
    // columns: sums[j] := sum over k of column k's new entry j times
    // next[k], for j < rows, each column added as columnSums adds it. One
    // pass over the columns instead of the update and the next step's sums.
    void (*columnsUpdateSums)(double *w, double *prev, int rows, const double *values, int count, const double *c,
                              double momentum, int *done, int step, const double *next, double *sums);

    // A layer held column by column with every input in use (the layer
    // above a hidden layer), column i at cols + i * pitch (pitch a multiple
    // of 8, so that a column starts on a 64-byte line):
    //
    // sums[j] := the net input of neuron j for j < rows (a multiple of 4,
    // not above pitch), from `length` columns (as dot's length) and inputs
    // x, bit for bit what dot gives for the same weights held in rows.
    void (*columnDot)(const double *cols, int pitch, int rows, const double *x, int length, double *sums);
    // For the first `used` columns i (`rows` = pitch): acc[i] := sum over j
    // of column i's entry j times d[j], then the update dw := c[j] * x[i] +
    // momentum * prev, c[j] = -rate * d[j]; d holds the `n` neurons' error
    // terms. scratch: 2 * rows values.
    void (*columnBackSumUpdate)(double *w, double *prev, int rows, const double *x, int used, const double *d, int n,
                                double *scratch, double rate, double momentum, double *acc);
    // columnsCatchUp, then columnSums of the same columns storing `out`
    // sums, in one pass (a column already up to date takes a catch-up of
    // no steps, which turns a weight of -0 into +0); false (nothing done)
    // for a column length it has no copy for.
    bool (*columnsCatchUpSums)(double *w, double *prev, int rows, const int *index, const double *values, int count,
                               int *done, int step, const double *power, const double *sum, double *sums, int out);
    // One whole step of a three-layer network (see TColumnStep); false
    // (nothing done) for layer sizes it has no copy for.
    bool (*columnStep)(TColumnStep &s);
};

// The set in force: the widest the processor runs, unless capped by
// NeuralVectorLanes.
const TVectorKernels &VectorKernels();

// The training loop runs on the widest vector unit the processor has: 8, 4
// or 2 doubles at a time; the results are bit for bit the same at every
// width. This caps the width at `lanes` (for tests and benchmarks that
// compare them) and returns the width now in force; NeuralVectorLanes(8)
// restores the widest.
int NeuralVectorLanes(int lanes);
