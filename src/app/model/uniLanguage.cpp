#include "app/model/uniLanguage.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "components/FormTranslator.h"

std::string sHelpFile;

namespace {
TFormTranslator *g_translator = nullptr;
} // namespace

void SetTranslator(TFormTranslator *translator)
{
    g_translator = translator;
}

TFormTranslator *Translator()
{
    return g_translator;
}

std::string Translate(std::string_view text)
{
    if (!g_translator)
        return std::string(text);
    try {
        return g_translator->MessageText(text);
    } catch (...) {
        return std::string(text);
    }
}

std::string HelpFileFor(const std::string &languageFile)
{
    std::string name = std::filesystem::path(languageFile).filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == TFormTranslator::DefaultLanguageFile ? HelpFileRussian : HelpFileEnglish;
}
