#pragma once
// The one narrow channel through which the application's headless logic talks
// to the user: status-bar texts, questions, messages and the file dialogs.
// The main window answers it with real widgets; tests answer it with a script.
//
// Texts are CP1251 bytes, like every text inside the program; file names are
// the system's own paths (UTF-8 bytes), handed through unchanged.
#include <optional>
#include <string>

enum class TAnswer { Yes, No, Cancel };

// Buttons of a confirmation question.
enum class TQuestionButtons { YesNo, YesNoCancel };

// What an open or save dialog shows when it starts.
struct TFileDialogRequest {
    std::string Name;       // the dialog's name (OpenDialogMain, SaveDialogMain, ...)
    std::string Filter;     // "Caption|*.ext|Caption|*.ext|..." pairs
    std::string DefaultExt; // without the dot; empty for none
    std::string InitialDir;
    std::string FileName;   // proposed name, may be empty
    std::string Title;      // the dialog's caption (CP1251); empty for the default
};

// The file picked in a save dialog and the (1-based) filter it was picked with.
struct TChosenFile {
    std::string FileName;
    int FilterIndex = 1;
};

class TUserInterface {
public:
    virtual ~TUserInterface() = default;

    // Number of status-bar panels; ShowStatus callers keep the index inside it.
    static constexpr int StatusPanels = 3;

    virtual void ShowStatus(const std::string &text, int panel) = 0;
    virtual void ClearStatus() = 0;
    // A confirmation question; Cancel is only answered with YesNoCancel.
    virtual TAnswer Ask(const std::string &text, TQuestionButtons buttons) = 0;
    // A message box with an OK button.
    virtual void ShowMessage(const std::string &text) = 0;
    // A warning box with the buttons OK and Cancel: true for OK. Callers
    // that go on after OK (a long check) stop on Cancel.
    virtual bool Warn(const std::string &text)
    {
        ShowMessage(text);
        return true;
    }
    // Open dialog: the chosen file, or nothing when cancelled.
    virtual std::optional<std::string> ChooseOpenFile(const TFileDialogRequest &request) = 0;
    // Save dialog: asks before overwriting; nothing when cancelled.
    virtual std::optional<TChosenFile> ChooseSaveFile(const TFileDialogRequest &request) = 0;
    // Shows a file as raw text in a new text-editor window.
    virtual void ShowRawView(const std::string &fileName) = 0;
};
