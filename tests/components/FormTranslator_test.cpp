/*
 * Checks the form translator. It reads language files in INI form: a [TRANSLATIONS] section of
 * form.component.property=text lines, each passed to a TFormTranslatorUi, and a [Messages] section
 * that MessageText looks up. ProgramFolderFixture creates a temporary folder and points the
 * program file name into it, so the program's folder, its INI and its default language file are
 * under the test's control. FakeUi records notices, dialog calls and applied lines, and can throw
 * for one named component. The tests cover parsing lines, finding messages and following file
 * changes, applying lines, loading a saved or default language, and choosing a new language and
 * recording the choice.
 */
#include "components/FormTranslator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/IniStore.h"
#include "platform/CodePage.h"

namespace fs = std::filesystem;

namespace {

// A temporary folder posing as the program's folder (program "prognovik").
class ProgramFolderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable buffer.
        std::string templ = (fs::temp_directory_path() / "fmtrXXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        // Every name the translator derives from the program path now falls inside this folder.
        SetProgramFileName((dir / "prognovik").string());
    }
    void TearDown() override
    {
        // The program file name is process state and is cleared so later tests do not see this
        // folder.
        SetProgramFileName({});
        std::error_code ec;
        // The error_code overload lets teardown finish even if removal fails.
        fs::remove_all(dir, ec);
    }
    std::string Write(const std::string &name, const std::string &text)
    {
        const fs::path p = dir / name;
        // Binary mode writes the \r\n line ends exactly as given.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    fs::path dir;
};

// Records what the translator asks of the window system.
struct FakeUi : TFormTranslatorUi {
    int notices = 0;
    int dialogs = 0;
    std::string dialogDir, dialogFilter;
    std::string answer; // empty: the dialog is cancelled
    std::vector<TTranslationLine> applied;
    // No real component has this name, so nothing throws unless a test sets it.
    std::string throwOnComponent = "(none)";

    void ShowChooseLanguage() override { ++notices; }
    bool SelectLanguageFile(const std::string &initialDir, const std::string &filter,
                            std::string &fileName) override
    {
        ++dialogs;
        dialogDir = initialDir;
        dialogFilter = filter;
        // A cancelled dialog leaves fileName untouched and reports false.
        if (answer.empty())
            return false;
        fileName = answer;
        return true;
    }
    void ApplyTranslation(const TTranslationLine &line) override
    {
        // Throwing imitates a property setter that fails, so the translator's handling of a failed
        // line can be checked.
        if (line.ComponentName == throwOnComponent)
            throw std::runtime_error("setter failed");
        applied.push_back(line);
    }
};

} // namespace

TEST(FormTranslatorParse, SplitsKeysAtTheFirstEqualSignAndDots)
{
    // Each case gives a line and whether it parses. The key ends at the first "=", so the text
    // keeps later ones. The key splits at dots into form, component and the rest as property, so
    // "Font.Name" stays whole. Names are trimmed, the text is not. A missing "=", fewer than three
    // parts, or an empty form or property is rejected; an empty component is accepted.
    struct Case {
        const char *line;
        bool ok;
        const char *form, *component, *property, *text;
    } cases[] = {
        {"FormMain.btnNetLoad.Caption=Load network", true, "FormMain", "btnNetLoad", "Caption", "Load network"},
        {"FormMain..Caption=Prognovik", true, "FormMain", "", "Caption", "Prognovik"},
        {"FormMain.lbl.Caption=a=b=c", true, "FormMain", "lbl", "Caption", "a=b=c"},
        {"FormMain.lbl.Caption=", true, "FormMain", "lbl", "Caption", ""},
        {" FormMain . lbl . Hint =  keep blanks ", true, "FormMain", "lbl", "Hint", "  keep blanks "},
        {"FormMain.grid.Font.Name=Arial", true, "FormMain", "grid", "Font.Name", "Arial"},
        {"FormMain.btn.Caption", false, "", "", "", ""},
        {"FormMain.Caption=x", false, "", "", "", ""},
        {"FormMain.btn.=x", false, "", "", "", ""},
        {".btn.Caption=x", false, "", "", "", ""},
        {"=x", false, "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TTranslationLine out;
        // ASSERT stops the test at the first case whose success differs, before its fields are
        // compared.
        ASSERT_EQ(ParseTranslationLine(c.line, out), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(out.FormName, c.form);
        EXPECT_EQ(out.ComponentName, c.component);
        EXPECT_EQ(out.PropertyName, c.property);
        EXPECT_EQ(out.Text, c.text);
    }
}

TEST_F(ProgramFolderFixture, ProgramFolderAndIniNameFollowTheProgramPath)
{
    EXPECT_EQ(fs::path(ProgramFolder()), dir);
    // The INI name is the program's folder plus the program's name with ".ini".
    EXPECT_EQ(fs::path(ProgramIniName()), dir / "prognovik.ini");
    SetProgramFileName((dir / "Prognovik.exe").string());
    // A ".exe" extension is replaced and the name's case is kept.
    EXPECT_EQ(fs::path(ProgramIniName()), dir / "Prognovik.ini");
}

TEST_F(ProgramFolderFixture, MessageTextLooksUpTheMessagesSection)
{
    // The file holds code page 1251 bytes, and MessageText returns them unchanged, so expectations
    // are encoded the same way.
    const std::string file = Write("test.lng", platform::Cp1251(
        "[TRANSLATIONS]\r\nFormMain..Caption=Окно\r\n"
        "[Messages]\r\nSaved=Сохранено\r\nYear=Год\r\nFile open error=Ошибка = открытия\r\n"));
    TFormTranslator tr;
    // With no language file, a message is its own key.
    EXPECT_EQ(tr.MessageText("Saved"), "Saved"); // no language file yet
    tr.LanguageFile = file;
    EXPECT_EQ(tr.MessageText("Saved"), platform::Cp1251("Сохранено"));
    EXPECT_EQ(tr.MessageText("Year"), platform::Cp1251("Год"));
    // The value starts after the first "=", so an "=" inside the message is kept.
    EXPECT_EQ(tr.MessageText("File open error"), platform::Cp1251("Ошибка = открытия"));
    EXPECT_EQ(tr.MessageText("Base not open"), "Base not open");
    // An empty key gives an empty text.
    EXPECT_EQ(tr.MessageText(""), "");
    // A TRANSLATIONS key is not a message.
    EXPECT_EQ(tr.MessageText("FormMain..Caption"), "FormMain..Caption");

    tr.LanguageFile = (dir / "missing.lng").string();
    // An unreadable language file makes every message fall back to its key.
    EXPECT_EQ(tr.MessageText("Saved"), "Saved");
}

TEST_F(ProgramFolderFixture, MessageTextFollowsTheFileAsItChanges)
{
    const std::string file = Write("a.lng", "[Messages]\r\nSaved=one\r\n");
    TFormTranslator tr;
    tr.LanguageFile = file;
    EXPECT_EQ(tr.MessageText("Saved"), "one");
    // Rewriting the same file is picked up on the next lookup without setting LanguageFile again.
    Write("a.lng", "[Messages]\r\nSaved=second\r\n"); // other size
    EXPECT_EQ(tr.MessageText("Saved"), "second");
    tr.LanguageFile = Write("b.lng", "[Messages]\r\nSaved=other file\r\n");
    // Changing LanguageFile switches to the new file's messages.
    EXPECT_EQ(tr.MessageText("Saved"), "other file");
}

TEST_F(ProgramFolderFixture, TranslateFormsAppliesEveryLineAndSkipsFailingOnes)
{
    // The file mixes one line that does not parse and one line whose setter will throw among the
    // good lines.
    const std::string file = Write("t.lng",
        "[Messages]\r\nSaved=x\r\n"
        "[TRANSLATIONS]\r\n"
        "FormMain.btnNetLoad.Caption=Load\r\n"
        "not a translation line\r\n"
        "FormMain.btnBad.Caption=boom\r\n"
        "frmOptions..Caption=Options\r\n");
    FakeUi ui;
    ui.throwOnComponent = "btnBad";
    TFormTranslator tr(&ui);
    // Both the line that does not parse and the line that throws are skipped, and the remaining
    // two arrive in file order.
    tr.TranslateForms("FormMain", file);
    ASSERT_EQ(ui.applied.size(), 2u);
    EXPECT_EQ(ui.applied[0].ComponentName, "btnNetLoad");
    EXPECT_EQ(ui.applied[0].Text, "Load");
    // The form argument does not restrict the lines.
    EXPECT_EQ(ui.applied[1].FormName, "frmOptions");
    EXPECT_TRUE(tr.LanguageFile.empty()); // applying a file does not choose it

    // A window created later takes its own lines only.
    ui.applied.clear();
    // TranslateNewForm reads LanguageFile, which is still empty here, so nothing is applied.
    tr.TranslateNewForm("frmOptions"); // no language file yet
    EXPECT_TRUE(ui.applied.empty());
    tr.LanguageFile = file;
    // Of the two good lines, only the one for frmOptions is applied.
    tr.TranslateNewForm("frmOptions");
    ASSERT_EQ(ui.applied.size(), 1u);
    EXPECT_EQ(ui.applied[0].Text, "Options");

    ui.applied.clear();
    // A file without translations, a missing file and a folder all apply nothing and raise no
    // error.
    tr.TranslateForms("FormMain", Write("empty.lng", "[Messages]\r\nSaved=x\r\n"));
    tr.TranslateForms("FormMain", (dir / "none.lng").string());
    fs::create_directory(dir / "folder.lng"); // cannot be read
    tr.TranslateForms("FormMain", (dir / "folder.lng").string());
    EXPECT_TRUE(ui.applied.empty());
}

TEST_F(ProgramFolderFixture, LoadLanguageTakesTheSavedChoiceOrTheDefaultFile)
{
    const std::string russian = Write("russian.lng", "[TRANSLATIONS]\r\nFormMain..Caption=R\r\n");
    const std::string english = Write("english.lng", "[TRANSLATIONS]\r\nFormMain..Caption=E\r\n");
    // Each case writes a [Language] line keyed by form name and names the file LoadLanguage should
    // settle on. russian.lng in the program's folder serves whenever the saved choice is absent,
    // empty, for another form or pointing to a file that is gone.
    const struct {
        const char *saved; // the [Language] line; nullptr: no settings file
        std::string file;
        const char *caption;
    } cases[] = {
        {nullptr, russian, "R"},
        {"FormMain=english.lng", english, "E"}, // by its name: the program's folder
        {"FormMain=@english.lng", english, "E"},  // @: the folder's path
        {"FormMain=@gone.lng", russian, "R"},     // a file no longer there
        {"FormMain=", russian, "R"},
        {"Other=english.lng", russian, "R"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.saved ? c.saved : "no settings");
        // The previous case's settings are removed so a case with nullptr runs with no INI at all.
        fs::remove(dir / "prognovik.ini");
        if (c.saved) {
            std::string line = c.saved;
            if (const auto at = line.find('@'); at != std::string::npos)
                line.replace(at, 1, dir.string() + "/");
            Write("prognovik.ini", "[Language]\r\n" + line + "\r\n");
        }
        FakeUi ui;
        TFormTranslator tr(&ui);
        tr.LoadLanguage("FormMain");
        EXPECT_EQ(fs::path(tr.LanguageFile), fs::path(c.file));
        // A usable file was always found, so no notice and no dialog appear.
        EXPECT_EQ(ui.notices, 0);
        EXPECT_EQ(ui.dialogs, 0);
        ASSERT_EQ(ui.applied.size(), 1u);
        EXPECT_EQ(ui.applied[0].Text, c.caption);
    }
}

TEST_F(ProgramFolderFixture, MissingDefaultFileAsksForALanguage)
{
    FakeUi ui;
    TFormTranslator tr(&ui);
    // With neither a saved choice nor a default file, the user gets a notice and then a file
    // dialog in the program's folder. Cancelling it applies nothing and writes no INI.
    tr.LoadLanguage("FormMain"); // cancelled
    EXPECT_EQ(ui.notices, 1);
    EXPECT_EQ(ui.dialogs, 1);
    EXPECT_EQ(fs::path(ui.dialogDir), dir);
    EXPECT_EQ(ui.dialogFilter, "Language Files |*.lng");
    EXPECT_TRUE(ui.applied.empty());
    EXPECT_FALSE(fs::exists(dir / "prognovik.ini"));
    EXPECT_EQ(tr.MessageText("Saved"), "Saved");

    // This file becomes the dialog's answer for the next load.
    ui.answer = Write("english.lng", "[TRANSLATIONS]\r\nFormMain..Caption=Prognovik\r\n"
                                     "[Messages]\r\nSaved=Saved.\r\nLanguage Files=Languages\r\n");
    // The default file is still missing, so the dialog is shown again and its answer is taken and
    // applied.
    tr.LoadLanguage("FormMain");
    EXPECT_EQ(tr.LanguageFile, ui.answer);
    EXPECT_EQ(ui.applied.size(), 1u);
    EXPECT_EQ(tr.MessageText("Saved"), "Saved.");
    // The next choice shows the filter in the language now in use.
    ui.answer.clear();
    EXPECT_FALSE(tr.ChooseLanguage("FormMain"));
    // The filter's label is looked up in [Messages] of the language now in use, so "Language
    // Files" becomes "Languages".
    EXPECT_EQ(ui.dialogFilter, "Languages |*.lng");
}

TEST_F(ProgramFolderFixture, ChooseLanguageRecordsTheChoiceInTheProgramIni)
{
    // An existing setting in another section checks that recording a choice does not disturb it.
    Write("prognovik.ini", "[General]\r\nFormLeft_Key=10\r\n");
    const std::string english = Write("english.lng", "[TRANSLATIONS]\r\nFormMain..Caption=P\r\n");
    FakeUi ui;
    TFormTranslator tr(&ui);
    tr.LanguageFile = "before.lng";

    // A cancelled choice reports false and keeps both LanguageFile and the forms as they were.
    EXPECT_FALSE(tr.ChooseLanguage("FormMain")); // cancel changes nothing
    EXPECT_EQ(tr.LanguageFile, "before.lng");
    EXPECT_TRUE(ui.applied.empty());

    // A file in the program's folder is recorded by its name, one elsewhere
    // by its path.
    fs::create_directory(dir / "elsewhere");
    const std::string other = Write("elsewhere/other.lng", "[TRANSLATIONS]\r\nFormMain..Caption=O\r\n");
    // A file in the program's folder is recorded by its name alone; the other is recorded by its
    // full path.
    const std::pair<std::string, std::string> choices[] = {{english, "english.lng"}, {other, other}};
    for (const auto &[chosen, recorded] : choices) {
        ui.answer = chosen;
        ui.applied.clear();
        EXPECT_TRUE(tr.ChooseLanguage("FormMain"));
        EXPECT_EQ(tr.LanguageFile, chosen);
        EXPECT_EQ(ui.applied.size(), 1u);
        // A fresh store reads the INI from disk, proving the choice was written rather than kept
        // in memory.
        TIniStore ini((dir / "prognovik.ini").string());
        EXPECT_EQ(ini.ReadString("Language", "FormMain", ""), recorded);
        EXPECT_EQ(ini.ReadInteger("General", "FormLeft_Key", 0), 10); // the rest is kept
    }
}

TEST_F(ProgramFolderFixture, ChosenLanguageAppliesEvenWhenTheIniCannotBeWritten)
{
    // A folder with the INI's name makes writing the choice impossible.
    fs::create_directory(dir / "prognovik.ini"); // a folder where the file should be
    FakeUi ui;
    ui.answer = Write("english.lng", "[TRANSLATIONS]\r\nFormMain..Caption=P\r\n[Messages]\r\nSaved=S\r\n");
    TFormTranslator tr(&ui);
    // The choice still reports success, is applied and serves messages; failing to record it does
    // not undo it.
    EXPECT_TRUE(tr.ChooseLanguage("FormMain"));
    EXPECT_EQ(tr.LanguageFile, ui.answer);
    EXPECT_EQ(ui.applied.size(), 1u);
    EXPECT_EQ(tr.MessageText("Saved"), "S");
}
