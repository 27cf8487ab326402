/*
 * Builds and checks the skeleton of a new base in the program's own text format from the
 * create-base dialog's answers, with an empty list of draws. CheckNewBase rejects answers before
 * anything is built. NewBaseLines puts the answers into the same option-page values the base
 * writer uses, so its option-line helpers produce the lines. NewBaseFileName settles the name and
 * WriteNewBase writes the file.
 */
#include "app/model/CreateBase.h"

#include "app/model/BaseDocument.h"
#include "app/model/DrawTable.h"
#include "app/model/GameDescription.h"
#include "app/model/PgvBase.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"

const char *const NewBaseFilter = "Prognovik Data Files|*.pgv|All Files|*.*";

std::string CheckNewBase(const TNewBaseOptions &o)
{
    if (o.NumberOfBalls1 < 1)
        return Translate(msgNewBaseNoBalls);
    if (o.NumberOfBalls2 < 0)
        return Translate(msgNewBaseNegativeBonus);
    // The sum is taken in 64 bits so two huge counts cannot overflow before the comparison. For
    // example, 6 main and 1 bonus ball give 7, compared with MaxBallFields.
    if (std::int64_t{o.NumberOfBalls1} + o.NumberOfBalls2 > MaxBallFields)
        return Translate(msgNewBaseTooManyBalls) + " " + std::to_string(MaxBallFields);
    if (o.StartOfBalls1 < 0 || o.EndOfBalls1 < 1 || o.EndOfBalls1 < o.StartOfBalls1)
        return Translate(msgNewBaseBadNumbering);
    // Without repeats the numbering must hold a distinct number for each ball. Numbers 1 .. 36
    // give 36 - 1 + 1 = 36, so 37 balls fail.
    if (!o.MultipleAppearance && std::int64_t{o.EndOfBalls1} - o.StartOfBalls1 + 1 < o.NumberOfBalls1)
        return Translate(msgNewBaseTooFewNumbers);
    // The bonus numbering is checked only when there are bonus balls, so its default values never
    // block a base without them.
    if (o.NumberOfBalls2 > 0 && (o.StartOfBalls2 < 0 || o.EndOfBalls2 < 1 || o.EndOfBalls2 < o.StartOfBalls2))
        return Translate(msgNewBaseBadBonusNumbering);
    return {};
}

std::vector<std::string> NewBaseLines(const TNewBaseOptions &o)
{
    TKeyNames keys;
    SetPgvKeyNames(keys);

    TOptionsPageValues page;
    page.speNumberOfBalls1 = o.NumberOfBalls1;
    page.speNumberOfBalls2 = o.NumberOfBalls2;
    page.speEndOfBalls1 = o.EndOfBalls1;
    page.speEndOfBalls2 = o.EndOfBalls2;
    page.speStartOfBalls1 = o.StartOfBalls1;
    page.speStartOfBalls2 = o.StartOfBalls2;
    page.clbxDrawingDates = o.DrawingDays;

    std::vector<std::string> options = {
        MakeOptionLine(keys.GameName, o.GameName),
        MakeOptionLine(keys.GameType, ""),
        MakeOptionLine(keys.RequiredToWin, ""),
        MakeOptionLine(keys.DrawingDates, DrawingDatesText(page)),
        MakeOptionLine(keys.MultipleAppearance, o.MultipleAppearance ? "true" : "false"),
        MakeOptionLine(keys.MultipleDrawings, "False"),
    };
    for (std::string &line : BallOptionLines(keys, page))
        options.push_back(std::move(line));
    // The second argument is the empty list of draws.
    return ComposePgvLines(options, {});
}

std::string NewBaseFileName(const std::string &chosen, int filterIndex)
{
    // Only the first filter adds ".pgv". "games" becomes "games.pgv", while "games.txt" keeps its
    // extension.
    if (filterIndex == 1 && FileExtension(chosen).empty())
        return chosen + ".pgv";
    return chosen;
}

void WriteNewBase(const std::string &fileName, const std::vector<std::string> &lines)
{
    SaveTextFile(fileName, JoinPgvText(lines));
}
