#pragma once
// What the main window's neural pages share: the one network, the layout of
// an encoded draw, the forecast variants and the cumulative results, and the
// forecast input cached for the per-epoch pickers. The input encoding, the
// forecast, the comparison, the network configuration and the training
// control all work on this one object; the window owns it.
#include <cstdint>
#include <string>
#include <vector>

#include "neural/NeuralNet.h"

// The layout of one encoded draw as last computed from the input choices.
struct TInputLayout {
    // Width of one encoded row: the ball part plus DateOffset date slots.
    std::int32_t ValuesPerDraw = 6;
    // 3 when the day, month and week of the draw come first, else 0.
    std::int32_t DateOffset = 0;
    // The draw-and-date and date-only choices at the last layout computation.
    bool UseDrawDate = false;
    bool OnlyDateInput = false;
};

// Rows of ball numbers: the forecast variants and the cumulative results.
using TResultRows = std::vector<std::vector<std::int32_t>>;

struct TNeuroState {
    TNeuralNetBP Net;
    TInputLayout Layout;
    // The input vector the per-epoch pickers reuse; emptied whenever the
    // training patterns are rebuilt.
    std::vector<double> CachedInput;
    // One row per forecast variant.
    TResultRows Variants;
    // Every forecast appends a copy of its variant row here.
    TResultRows CumulativeResults;
    // Variants kept by the per-epoch picker since its input was computed.
    std::int32_t VariantCount = 0;
    // Records of the open base as the network's context knows them (a
    // network load restores it from the file).
    std::int32_t RecordCount = 0;
    // Set while a loaded network's context is being restored.
    bool NetLoaded = false;
    // Training has changed the weights since the network was last built,
    // loaded or saved: closing the window would lose them unasked.
    bool WeightsChanged = false;
    // The network file last saved from or loaded into the network page
    // (empty for none); a save of the trained network goes there.
    std::string NetFile;
    // Widths of the training patterns last handed to the network (0 when
    // none); training may begin only while they match the network's layers.
    std::int32_t PatternInputs = 0;
    std::int32_t PatternOutputs = 0;
    // Scratch input of forecasts that slide their window (the single layout
    // and the continuous forecast), kept so that per-epoch picking does not
    // allocate.
    std::vector<double> WorkInput;
};
