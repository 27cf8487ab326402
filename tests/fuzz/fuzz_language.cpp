// Language files: a file of any bytes is read as a language file. Every
// translation line handed to the windows has a form and a property name
// without blanks; every message look-up answers, with the file's text or the
// English text itself.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "components/FormTranslator.h"
#include "components/IniStore.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

bool CleanName(const std::string &name)
{
    return name.empty() || (!Blank(name.front()) && !Blank(name.back()));
}

class CheckingUi : public TFormTranslatorUi {
public:
    void ShowChooseLanguage() override {}
    bool SelectLanguageFile(const std::string &, const std::string &, std::string &) override { return false; }
    void ApplyTranslation(const TTranslationLine &line) override
    {
        fuzz::Check(!line.FormName.empty() && !line.PropertyName.empty(), "a translation line without its names");
        fuzz::Check(CleanName(line.FormName) && CleanName(line.ComponentName) && CleanName(line.PropertyName),
                    "a name of a translation line keeps its blanks");
        ++Applied;
    }
    int Applied = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string path = fuzz::ScratchFile("language.lng");
    fuzz::WriteFile(path, text);

    CheckingUi ui;
    TFormTranslator translator(&ui);
    translator.LanguageFile = path;
    translator.TranslateNewForm("FormMain");
    translator.TranslateForms("FormMain", path);
    const std::vector<TTranslationLine> lines = ReadTranslations(path);
    fuzz::Check(ui.Applied >= static_cast<int>(lines.size()), "a translation line was not applied");

    // Messages: the program's own and every key of the file's Messages section.
    std::vector<std::string> idents = {"Base not open", "Saved", "File open error", "Year", "Draw"};
    TIniStore store;
    store.LoadFile(path);
    store.ReadSection("Messages", idents);
    for (const std::string &ident : idents) {
        const std::string answer = translator.MessageText(ident);
        if (ident.empty())
            fuzz::Check(answer.empty(), "an empty message has a text");
        else
            fuzz::Check(answer == store.ReadString("Messages", ident, ident), "a message reads other than its line");
    }
    return 0;
}
