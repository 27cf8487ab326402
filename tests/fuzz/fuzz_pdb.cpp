// The .pdb base: a file of any bytes is read into the draw table as opening a
// base does. The reader either refuses it with its error or fills the table;
// a base so read is written as .pgv, and that file reads back with the same
// game and the same draws, unless a description line of the .pdb file holds
// one of the .pgv marker texts (a line "[Remark=Options End]" would end the
// description of the .pgv file: no .pgv file can carry it).
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/model/BaseDocument.h"
#include "app/model/PdbBase.h"
#include "app/model/PgvBase.h"
#include "components/MemoryData.h"

namespace {

std::vector<TDrawRecord> Draws(TExMemoryData &table)
{
    std::vector<TDrawRecord> out;
    for (table.First(); !table.Eof(); table.Next())
        out.push_back(ReadDrawRecord(table));
    return out;
}

bool HoldsPgvMarker(const std::vector<std::string> &lines)
{
    TKeyNames pgv;
    SetPgvKeyNames(pgv);
    for (const std::string &line : lines)
        for (const std::string *marker : {&pgv.OptionsStart, &pgv.OptionsEnd, &pgv.DataStart, &pgv.DataEnd})
            if (LineHasKey(*marker, line) > 0)
                return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    TDrawBaseState state;
    TExMemoryData table;
    try {
        ReadPdbBase(state, table, SplitTextLines(text));
    } catch (const EPdbError &) {
        return 0;
    } catch (const EDatabaseError &) {
        return 0;
    }
    fuzz::Check(state.Base.DrawsRead == table.RecordCount(), "the draws read are not the table's");

    PdbDescriptionToPgv(state);
    const std::string path = fuzz::ScratchFile("base.pgv");
    fuzz::Check(WritePgvBase(state, table, path), "a base just read was not written as .pgv");
    fuzz::Check(!DescriptionFromPdb(state), "the description kept its .pdb key names");
    if (HoldsPgvMarker(state.IntReadOptions))
        return 0;

    TDrawBaseState again;
    TExMemoryData table2;
    try {
        ReadPgvBase(again, table2, SplitTextLines(fuzz::ReadFile(path)));
    } catch (const std::exception &e) {
        fuzz::Check(false, e.what());
    }
    const TGameState &g = state.Game, &h = again.Game;
    fuzz::Check(g.GameName == h.GameName && g.NumberOfBalls1 == h.NumberOfBalls1 &&
                    g.NumberOfBalls2 == h.NumberOfBalls2 && g.BallsPerDraw == h.BallsPerDraw &&
                    g.EndOfBalls1 == h.EndOfBalls1 && g.StartOfBalls1 == h.StartOfBalls1 &&
                    g.MultipleAppearance == h.MultipleAppearance,
                "the game changed on its way through the .pgv file");
    fuzz::Check(Draws(table2) == Draws(table), "the draws changed on their way through the .pgv file");
    return 0;
}
