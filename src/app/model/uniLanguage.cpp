/*
 * Keeps the translator pointer the model asks for texts. On top of Translate() it builds two
 * helpers: one fills numbered places after translating the whole message, and one translates only
 * the captions of a dialog filter. HelpFileFor picks the help document by comparing a lowercased
 * file name with the translator's default language file.
 */
#include "app/model/uniLanguage.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "components/FormTranslator.h"

std::string sHelpFile;

namespace {
// Not owned. SetTranslator replaces it, and Translate reads it afresh on every call.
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

std::string TranslateArgs(std::string_view text, std::initializer_list<std::string_view> values)
{
    const std::string phrase = Translate(text);
    std::string result;
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        // The digit after '%' picks a value, so "%2 of %1" with {"a","b"} gives "b of a". A digit
        // beyond the values, a non-digit ('0' - '1' wraps to a huge size_t) or a '%' at the very
        // end leaves place >= size, so that '%' is copied as it is.
        const std::size_t place = i + 1 < phrase.size() ? static_cast<std::size_t>(phrase[i + 1] - '1') : values.size();
        if (phrase[i] == '%' && place < values.size()) {
            result += values.begin()[place];
            ++i;
        } else {
            result += phrase[i];
        }
    }
    return result;
}

std::string TranslateFilter(std::string_view filter)
{
    std::string result;
    bool caption = true;
    for (std::size_t start = 0;;) {
        const std::size_t bar = filter.find('|', start);
        // npos as the length takes everything after the last bar.
        const std::string_view part = filter.substr(start, bar == std::string_view::npos ? bar : bar - start);
        if (caption) {
            const std::size_t first = part.find_first_not_of(' ');
            const std::size_t last = part.find_last_not_of(' ');
            if (first == std::string_view::npos)
                result += part;
            else
                result += std::string(part.substr(0, first)) + Translate(part.substr(first, last - first + 1)) +
                          std::string(part.substr(last + 1));
        } else {
            result += part;
        }
        if (bar == std::string_view::npos)
            break;
        result += '|';
        // Parts alternate caption, pattern, caption, and so on. Only captions are translated, and
        // a caption made only of blanks is copied untranslated.
        caption = !caption;
        start = bar + 1;
    }
    return result;
}

std::string HelpFileFor(const std::string &languageFile)
{
    std::string name = std::filesystem::path(languageFile).filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == TFormTranslator::DefaultLanguageFile ? HelpFileRussian : HelpFileEnglish;
}
