#pragma once
// What the main-window tests share: a program in a temporary folder with no
// language file, and a main window whose questions, messages and file
// dialogs are answered by a script.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/uniMain.h"
#include "app/model/MainBaseFormats.h"
#include "components/FormTranslator.h"
#include "components/ui/FormTranslatorQt.h"
#include "platform/CodePage.h"

// The program without a language file: no dialogs, English texts.
struct NoLanguageDialogs : TTranslatorDialogs {
    void ShowChooseLanguage(QWidget *) override {}
    bool SelectLanguageFile(QWidget *, const QString &, const QString &, QString &) override { return false; }
};

// A main window that answers the questions given beforehand in turn (then
// `otherAnswer`), picks the files given beforehand and keeps the questions and
// messages it is shown, as UTF-8. Warnings still come up as message boxes.
class ScriptedMain : public TFormMain {
public:
    using TFormMain::TFormMain;
    std::deque<TAnswer> answers;
    TAnswer otherAnswer = TAnswer::No;
    std::vector<std::string> questions, messages;
    std::optional<std::string> openChoice;
    std::optional<TChosenFile> saveChoice;
    TFileDialogRequest lastSaveRequest;

    TAnswer Ask(const std::string &text, TQuestionButtons) override
    {
        questions.push_back(platform::ToUtf8(text));
        if (answers.empty())
            return otherAnswer;
        const TAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowMessage(const std::string &text) override { messages.push_back(platform::ToUtf8(text)); }
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest &) override { return openChoice; }
    std::optional<TChosenFile> ChooseSaveFile(const TFileDialogRequest &request) override
    {
        lastSaveRequest = request;
        return saveChoice;
    }
};

// The program lives in a temporary folder (beside its Database folder unless
// told otherwise) and has no language file; undone when the test ends.
// The test deletes its main window before that.
class ProgramFolderTest : public ::testing::Test {
protected:
    explicit ProgramFolderTest(bool databaseFolder = true)
    {
        SetProgramFileName(dir.filePath(QStringLiteral("prognovik")).toStdString());
        TQtFormTranslator::SetDialogs(&dialogs);
        if (databaseFolder)
            QDir(dir.path()).mkdir(QStringLiteral("Database"));
    }
    ~ProgramFolderTest() override
    {
        TQtFormTranslator::SetDialogs(nullptr);
        SetProgramFileName("");
    }
    // Writes a file into the program folder; its path.
    QString WriteBase(const char *name, const QByteArray &text)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // The program's two language files beside it (the Russian one is then
    // loaded at start-up); false when they could not be copied.
    bool CopyLanguageFiles()
    {
        bool ok = true;
        for (const char *name : {"russian.lng", "english.lng"})
            ok = QFile::copy(QStringLiteral(PROGNOVIK_SOURCE_DIR "/data/") + QLatin1String(name),
                             dir.filePath(QLatin1String(name))) && ok;
        return ok;
    }
    // The sample base of the program in its Database folder; its path.
    QString CopySampleBase()
    {
        const QString path = dir.filePath(QStringLiteral("Database/sportloto649.pgv"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(PROGNOVIK_SOURCE_DIR "/data/Database/sportloto649.pgv"), path));
        return path;
    }

    QTemporaryDir dir;
    NoLanguageDialogs dialogs;
    TMainBaseFormats formats;
};

// The same program with no Database folder beside it.
class BareProgramFolderTest : public ProgramFolderTest {
protected:
    BareProgramFolderTest() : ProgramFolderTest(false) {}
};
