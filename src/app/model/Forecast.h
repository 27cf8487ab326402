#pragma once
// The forecast: the network is given the encoded draws before the draw to
// forecast (or a date), and its outputs are turned back into ball numbers.
//
// Outputs o_i become numbers with s = Norm: binary: number i+1 is taken when
// round(s*o_i) = 1, the taken numbers packed from slot 0; the other layouts:
// round(s*o_i) per slot, halves to even. The single layout has one output,
// so the network is asked once per ball, its input window sliding over the
// value just forecast, exactly as its training windows slide over
// consecutive ball values.
//
// A forecast fills a row of the variants; CheckResult also appends it to the
// cumulative results. The per-epoch pickers reuse the input cached in the
// neural state and must stay cheap.
//
// Errors: CheckResult, CheckResultByDate, the pickers and the continuous
// forecast never throw. A failure is reported through the user interface and
// the function returns false; the pickers then also set the network's
// StopTeach, so that training ends the normal way after the epoch.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/model/Encoding.h"
#include "app/model/GameDescription.h"
#include "app/model/NeuroState.h"
#include "platform/dataset/DataSet.h"

class TUserInterface;

// The forecast controls.
struct TForecastChoices {
    TEncodingKind Encoding = TEncodingKind::Normalized;
    std::int32_t InputDraws = 1; // speInputDraw
    std::int32_t Norm = 1;       // speNorm
    // The input draw: speYearCheckIn, speDrawCheckIn.
    std::int32_t InputYear = 0;
    std::int32_t InputDraw = 0;
    std::int32_t Cycle = 1;             // speCycle: rows of the variants
    std::int32_t Cont = 1;              // speCont: steps of the continuous forecast
    std::int32_t PickCount = 0;         // spePickCount: 0 never stops
    std::int32_t AllowCoin = 3;         // speAllowCoin
    std::int32_t NumInVariantGreat = 12; // speNumInVariantGreat
    std::int32_t NumInVariantLess = 12;  // speNumInVariantLess
};

// Where forecasts show their results; every call is optional.
class TForecastView {
public:
    virtual ~TForecastView() = default;
    virtual void ClearMemo() {}                      // Memo
    virtual void AddLine(const std::string &) {}     // a result line into Memo and memCheck
    virtual void SetTotalPick(std::int32_t) {}       // lblTotalPick
    virtual void SetAllPick(std::int32_t) {}         // lblAllPick
    virtual void SetOutAllResultArray(std::int32_t) {} // lblOutAllResultArray
    virtual void ClearCompareMemo() {}               // memoCompare
};

// --- numbers from outputs

// Width of a variant row: EndOfBalls1 in the binary layout, else the balls
// of a draw.
std::int32_t ValuesPerVariant(TEncodingKind encoding, const TGameState &game);

// Numbers from the output layer into row (the row's width): binary: the
// taken numbers from slot 0, zeros after; else round(norm*o_i). zeroToOne
// turns a 0 of the non-binary layouts into 1.
void DecodeOutputs(const TNeuralNetBP &net, TEncodingKind encoding, std::int32_t norm, bool zeroToOne,
                   std::span<std::int32_t> row);

// True when v occurs in row.
bool InIntArray(std::int32_t v, std::span<const std::int32_t> row);

// Repeated numbers of a forecast: a repeat v becomes the first of v+1, v-1,
// v+2, v-2, v+3, v-3, ... that lies within 1..endOfBalls and is not in the
// row; 0 only when every number of the game is already in the row.
void RepairDuplicates(std::span<std::int32_t> row, std::int32_t endOfBalls);

// "n," per value; zeros left out when dropZeros.
std::string ResultLine(std::span<const std::int32_t> row, bool dropZeros);

// How many of the numbers 1..endOfBalls occur in the cumulative results,
// each row read to its own length.
std::int32_t CountDistinctResults(const TResultRows &results, std::int32_t endOfBalls);

// Acceptance of variant k: rejected when a positive number occurs twice in
// it, or when an earlier variant shares more than allowCoin numbers with it
// (pairs of equal positive values).
bool CheckDoubleNumber(const TResultRows &variants, std::size_t k, std::int32_t allowCoin);

// --- input

// The forecast input from the table. endsWithDraw: the window of InputDraws
// draws ends with the input draw (the forecast commands); otherwise it ends
// just before it (the pickers and the continuous forecast). In the date-only
// layout the input is the date parts of the last draw of that window. None
// when the input draw is not in the table or fewer draws than the window
// needs lie before it.
std::optional<std::vector<double>> ForecastInput(TDataSet &table, const TGameState &game,
                                                 const TInputLayout &layout, const TForecastChoices &choices,
                                                 bool endsWithDraw, TUserInterface *ui = nullptr);

// The input of a date forecast: [day/31, month/12, week/53] of the date,
// padded with zeros to inputCount.
std::vector<double> DateInput(double date, std::int32_t inputCount);

// Runs the network on the input and writes the numbers into row. The single
// layout asks once per slot of the row, sliding the window (in
// neuro.WorkInput) over each value forecast.
void ForecastVariant(TNeuroState &neuro, const std::vector<double> &input, const TForecastChoices &choices,
                     bool zeroToOne, std::span<std::int32_t> row);

// --- commands

// Variants := rows rows of zeros of the variant width.
void ResetVariants(TNeuroState &neuro, std::int32_t rows, std::int32_t width);

// Forecast of the draw after the input draw into variant k (the variants grow
// to k+1 rows when shorter), appended to the cumulative results only when it
// succeeded; the line is shown, then the count labels. "Input draw for
// predict not found" when the input draw or the draws before it are missing;
// "Predict error" in status panel 1 on any error.
bool CheckResult(TDataSet &table, const TGameState &game, TNeuroState &neuro, const TForecastChoices &choices,
                 std::int32_t k, TForecastView &view, TUserInterface &ui);

// The same for a date (date-only layout), with no table access.
bool CheckResultByDate(const TGameState &game, TNeuroState &neuro, const TForecastChoices &choices,
                       std::int32_t k, double date, TForecastView &view, TUserInterface &ui);

// The distinct numbers of the cumulative results into lblAllPick;
// "Выходной массив результатов пустой" when there are none.
void ShowDistinctResults(const TGameState &game, const TNeuroState &neuro, TForecastView &view,
                         TUserInterface &ui);

// Per-epoch picking of several variants: each epoch's forecast is kept as a
// new variant unless CheckDoubleNumber rejects it; training stops once
// PickCount variants are kept (PickCount > 0).
bool PickNumbers(TDataSet &table, const TGameState &game, TNeuroState &neuro, const TForecastChoices &choices,
                 TForecastView &view, TUserInterface &ui);

// Per-epoch picking of one variant: training stops at the first forecast
// with between NumInVariantGreat and NumInVariantLess distinct numbers.
bool PickOneVariant(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                    const TForecastChoices &choices, TForecastView &view, TUserInterface &ui);

// Cont forecasts in a row, each fed back as the newest draw of the input.
bool ContinuousForecast(TDataSet &table, const TGameState &game, TNeuroState &neuro,
                        const TForecastChoices &choices, TForecastView &view, TUserInterface &ui);

// One line per variant row: its non-zero values, each followed by ",".
std::vector<std::string> VariantLines(const TResultRows &variants);
