#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "components/FormTranslator.h"
#include "components/IniStore.h"
#include "platform/CodePage.h"

namespace fs = std::filesystem;

namespace {

struct TranslatorGuard {
    explicit TranslatorGuard(TFormTranslator *t) { SetTranslator(t); }
    ~TranslatorGuard() { SetTranslator(nullptr); }
};

std::string DataFile(const char *name)
{
    return (fs::path(PROGNOVIK_SOURCE_DIR) / "data" / name).string();
}

} // namespace

TEST(Language, TranslateUsesTheCurrentTranslatorOrKeepsTheEnglishText)
{
    EXPECT_EQ(Translate(msgSaved), "Saved"); // no translator yet
    std::string templ = (fs::temp_directory_path() / "langXXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    const fs::path lng = fs::path(templ) / "test.lng";
    std::ofstream(lng, std::ios::binary) << platform::Cp1251("[Messages]\r\nSaved=Сохранено\r\n");

    TFormTranslator translator;
    TranslatorGuard guard(&translator);
    EXPECT_EQ(Translate(msgSaved), "Saved"); // translator without a file
    translator.LanguageFile = lng.string();
    EXPECT_EQ(Translate(msgSaved), platform::Cp1251("Сохранено"));
    EXPECT_EQ(Translate(msgBaseNotOpen), "Base not open");
    EXPECT_EQ(Translate(""), "");
    fs::remove_all(templ);
    EXPECT_EQ(Translate(msgSaved), "Saved"); // the file is gone
}

TEST(Language, HelpFileFollowsTheLanguageFileName)
{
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

    std::vector<std::string_view> messages(MessageConstants.begin(), MessageConstants.end());
    messages.insert(messages.end(), TranslatedLiterals.begin(), TranslatedLiterals.end());
    for (std::string_view m : messages) {
        const std::string text = russian.ReadString("Messages", m, "");
        EXPECT_FALSE(text.empty()) << m;
        EXPECT_NE(text, m) << m;
        EXPECT_EQ(english.ReadString("Messages", m, std::string(m)), m) << m;
    }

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
