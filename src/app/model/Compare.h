#pragma once
// Checking forecasts against the real draws of the open base: each forecast
// variant (or each cumulative row) is compared with every draw of a range,
// and the draws with enough coinciding numbers are listed; the cumulative
// comparison does the same for the union of all numbers ever forecast.
// Nothing is stored: the result is the text of the comparison memo.
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/GameDescription.h"
#include "app/model/NeuroState.h"
#include "platform/dataset/DataSet.h"

class TUserInterface;

// The comparison page's controls.
struct TCompareChoices {
    // The range, by year and draw number (seYearFromCheck .. seDrawToCheck).
    std::int32_t YearFrom = 0;
    std::int32_t DrawFrom = 0;
    std::int32_t YearTo = 0;
    std::int32_t DrawTo = 0;
    // seNumOfCoins: a draw is listed with at least this many coincidences.
    std::int32_t NumOfCoins = 3;
    // cbxCompareAll: the cumulative results instead of the variants.
    bool CompareAll = false;
    // rbtnBinary: a variant row holds EndOfBalls1 values (its numbers, then
    // zeros), else one value per ball of a draw.
    bool Binary = false;
};

// What a comparison does to the memo: when Started, the memo is cleared and
// gets Lines (CP1251); otherwise the memo stays as it was.
struct TCompareOutput {
    bool Started = false;
    std::vector<std::string> Lines;
};

// btnCompare: every row of the variants (the cumulative results with
// CompareAll) against every draw of the range. An empty source, a first draw
// that is not in the table and a range longer than the table are reported
// through ui. A closed table gives nothing.
TCompareOutput CompareVariants(TDataSet &table, const TGameState &game, const TNeuroState &neuro,
                               const TCompareChoices &choices, TUserInterface &ui);

// btnCompareOutCum: the union of all numbers of the cumulative results
// against every draw of the range.
TCompareOutput CompareCumulative(TDataSet &table, const TGameState &game, const TResultRows &cumulative,
                                 const TCompareChoices &choices, TUserInterface &ui);

// The union of the cumulative results: every number 1 .. endOfBalls that
// occurs in a row (each row read up to the width of the first), ascending.
std::vector<std::int32_t> CumulativeUnion(const TResultRows &cumulative, std::int32_t endOfBalls);
