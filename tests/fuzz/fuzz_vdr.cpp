// The .vdr base: an option file and the DBF table it names, read as opening
// a base does. The input holds both: two bytes, little-endian, give the
// option file's length; its text follows, the rest is the table. The option
// file always names the table it comes with (a last line names it), so the
// target never reaches other files. The reader either refuses the base with
// its error or fills the draw table. A base so read is saved in place: the
// save either fails, leaving the table as it was and no file behind, or
// writes a base that reads back with the same draws. (The options page is
// what a save writes: a ball count whose value did not read leaves the page's
// count, so the base may read back with more ball fields, which are empty.)
#include <algorithm>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/model/BaseDocument.h"
#include "app/model/UserInterface.h"
#include "app/model/VdrBase.h"
#include "components/DateUtils.h"
#include "components/MemoryData.h"
#include "xbase/XBaseDataSet.h"

namespace {

// Draws and tables far larger than this tell nothing new, only take time.
constexpr int MaxDraws = 2000;

std::vector<TDrawRecord> Draws(TExMemoryData &table)
{
    std::vector<TDrawRecord> out;
    for (table.First(); !table.Eof(); table.Next())
        out.push_back(ReadDrawRecord(table));
    return out;
}

// Answers Yes and keeps quiet.
class YesUi : public TUserInterface {
public:
    void ShowStatus(const std::string &, int) override {}
    void ClearStatus() override {}
    TAnswer Ask(const std::string &, TQuestionButtons) override { return TAnswer::Yes; }
    void ShowMessage(const std::string &) override {}
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest &) override { return std::nullopt; }
    std::optional<TChosenFile> ChooseSaveFile(const TFileDialogRequest &) override { return std::nullopt; }
    void ShowRawView(const std::string &) override {}
};

std::vector<std::string> FolderFiles()
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(fuzz::ScratchFolder()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads the base; false when it was refused.
bool Read(TDrawBaseState &state, TExMemoryData &table, TXBaseDataSet &dbf, const std::string &vdr,
          const std::string &text)
{
    try {
        ReadVdrBase(state, table, dbf, vdr, TTextLines(text));
    } catch (const std::exception &) {
        return false;
    }
    fuzz::Check(state.Base.DrawsRead == table.RecordCount(), "the draws read are not the table's");
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t optionLength = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    std::string options(reinterpret_cast<const char *>(data) + 2, optionLength);
    const std::string tableBytes(reinterpret_cast<const char *>(data) + 2 + optionLength, size - 2 - optionLength);
    options += "\r\n[DataFileName=t.dbf]\r\n";

    static const bool clock = [] {
        SetDateClock([] { return EncodeDate(2024, 6, 1); });
        return true;
    }();
    (void)clock;
    for (const std::string &name : FolderFiles())
        std::filesystem::remove_all(fuzz::ScratchFile(name));
    const std::string vdr = fuzz::ScratchFile("b.vdr");
    const std::string table = fuzz::ScratchFile("t.dbf");
    fuzz::WriteFile(vdr, options);
    fuzz::WriteFile(table, tableBytes);

    TDrawBaseState state;
    TExMemoryData draws;
    TXBaseDataSet dbf;
    if (!Read(state, draws, dbf, vdr, options) || draws.RecordCount() > MaxDraws)
        return 0;
    const std::vector<TDrawRecord> before = Draws(draws);

    YesUi ui;
    TCreateXBaseDataSet create;
    create.DBFType = TxbDBFTypes::DBaseIV;
    create.AutoOverwrite = true;
    const std::vector<std::string> files = FolderFiles();
    if (!WriteVdrBase(state, draws, dbf, create, vdr, &ui)) {
        dbf.Close();
        fuzz::Check(fuzz::ReadFile(table) == tableBytes, "a failed save changed the table");
        fuzz::Check(FolderFiles() == files, "a failed save left a file behind");
        return 0;
    }
    dbf.Close();
    fuzz::Check(FolderFiles() == files, "a save left a file behind or lost one");

    TDrawBaseState again;
    TExMemoryData draws2;
    TXBaseDataSet dbf2;
    fuzz::Check(Read(again, draws2, dbf2, vdr, fuzz::ReadFile(vdr)), "a base just saved does not read");
    const std::vector<TDrawRecord> after = Draws(draws2);
    fuzz::Check(after.size() == before.size(), "draws were lost or added on their way through the table");
    for (std::size_t i = 0; i < before.size(); ++i) {
        const TDrawRecord &a = before[i], &b = after[i];
        fuzz::Check(a.Date == b.Date && a.Year == b.Year && a.Draw == b.Draw,
                    "a draw's date, year or number changed on its way through the table");
        for (std::size_t k = 0; k < std::max(a.Balls.size(), b.Balls.size()); ++k) {
            const bool inA = k < a.Balls.size(), inB = k < b.Balls.size();
            const bool same = inA && inB ? a.Balls[k] == b.Balls[k]
                              : inA      ? !a.Balls[k].has_value()
                                         : !b.Balls[k].has_value();
            fuzz::Check(same, "a ball changed on its way through the table");
        }
    }
    return 0;
}
