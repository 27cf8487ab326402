#pragma once
// Users the model tests put in front of the application logic.
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/model/UserInterface.h"
#include "platform/CodePage.h"

// A user who answers No, cancels every dialog and keeps the messages and the
// status texts shown to it, as UTF-8.
class QuietUi : public TUserInterface {
public:
    std::vector<std::string> messages, status;

    void ShowStatus(const std::string &text, int) override { status.push_back(platform::ToUtf8(text)); }
    void ClearStatus() override {}
    TAnswer Ask(const std::string &, TQuestionButtons) override { return TAnswer::No; }
    void ShowMessage(const std::string &text) override { messages.push_back(platform::ToUtf8(text)); }
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest &) override { return std::nullopt; }
    std::optional<TChosenFile> ChooseSaveFile(const TFileDialogRequest &) override { return std::nullopt; }
    void ShowRawView(const std::string &) override {}
};

// A user who answers the questions given beforehand in turn (an unexpected
// question throws), picks the files given beforehand and keeps everything
// shown to it as it came (CP1251), the status bar panel by panel.
class ScriptedUi : public TUserInterface {
public:
    std::string status[StatusPanels];
    std::vector<std::string> questions, messages, rawViews;
    std::deque<TAnswer> answers;
    std::optional<std::string> openChoice;
    std::optional<TChosenFile> saveChoice;
    int openDialogs = 0;
    TFileDialogRequest lastRequest;

    void ShowStatus(const std::string &text, int panel) override { status[panel] = text; }
    void ClearStatus() override
    {
        for (auto &s : status)
            s.clear();
    }
    TAnswer Ask(const std::string &text, TQuestionButtons) override
    {
        questions.push_back(text);
        if (answers.empty())
            throw std::logic_error("unexpected question: " + text);
        const TAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowMessage(const std::string &text) override { messages.push_back(text); }
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest &r) override
    {
        ++openDialogs;
        lastRequest = r;
        return openChoice;
    }
    std::optional<TChosenFile> ChooseSaveFile(const TFileDialogRequest &r) override
    {
        lastRequest = r;
        return saveChoice;
    }
    void ShowRawView(const std::string &fileName) override { rawViews.push_back(fileName); }
};
