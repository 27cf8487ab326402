// Helper of check_vdr_interop.py: a text base opened and saved as .vdr
// through the base commands, as the window does it.
//
//   vdr_interop <dir>
//       writes <dir>/demo.pgv (a Cyrillic game name, four balls and a bonus
//       ball, an empty ball, a draw without its bonus ball) and saves it
//       twice: as <dir>/lotto.vdr with the default description, the draws'
//       dates kept (table lotto.dbf: DATE, YEAR, DRAW, P1..P5), and as
//       <dir>/named.vdr after the options page named the table "named", no
//       date field ("none") and ball fields BALL1..BALL5. Each .vdr is then opened again and its draws
//       printed, one line each: date (yyyy-mm-dd), year, draw and the balls,
//       tab-separated, "-" for an empty value; a line "--" between the bases.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "app/model/BaseDocument.h"
#include "app/model/MainBaseFormats.h"
#include "components/DateUtils.h"
#include "platform/CodePage.h"

namespace {

void Fail(const std::string &what)
{
    std::fprintf(stderr, "vdr_interop: %s\n", what.c_str());
    std::exit(1);
}

// A user who confirms everything and reports anything shown on panel 2 or
// in a message box other than the advice to reopen the new file.
class YesUi : public TUserInterface {
public:
    void ShowStatus(const std::string &text, int panel) override
    {
        if (panel == 2 && !text.empty())
            Fail("status: " + platform::ToUtf8(text));
    }
    void ClearStatus() override {}
    TAnswer Ask(const std::string &, TQuestionButtons) override { return TAnswer::Yes; }
    void ShowMessage(const std::string &text) override
    {
        if (text != "It is recommended close and anew open this new file")
            Fail("message: " + platform::ToUtf8(text));
    }
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest &) override { return std::nullopt; }
    std::optional<TChosenFile> ChooseSaveFile(const TFileDialogRequest &) override { return choice; }
    void ShowRawView(const std::string &fileName) override { Fail("raw view of " + fileName); }

    std::optional<TChosenFile> choice;
};

struct PageView : TBaseView {
    TMainBaseFormats &formats;
    explicit PageView(TMainBaseFormats &f) : formats(f) {}
    void BaseClosed() override { ResetOptionsPage(formats.DrawState().Page); }
};

std::string Value(const std::optional<std::int32_t> &v) { return v ? std::to_string(*v) : "-"; }

void PrintDraws(const std::string &vdr, YesUi &ui)
{
    TMainBaseFormats formats;
    formats.SetUserInterface(&ui);
    PageView view(formats);
    TBaseDocument doc(ui, formats, view);
    if (!doc.OpenBase(vdr) || doc.BaseReadError())
        Fail("cannot open " + vdr);
    TDataSet &table = formats.TableMain();
    for (table.First(); !table.Eof(); table.Next()) {
        const TDrawRecord d = ReadDrawRecord(table);
        std::string line;
        if (d.Date) {
            int y = 0, m = 0, day = 0;
            DecodeDate(*d.Date, y, m, day);
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, day);
            line = text;
        } else {
            line = "-";
        }
        line += "\t" + Value(d.Year) + "\t" + Value(d.Draw);
        for (const auto &b : d.Balls)
            line += "\t" + Value(b);
        std::printf("%s\n", line.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        Fail("usage: vdr_interop <dir>");
    const std::string dir = argv[1];
    std::ofstream(dir + "/demo.pgv", std::ios::binary)
        << "[Options Start]\r\n[GameName=" << platform::Cp1251("Спортлото 4 из 20") << "]\r\n"
        << "[DrawingDates=Wed,Sat]\r\n[NumberOfBalls1=4]\r\n[NumberOfBalls2=1]\r\n[EndOfBalls1=20]\r\n"
           "[StartOfBalls2=0]\r\n[Options End]\r\n[Game Data Start]\r\n"
           "3.1.2004;2004;1;3;11;17;20;5\r\n"
           "7.1.2004;2004;2;1;;9;14;2\r\n"
           "29.2.2004;2004;3;2;4;6;8\r\n"
           "31.12.2005;2005;104;10;12;15;19;7\r\n"
           "[Game Data End]\r\n";

    YesUi ui;
    TMainBaseFormats formats;
    formats.SetUserInterface(&ui);
    PageView view(formats);
    TBaseDocument doc(ui, formats, view);
    if (!doc.OpenBase(dir + "/demo.pgv") || doc.BaseReadError())
        Fail("cannot open demo.pgv");

    ui.choice = TChosenFile{dir + "/lotto", 2};
    doc.SaveAsCommand();
    if (doc.BaseType() != btVdr || doc.CurrentBaseFile() != dir + "/lotto.vdr")
        Fail("not saved as lotto.vdr");

    TOptionsPageValues &page = formats.DrawState().Page;
    page.edtDBFFileName = "named";
    page.edtDateFieldName = "none";
    page.edtBallFieldName = "BALL";
    ui.choice = TChosenFile{dir + "/named.vdr", 2};
    doc.SaveAsCommand();
    if (doc.CurrentBaseFile() != dir + "/named.vdr")
        Fail("not saved as named.vdr");

    PrintDraws(dir + "/lotto.vdr", ui);
    std::printf("--\n");
    PrintDraws(dir + "/named.vdr", ui);
    return 0;
}
