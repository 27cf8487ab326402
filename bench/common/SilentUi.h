#pragma once
// A user who is never there: no status, every question answered No, every
// dialog cancelled. Benchmarks of the application logic run against it.
#include <optional>
#include <string>

#include "app/model/UserInterface.h"

class SilentUi : public TUserInterface {
public:
    void ShowStatus(const std::string &, int) override {}
    void ClearStatus() override {}
    TAnswer Ask(const std::string &, TQuestionButtons) override { return TAnswer::No; }
    void ShowMessage(const std::string &) override {}
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest &) override { return {}; }
    std::optional<TChosenFile> ChooseSaveFile(const TFileDialogRequest &) override { return {}; }
    void ShowRawView(const std::string &) override {}
};
