/*
 * Checks the language commands against a throwaway program folder holding two Cp1251 language
 * files, plus a bare QWidget named FormMain with one button, registered through TFormList the way
 * the main window is. InitLanguage must run first: it translates the registered window, loads the
 * message table and sets sHelpFile, and ChangeLanguage, OpenHelp and ShowAboutBox all work from
 * that state. Dialogs and the URL opener are swapped for scripted ones so no window blocks and no
 * document really opens. TearDown resets every global the tests touch, so nothing carries over
 * into the next test.
 */
#include "app/ui/uniLanguageUi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/model/UserInterface.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "app/ui/uniAbout.h"
#include "components/FormTranslator.h"
#include "components/IniStore.h"
#include "components/ui/FormList.h"
#include "components/ui/FormTranslatorQt.h"
#include "platform/CodePage.h"

namespace fs = std::filesystem;

namespace {

// Records each status and message instead of showing it; Ask always answers No and both file
// choosers return nothing.
struct StatusOnlyUi : TUserInterface {
    struct Status {
        std::string text;
        int panel;
    };
    std::vector<Status> statuses;
    std::vector<std::string> messages;
    void ShowStatus(const std::string &text, int panel) override { statuses.push_back({text, panel}); }
    void ClearStatus() override {}
    TAnswer Ask(const std::string &, TQuestionButtons) override { return TAnswer::No; }
    void ShowMessage(const std::string &text) override { messages.push_back(text); }
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest &) override { return {}; }
    std::optional<TChosenFile> ChooseSaveFile(const TFileDialogRequest &) override { return {}; }
    void ShowRawView(const std::string &) override {}
};

// SelectLanguageFile hands back the scripted answer; an empty answer returns false, which the
// language change treats as cancelled. Notices counts how often the choose-language notice would
// have appeared.
class ScriptedDialogs : public TTranslatorDialogs {
public:
    void ShowChooseLanguage(QWidget *) override { ++notices; }
    bool SelectLanguageFile(QWidget *, const QString &, const QString &, QString &file) override
    {
        file = answer;
        return !answer.isEmpty();
    }
    int notices = 0;
    QString answer;
};

// A program folder with the two language files and a main window with one
// button, registered like the real one.
class LanguageCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must sit in a writable
        // buffer; it returns nullptr on failure.
        std::string templ = (fs::temp_directory_path() / "languiXXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        // The program's file name points into the temp folder, so the language files,
        // prognovik.ini and the help documents are all looked up there.
        SetProgramFileName((dir / "prognovik").string());
        TQtFormTranslator::SetDialogs(&dialogs);
        // Keys take the form Form.Control.Property, and an empty control name stands for the form
        // itself. english.lng has no Messages section, so under English a message comes back as
        // its own key (see Help open error below).
        Write("russian.lng", "[TRANSLATIONS]\r\nFormMain..Caption=Прогновик\r\n"
                             "FormMain.btnNetLoad.Caption=Загрузить сеть\r\n"
                             "AboutBox..Caption=О программе Прогновик\r\n"
                             "[Messages]\r\nHelp open error=Ошибка открытия справки\r\n"
                             "The file does not exist=Файл не найден\r\n"
                             "No program to show it was found=Не найдена программа для его просмотра\r\n");
        Write("english.lng", "[TRANSLATIONS]\r\nFormMain.btnNetLoad.Caption=Load network\r\n"
                             "AboutBox..Caption=About\r\n");
        form = std::make_unique<QWidget>();
        form->setObjectName("FormMain");
        button = new QPushButton("button", form.get());
        button->setObjectName("btnNetLoad");
        // Translation finds the window through this registration by its object name, FormMain.
        TFormList::Register(form.get());
    }
    void TearDown() override
    {
        // The form goes first, and the translator dies with it before the dialogs it uses are
        // unset.
        form.reset();
        SetUrlOpener({});
        TQtFormTranslator::SetDialogs(nullptr);
        SetProgramFileName({});
        sHelpFile.clear();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Write(const std::string &name, const std::string &utf8)
    {
        // Binary mode keeps the CRLF line ends exactly as written; the text is stored in Cp1251,
        // as the program's own files are.
        std::ofstream(dir / name, std::ios::binary) << platform::Cp1251(utf8);
    }
    fs::path dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<QWidget> form;
    QPushButton *button = nullptr;
};

} // namespace

TEST_F(LanguageCommands, InitAndChangeLanguageTranslateAndChooseTheHelpDocument)
{
    InitLanguage(form.get());
    // russian.lng is present, so the start picks it up without showing the choose-language notice.
    EXPECT_EQ(dialogs.notices, 0);
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Прогновик"));
    EXPECT_EQ(button->text(), QString::fromUtf8("Загрузить сеть"));
    EXPECT_EQ(Translate(msgHelpOpenError), platform::Cp1251("Ошибка открытия справки"));
    EXPECT_EQ(TranslateQ("Help open error"), QString::fromUtf8("Ошибка открытия справки"));
    EXPECT_EQ(sHelpFile, "helprus.doc");

    // dialogs.answer is still empty, so SelectLanguageFile returns false.
    ChangeLanguage(form.get()); // cancelled: nothing changes
    EXPECT_EQ(sHelpFile, "helprus.doc");
    EXPECT_EQ(button->text(), QString::fromUtf8("Загрузить сеть"));

    dialogs.answer = QString::fromStdString((dir / "english.lng").string());
    ChangeLanguage(form.get());
    EXPECT_EQ(button->text(), "Load network");
    EXPECT_EQ(sHelpFile, "helpeng.doc");
    EXPECT_EQ(Translate(msgHelpOpenError), "Help open error");
    TIniStore ini((dir / "prognovik.ini").string());
    // The file sits in the program's folder, so only its name is stored and the choice still holds
    // if the folder moves.
    EXPECT_EQ(ini.ReadString("Language", "FormMain", ""), "english.lng"); // in the program's folder

    // The translator dies with its window; Translate keeps working.
    form.reset();
    EXPECT_EQ(Translator(), nullptr);
    EXPECT_EQ(Translate(msgSaved), "Saved");
}

TEST_F(LanguageCommands, HelpOpensTheDocumentFromTheProgramFolderOrSaysItFailed)
{
    InitLanguage(form.get());
    std::vector<QUrl> opened;
    bool openResult = true;
    SetUrlOpener([&](const QUrl &url) {
        opened.push_back(url);
        return openResult;
    });
    const std::string failed = platform::Cp1251("Ошибка открытия справки");

    // A failure message reads as: the translated failure, a space, the quoted help path, a colon
    // and a space, then the reason.
    const std::string named = failed + " \"" + (dir / "helprus.doc").string() + "\": ";

    StatusOnlyUi ui;
    // A missing file is reported before the opener is ever called: one status on panel 1 plus one
    // message.
    EXPECT_FALSE(OpenHelp(ui)); // helprus.doc is missing
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(ui.statuses.size(), 1u);
    EXPECT_EQ(ui.statuses[0].text, failed);
    EXPECT_EQ(ui.statuses[0].panel, 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{named + platform::Cp1251("Файл не найден")});

    Write("helprus.doc", "{\\rtf1 help}");
    // A successful open adds no status or message; the counts stay at one each.
    EXPECT_TRUE(OpenHelp(ui));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString((dir / "helprus.doc").string())));
    EXPECT_EQ(ui.statuses.size(), 1u);
    EXPECT_EQ(ui.messages.size(), 1u);

    openResult = false; // no program to show it
    EXPECT_FALSE(OpenHelp(ui));
    ASSERT_EQ(ui.statuses.size(), 2u);
    EXPECT_EQ(ui.statuses[1].text, failed);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1], named + platform::Cp1251("Не найдена программа для его просмотра"));
}

TEST_F(LanguageCommands, AboutBoxTakesItsOwnLinesOfTheCurrentLanguage)
{
    InitLanguage(form.get());
    // A title set at run time must survive the about box loading its own translations.
    form->setWindowTitle("Prognovik - changed at run time");
    {
        TAboutBox box(form.get());
        EXPECT_EQ(box.windowTitle(), QString::fromUtf8("О программе Прогновик"));
        EXPECT_EQ(box.objectName(), "AboutBox");
        // No web page yet: no link to one.
        EXPECT_TRUE(box.lnkWebSite->isHidden());
    }
    EXPECT_EQ(form->windowTitle(), "Prognovik - changed at run time");

    StatusOnlyUi ui;
    QString shownTitle;
    // ShowAboutBox blocks in the dialog's modal loop, so the close is queued to run once that loop
    // turns.
    QTimer::singleShot(0, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shownTitle = modal->windowTitle();
            modal->close();
        }
    });
    ShowAboutBox(form.get(), ui);
    EXPECT_EQ(shownTitle, QString::fromUtf8("О программе Прогновик"));
    EXPECT_TRUE(ui.messages.empty());
    // No TAboutBox is left behind as a child of the form once ShowAboutBox returns.
    EXPECT_EQ(form->findChildren<TAboutBox *>().size(), 0); // freed after showing
}
