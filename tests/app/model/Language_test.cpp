/*
 * Tests the translation layer, which looks up English message texts in the [Messages] section of a
 * CP1251 language file through a process-wide translator set with SetTranslator. Translate and
 * TranslateArgs fall back to the English text when there is no translator, no file or no entry.
 * TranslateFilter translates only the captions of dialog filters. Other tests check that reasons
 * thrown by the data line parsers come out translated, which help file matches a language file,
 * and that the shipped language files cover every message and the same form properties.
 */
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/model/BaseDocument.h"
#include "app/model/NetConfig.h"
#include "app/model/PdbBase.h"
#include "app/model/PgvBase.h"
#include "components/FormTranslator.h"
#include "components/IniStore.h"
#include "platform/CodePage.h"

namespace fs = std::filesystem;

namespace {

// Sets the global translator and clears it on scope exit, so a failed assertion's early return
// cannot leave a translator behind for later tests.
struct TranslatorGuard {
    explicit TranslatorGuard(TFormTranslator *t) { SetTranslator(t); }
    ~TranslatorGuard() { SetTranslator(nullptr); }
};

std::string DataFile(const char *name)
{
    // Shipped files are found under the source tree's data directory, whose path comes from the
    // PROGNOVIK_SOURCE_DIR definition.
    return (fs::path(PROGNOVIK_SOURCE_DIR) / "data" / name).string();
}

} // namespace

TEST(Language, TranslateUsesTheCurrentTranslatorOrKeepsTheEnglishText)
{
    EXPECT_EQ(Translate(msgSaved), "Saved"); // no translator yet
    std::string templ = (fs::temp_directory_path() / "langXXXXXX").string();
    // mkdtemp makes a unique directory. The file is written with CRLF endings and CP1251 bytes,
    // the same form as the shipped files.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    const fs::path lng = fs::path(templ) / "test.lng";
    std::ofstream(lng, std::ios::binary) << platform::Cp1251("[Messages]\r\nSaved=Сохранено\r\n"
                                                             "Draw %1 of %2=Год %2, тираж %1\r\n");

    TFormTranslator translator;
    TranslatorGuard guard(&translator);
    EXPECT_EQ(Translate(msgSaved), "Saved"); // translator without a file
    translator.LanguageFile = lng.string();
    EXPECT_EQ(Translate(msgSaved), platform::Cp1251("Сохранено"));
    // A message the file does not list keeps its English text.
    EXPECT_EQ(Translate(msgBaseNotOpen), "Base not open");
    EXPECT_EQ(Translate(""), "");
    // A message with places: the translation may reorder them; a place
    // without a value and a lone "%" stay as they are.
    const struct {
        const char *text;
        std::string expected;
    } places[] = {
        {"Draw %1 of %2", platform::Cp1251("Год 2004, тираж 7")},
        {"Draw %1 of %3 100%", "Draw 7 of %3 100%"},
    };
    // %1 and %2 are filled from the arguments in order, wherever the translation puts them. In the
    // second case %3 has no argument and "100%" has no digit, so both stay as written.
    for (const auto &p : places)
        EXPECT_EQ(TranslateArgs(p.text, {"7", "2004"}), p.expected) << p.text;
    fs::remove_all(templ);
    // Removing the file brings back the English text, so the file is consulted on each lookup.
    EXPECT_EQ(Translate(msgSaved), "Saved"); // the file is gone
}

// The captions of a dialog filter are translated, its patterns are not; the
// program's own filters read Russian with the shipped Russian file.
TEST(Language, FilterCaptionsAreTranslated)
{
    EXPECT_EQ(TranslateFilter("Language Files |*.lng"), "Language Files |*.lng"); // no translator
    TFormTranslator translator;
    TranslatorGuard guard(&translator);
    translator.LanguageFile = DataFile("russian.lng");
    EXPECT_EQ(platform::ToUtf8(TranslateFilter("Wave files|*.wav")), "Звуковые файлы|*.wav");
    // Filters alternate caption and pattern between '|' separators. Surrounding spaces, an unknown
    // caption and a trailing '|' all come through unchanged.
    EXPECT_EQ(platform::ToUtf8(TranslateFilter(" All Files |*.*|Unknown|*.x|")), " Все файлы |*.*|Unknown|*.x|");
    EXPECT_EQ(TranslateFilter(""), "");
    for (std::string_view filter : {OpenBaseFilter, SaveBaseFilter, NetFileFilter}) {
        std::string text = platform::ToUtf8(TranslateFilter(filter));
        for (const char *kept : {"Prognovik", "Vendaril", "*.pgv", "*.vdr", "*.nnw", "*.*"})
            for (std::size_t at; (at = text.find(kept)) != std::string::npos;)
                text.erase(at, std::string_view(kept).size());
        // isalpha in the default C locale counts only ASCII letters, so Russian text passes and
        // any English word left over fails.
        EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }), 0)
            << filter << " -> " << text;
    }
}

// Why a base's line or game description is refused reads in the language in
// use: with the shipped Russian file no English word is left (the line
// itself, quoted, and the description's key are kept as written).
TEST(Language, ReasonsForRefusedLinesAreTranslated)
{
    TFormTranslator translator;
    TranslatorGuard guard(&translator);
    translator.LanguageFile = DataFile("russian.lng");
    // Runs a parser and returns its exception text in UTF-8, or "accepted" when nothing was
    // thrown.
    const auto reason = [](auto parse) {
        try {
            parse();
        } catch (const std::exception &e) {
            return platform::ToUtf8(e.what());
        }
        return std::string("accepted");
    };
    const std::vector<std::string> reasons = {
        reason([] { ParsePgvDataLine("31.2.2004;2004;1;1;2;3;4;5;6", 6); }),
        reason([] { ParsePgvDataLine("5.1.2004;2004;1;1;2;3;4;5;6;7", 6); }),
        reason([] { ParsePgvDataLine("5.1.2004;2004;1;1;2;x;4;5;6", 6); }),
        reason([] { ParsePgvDataLine("5.1.2004;;1;1;2;3;4;5;6", 6); }),
        reason([] { ParsePgvDataLine("x.1.2004;2004;1;1;2;3;4;5;6", 6); }),
        reason([] { ParsePdbDataLine("[2/29/2003 x x x x 1]", 6, 1); }),
        reason([] { ParsePdbDataLine("[1/5/2004 x x x x 1 two]", 6, 1); }),
        reason([] {
            TGameState game;
            game.NumberOfBalls1 = MaxBallFields + 1;
            // GameRangeError returns a message instead of throwing, so it is thrown here to fit
            // the same lambda.
            if (auto why = GameRangeError(game, TKeyNames{}))
                throw std::runtime_error(*why);
        }),
    };
    EXPECT_EQ(reasons[0], "даты 31.2.2004 не существует");
    EXPECT_EQ(reasons[1], "в строке шаров: 7, а в игре: 6");
    EXPECT_EQ(reasons[3], "не указан год тиража");
    for (std::string text : reasons) {
        const std::string original = text;
        // What the user wrote stays as written: quoted parts and "key=value".
        for (std::size_t open; (open = text.find('"')) != std::string::npos;) {
            const std::size_t close = text.find('"', open + 1);
            text.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
        }
        if (const std::size_t eq = text.find('='); eq != std::string::npos)
            text.erase(0, text.find(':', eq));
        EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }), 0)
            << original;
    }
}

TEST(Language, HelpFileFollowsTheLanguageFileName)
{
    // The Russian help is chosen only when the file name itself, in any case, is "russian.lng"; a
    // directory of that name or a ".bak" suffix does not count.
    struct Case {
        const char *languageFile, *help;
    } cases[] = {
        {"/opt/prognovik/russian.lng", "helprus.doc"},
        {"/opt/prognovik/Russian.LNG", "helprus.doc"},
        {"russian.lng", "helprus.doc"},
        {"/opt/prognovik/english.lng", "helpeng.doc"},
        {"/opt/russian.lng/other.lng", "helpeng.doc"},
        {"/opt/prognovik/russian.lng.bak", "helpeng.doc"},
        {"", "helpeng.doc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HelpFileFor(c.languageFile), c.help) << c.languageFile;
}

// The language files shipped with the program: the Russian one translates
// every message, both parse completely and address the same properties, so
// switching back and forth leaves no control in the other language.
TEST(Language, ShippedLanguageFilesAreComplete)
{
    TIniStore russian, english;
    russian.LoadFile(DataFile("russian.lng"));
    english.LoadFile(DataFile("english.lng"));

    // Every message constant and translated literal needs a non-empty Russian text that differs
    // from its key. The English file must either lack the entry or map it to itself, since the key
    // is also the default.
    std::vector<std::string_view> messages(MessageConstants.begin(), MessageConstants.end());
    messages.insert(messages.end(), TranslatedLiterals.begin(), TranslatedLiterals.end());
    for (std::string_view m : messages) {
        const std::string text = russian.ReadString("Messages", m, "");
        EXPECT_FALSE(text.empty()) << m;
        EXPECT_NE(text, m) << m;
        EXPECT_EQ(english.ReadString("Messages", m, std::string(m)), m) << m;
    }

    // Reads the TRANSLATIONS section, checks that each line parses, addresses only Caption or Hint
    // and has a unique key before its '=', and returns the key set so the two files can be
    // compared.
    auto keys = [](const TIniStore &store, const char *name) {
        std::vector<std::string> lines;
        store.ReadSectionValues("TRANSLATIONS", lines);
        EXPECT_GT(lines.size(), 100u) << name;
        std::set<std::string> result;
        for (const std::string &line : lines) {
            TTranslationLine parsed;
            EXPECT_TRUE(ParseTranslationLine(line, parsed)) << name << ": " << line;
            EXPECT_TRUE(parsed.PropertyName == "Caption" || parsed.PropertyName == "Hint")
                << name << ": " << line;
            EXPECT_TRUE(result.insert(line.substr(0, line.find('='))).second)
                << name << ": duplicate " << line;
        }
        return result;
    };
    EXPECT_EQ(keys(russian, "russian.lng"), keys(english, "english.lng"));
}
