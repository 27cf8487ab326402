#pragma once
// How draws of the open base become numeric patterns for the network.
//
// A draw is first encoded as a row of integers: optionally three date slots
// (day of month, month, ISO week of the year), then the ball part: the ball
// values (normalized), one slot per ball number holding 1 for a drawn number
// (binary), or one ball value per row (single: a draw gives one row per
// ball). Rows are scaled into doubles (day/31, month/12, week/53, ball slots
// / Norm), and a window of I consecutive rows forms a pattern's input, the
// ball part of the row after it its target. In the date-only input each row
// gives one pattern: its date parts in, its ball part out.
//
// The window reads the controls into the plain structs below, calls these
// functions and shows what they return; messages go through TUserInterface.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/model/DrawRecord.h"
#include "app/model/GameDescription.h"
#include "app/model/NeuroState.h"
#include "platform/dataset/DataSet.h"

class TUserInterface;

// The encoding radios rbtnNormalized, rbtnBinary, rbtnSingle.
enum class TEncodingKind { Normalized, Binary, Single };

// The input page's layout choices.
struct TEncodingChoices {
    // The checked encoding radio; none when no radio is checked.
    std::optional<TEncodingKind> Encoding = TEncodingKind::Normalized;
    bool UseDrawDate = false; // rbtnUseDrawDate
    bool UseOnlyDate = false; // rbtnUseOnlyDate
    std::int32_t InputDraws = 1; // speInputDraw
};

// What a layout computation sets on the window.
struct TLayoutControls {
    TInputLayout Layout;
    std::int32_t Norm = 1;       // speNorm
    std::int32_t InNeurons = 6;  // speInNeuron
    std::int32_t OutNeurons = 6; // speOutNeuron
    std::int32_t InputDraws = 1; // speInputDraw (forced to 1 in the date-only input)
    bool DateTabVisible = false; // tsDatePrognoz
};

// The layout from the choices and the game (the window then rebuilds the
// layers). With no encoding radio checked the values per draw and Norm stay
// as in current; the date flags and the sizes are still recomputed.
TLayoutControls ComputeInputLayout(const TEncodingChoices &choices, const TGameState &game,
                                   const TLayoutControls &current);

// Values per draw from the encoding alone, without date parts (an encoding
// radio clicked while no base is open).
std::int32_t LayoutValuesNoDate(TEncodingKind encoding, const TGameState &game);

// The layer controls: Norm, the input size, the hidden layers' neuron counts
// and the output size.
struct TLayerChoices {
    std::int32_t Norm = 1;
    std::int32_t InNeurons = 6;
    std::vector<std::int32_t> Hidden{6};
    std::int32_t OutNeurons = 6;
};

// Rebuilds the network's layers. The training and test patterns and the
// cached forecast input go with the old layers: patterns of another width
// must never be trained on.
void ApplyLayers(TNeuroState &neuro, const TLayerChoices &layers);

// True when the network holds training patterns built for its present
// layers: only then may training begin.
bool PatternsFitNetwork(const TNeuroState &neuro);

// --- encoded rows

// Day of month, month and ISO week of a date (days since 30 December 1899);
// zeros for no date.
void DateParts(std::optional<std::int32_t> date, std::int32_t parts[3]);

// Rows of one width, laid out one after another.
struct TEncodedRows {
    std::int32_t Width = 0;
    std::vector<std::int32_t> Values;

    std::size_t Count() const { return Width > 0 ? Values.size() / static_cast<std::size_t>(Width) : 0; }
    std::span<const std::int32_t> Row(std::size_t i) const
    {
        return {Values.data() + i * static_cast<std::size_t>(Width), static_cast<std::size_t>(Width)};
    }
};

// Appends the rows of one draw: one row in the normalized and binary
// layouts, one row per ball in the single layout (each with the draw's date
// parts when the layout has them). In the binary layout an empty ball or one
// outside 1..EndOfBalls1 has no slot and is left out; in the others an empty
// ball is 0.
void AppendEncodedRows(const TDrawRecord &draw, TEncodingKind encoding, const TInputLayout &layout,
                       const TGameState &game, TEncodedRows &rows);

// Encodes the table's current record: appends its rows as AppendEncodedRows
// does and returns the record as read (its YEAR and DRAW tell the caller
// where a range ends).
TDrawRecord EncodeDrawRow(TDataSet &table, TEncodingKind encoding, const TInputLayout &layout,
                          const TGameState &game, TEncodedRows &rows);

// A range of draws by year and draw number.
struct TDrawRange {
    std::int32_t YearFrom = 0;
    std::int32_t DrawFrom = 0;
    std::int32_t YearTo = 0;
    std::int32_t DrawTo = 0;
};

struct TGatheredRows {
    bool Found = false;      // the first draw is in the table
    bool ReachedEnd = false; // the table ended before the last draw
    TEncodedRows Rows;
};

// The rows of the range: from the first draw to the last one, or to the end
// of the table when the last draw does not follow the first.
TGatheredRows GatherRows(TDataSet &table, const TGameState &game, TEncodingKind encoding,
                         const TInputLayout &layout, const TDrawRange &range);

// --- patterns

// Patterns laid out one after another, InputWidth (OutputWidth) values each.
struct TPatternSet {
    std::int32_t InputWidth = 0;
    std::int32_t OutputWidth = 0;
    std::int32_t Count = 0;
    std::vector<double> Inputs;
    std::vector<double> Targets;

    std::span<const double> Input(std::int32_t k) const
    {
        return {Inputs.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(InputWidth),
                static_cast<std::size_t>(InputWidth)};
    }
    std::span<const double> Target(std::int32_t k) const
    {
        return {Targets.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(OutputWidth),
                static_cast<std::size_t>(OutputWidth)};
    }
};

// Scales one encoded row into out (Width values): date slots day/31,
// month/12, week/53, ball slots / norm.
void ScaleRow(std::span<const std::int32_t> row, std::int32_t dateOffset, std::int32_t norm, double *out);

// The patterns of the rows. Date only: one per row, the date parts in and the
// ball part out. Otherwise one per window of inputDraws rows that has a row
// after it, that row's ball part being the target.
TPatternSet MakePatterns(const TEncodedRows &rows, const TInputLayout &layout, std::int32_t inputDraws,
                         std::int32_t norm);

// Each pattern as a memo line: every value as a decimal number followed by ",".
std::vector<std::string> PatternLines(const TPatternSet &patterns, bool targets);

// The Init/Fill command's choices.
struct TPatternChoices {
    TEncodingKind Encoding = TEncodingKind::Normalized;
    TDrawRange Train;
    bool UseTest = false; // cbxUseTest
    TDrawRange Test;
    std::int32_t InputDraws = 1;
    std::int32_t Norm = 1;
};

// What a pattern build leaves for the window.
struct TPatternBuild {
    // The training patterns were handed to the network.
    bool Built = false;
    std::int32_t PatternCount = 0;
    // btnBeginTeach: patterns that fit the network are in place.
    bool CanBegin = false;
    // Single layout: the new texts of MemoIn and MemoOut (one line per
    // pattern, then an empty line); none in the other layouts.
    std::optional<std::vector<std::string>> MemoIn, MemoOut;
    // Lines for Memo from the test set (inputs, empty line, targets, empty
    // line); none without a test set.
    std::optional<std::vector<std::string>> TestMemo;
};

// The pattern builders hand their patterns to the network, which must
// already have the layers of the layout (the window rebuilds them first for
// "Init"). A set whose widths do not fit the network raises
// EInOutDimensionError and leaves that set of the network as it was.

// The test set of the test range, built exactly as the training patterns of
// the layout are, into the network's test patterns. The lines for Memo
// (inputs, empty line, targets, empty line); none when the first draw is not
// in the table. Messages: "Init Draw not found", the end-of-base warning,
// then "Test examples - N" or "For test necessary minimum 2 draw - 1 input
// and 1 output".
std::optional<std::vector<std::string>> TestArrayInit(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                                                      const TPatternChoices &choices, TUserInterface &ui);

// The normalized and binary layouts: the test set (with UseTest), then the
// training patterns of the range. Empties the cached forecast input.
// Messages: "Init Draw not found" (the previous training patterns stay), the
// end-of-base warning and "Training examples - N".
TPatternBuild BuildTrainingPatterns(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                                    const TPatternChoices &choices, TUserInterface &ui);

// The single layout: as BuildTrainingPatterns over one row per ball, and the
// patterns' lines for MemoIn and MemoOut.
TPatternBuild BuildSinglePatterns(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                                  const TPatternChoices &choices, TUserInterface &ui);

// The Init/Fill command: BuildSinglePatterns for the single layout, else
// BuildTrainingPatterns.
TPatternBuild BuildPatterns(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                            const TPatternChoices &choices, TUserInterface &ui);
