// The .pgv base: a file of any bytes is read into the draw table as opening
// a base does. The reader either refuses it with its error or fills the
// table; a base so read, written and read again gives the same options page,
// the same description lines and the same draws, and the same game wherever
// the page showed the game (a value the reader could not take leaves the
// game's start-up value, 49 for the highest number, while the page shows and
// writes its own, 36); written again it is the same file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/model/BaseDocument.h"
#include "app/model/PgvBase.h"
#include "components/MemoryData.h"

namespace {

bool Read(TDrawBaseState &state, TExMemoryData &table, const std::string &text)
{
    try {
        ReadPgvBase(state, table, TTextLines(text));
        return true;
    } catch (const EPgvError &) {
    } catch (const EDatabaseError &) {
    }
    return false;
}

// The game read back is the one first read wherever the page showed it.
bool SameGame(const TDrawBaseState &first, const TGameState &again)
{
    const TGameState &g = first.Game;
    const TOptionsPageValues &p = first.Page;
    const auto same = [](const auto &shown, const auto &game, const auto &read, const auto &readAgain) {
        return shown != game || read == readAgain;
    };
    std::vector<std::int32_t> days;
    for (std::int32_t d = 0; d < 7; ++d)
        if (p.clbxDrawingDates[static_cast<std::size_t>(d)])
            days.push_back(d);
    return same(p.edtGameName, g.GameName, g.GameName, again.GameName) &&
           same(p.speNumberOfBalls1, g.NumberOfBalls1, g.NumberOfBalls1, again.NumberOfBalls1) &&
           same(p.speNumberOfBalls2, g.NumberOfBalls2, g.NumberOfBalls2, again.NumberOfBalls2) &&
           same(p.speEndOfBalls1, g.EndOfBalls1, g.EndOfBalls1, again.EndOfBalls1) &&
           same(p.speStartOfBalls1, g.StartOfBalls1, g.StartOfBalls1, again.StartOfBalls1) &&
           same(p.speStartOfBalls2, g.StartOfBalls2, g.StartOfBalls2, again.StartOfBalls2) &&
           same(p.cbxMultipleAppearance, g.MultipleAppearance, g.MultipleAppearance, again.MultipleAppearance) &&
           same(days, g.DrawingDays, g.DrawingDays, again.DrawingDays) && g.BallsPerDraw == again.BallsPerDraw;
}

std::vector<TDrawRecord> Draws(TExMemoryData &table)
{
    std::vector<TDrawRecord> out;
    for (table.First(); !table.Eof(); table.Next())
        out.push_back(ReadDrawRecord(table));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    TDrawBaseState state;
    TExMemoryData table;
    if (!Read(state, table, text))
        return 0;

    const std::string path = fuzz::ScratchFile("base.pgv");
    fuzz::Check(WritePgvBase(state, table, path), "a base just read was not written");

    TDrawBaseState again;
    TExMemoryData table2;
    fuzz::Check(Read(again, table2, fuzz::ReadFile(path)), "a written base does not read back");
    if (!SameGame(state, again.Game))
        std::fprintf(stderr, "read: %s %d+%d end %d; again: %s %d+%d end %d\n", state.Game.GameName.c_str(),
                     state.Game.NumberOfBalls1, state.Game.NumberOfBalls2, state.Game.EndOfBalls1,
                     again.Game.GameName.c_str(), again.Game.NumberOfBalls1, again.Game.NumberOfBalls2,
                     again.Game.EndOfBalls1);
    fuzz::Check(SameGame(state, again.Game), "the game changed on its way through the file");
    fuzz::Check(again.Page == state.Page, "the options page changed on its way through the file");
    fuzz::Check(again.IntReadOptions == state.IntReadOptions, "the description changed on its way through the file");
    fuzz::Check(Draws(table2) == Draws(table), "the draws changed on their way through the file");

    const std::string path2 = fuzz::ScratchFile("again.pgv");
    fuzz::Check(WritePgvBase(again, table2, path2), "a base read back was not written");
    fuzz::Check(fuzz::ReadFile(path2) == fuzz::ReadFile(path), "a base read back is written otherwise");
    return 0;
}
