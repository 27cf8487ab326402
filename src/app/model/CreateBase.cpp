#include "app/model/CreateBase.h"

#include "app/model/BaseDocument.h"

namespace {

std::string OptionLine(const std::string &key, const std::string &value)
{
    return "[" + key + "=" + value + "]";
}

} // namespace

const char *const NewBaseDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const NewBaseFilter = "Prognovik Data Files|*.pgv|All Files|*.*";

std::vector<std::string> NewBaseLines(const TNewBaseOptions &o)
{
    std::string days;
    for (int d = 0; d < 7; ++d) {
        if (!o.DrawingDays[d])
            continue;
        if (!days.empty())
            days += ",";
        days += NewBaseDayNames[d];
    }
    return {
        "[Options Start]",
        OptionLine("GameName", o.GameName),
        OptionLine("GameType", ""),
        OptionLine("RequiredToWin", ""),
        OptionLine("DrawingDates", days),
        OptionLine("MultipleAppearance", o.MultipleAppearance ? "true" : "false"),
        "[MultipleDrawings=False]",
        OptionLine("NumberOfBalls1", std::to_string(o.NumberOfBalls1)),
        OptionLine("NumberOfBalls2", std::to_string(o.NumberOfBalls2)),
        OptionLine("EndOfBalls1", std::to_string(o.EndOfBalls1)),
        OptionLine("EndOfBalls2", std::to_string(o.EndOfBalls2)),
        OptionLine("StartOfBalls1", std::to_string(o.StartOfBalls1)),
        OptionLine("StartOfBalls2", std::to_string(o.StartOfBalls2)),
        "[Options End]",
        "[Game Data Start]",
        "[Game Data End]",
    };
}

std::string NewBaseFileName(const std::string &chosen, int filterIndex)
{
    if (filterIndex == 1 && FileExtension(chosen).empty())
        return chosen + ".pgv";
    return chosen;
}

void WriteNewBase(const std::string &fileName, const std::vector<std::string> &lines)
{
    std::string text;
    for (const auto &line : lines)
        text += line + "\r\n";
    SaveTextFile(fileName, text);
}
