#include "app/model/CreateBase.h"

#include "app/model/BaseDocument.h"
#include "app/model/GameDescription.h"
#include "app/model/PgvBase.h"

const char *const NewBaseFilter = "Prognovik Data Files|*.pgv|All Files|*.*";

std::vector<std::string> NewBaseLines(const TNewBaseOptions &o)
{
    TKeyNames keys;
    SetPgvKeyNames(keys);

    TOptionsPageValues page;
    page.clbxDrawingDates = o.DrawingDays;
    const std::string days = DrawingDatesText(page);

    const std::vector<std::string> options = {
        MakeOptionLine(keys.GameName, o.GameName),
        MakeOptionLine(keys.GameType, ""),
        MakeOptionLine(keys.RequiredToWin, ""),
        MakeOptionLine(keys.DrawingDates, days),
        MakeOptionLine(keys.MultipleAppearance, o.MultipleAppearance ? "true" : "false"),
        MakeOptionLine(keys.MultipleDrawings, "False"),
        MakeOptionLine(keys.NumberOfBalls1, std::to_string(o.NumberOfBalls1)),
        MakeOptionLine(keys.NumberOfBalls2, std::to_string(o.NumberOfBalls2)),
        MakeOptionLine(keys.EndOfBalls1, std::to_string(o.EndOfBalls1)),
        MakeOptionLine(keys.EndOfBalls2, std::to_string(o.EndOfBalls2)),
        MakeOptionLine(keys.StartOfBalls1, std::to_string(o.StartOfBalls1)),
        MakeOptionLine(keys.StartOfBalls2, std::to_string(o.StartOfBalls2)),
    };
    return ComposePgvLines(options, {});
}

std::string NewBaseFileName(const std::string &chosen, int filterIndex)
{
    if (filterIndex == 1 && FileExtension(chosen).empty())
        return chosen + ".pgv";
    return chosen;
}

void WriteNewBase(const std::string &fileName, const std::vector<std::string> &lines)
{
    SaveTextFile(fileName, JoinPgvText(lines));
}
