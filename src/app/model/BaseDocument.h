#pragma once
// The open draw base as a document: which file it came from, its format, the
// modified flag, and the open / save / save-as / close commands of the base
// menu. The readers and writers of the formats sit behind TBaseFormats; the
// window reacts to the commands through TBaseView; everything the user sees
// or answers goes through TUserInterface.
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/model/TextLines.h"
#include "app/model/UserInterface.h"

// A read that failed on the way with a status text of its own (shown in
// status panel 1 in place of "File open error"), the reason as its message.
class EBaseReadError : public std::runtime_error {
public:
    EBaseReadError(std::string statusText, const std::string &reason)
        : std::runtime_error(reason), statusText_(std::move(statusText))
    {
    }
    const std::string &StatusText() const { return statusText_; }

private:
    std::string statusText_;
};

// Base types, the value of BaseType: it decides the writer.
enum : int { btPgv = 0, btPdb = 1, btVdr = 2 };

// The readers and writers of the three formats and the tables they fill.
class TBaseFormats {
public:
    virtual ~TBaseFormats() = default;
    // Reads a base of the given type from the lines of its file. Errors are
    // raised; the records appended before the error stay in the table.
    virtual void ReadBase(int baseType, const std::string &fileName, const TTextLines &rawLines) = 0;
    // Writes the open base in the format of the type. True when written; a
    // writer that cannot write raises, one that refuses returns False.
    virtual bool WriteBase(int baseType, const std::string &fileName) = 0;
    // Whether the draw table is open.
    virtual bool TableOpen() const = 0;
    virtual void OpenTable() = 0;
    // Closes the draw table and the DBF data set.
    virtual void CloseTables() = 0;
    // Posts a draw being edited or inserted into the table, as locking the
    // grid does (the table's after-post event marks the base modified).
    // Raises when the draw cannot be posted.
    virtual void PostPendingEdit() {}
};

// What the window does around the commands (menu states, grid, caption).
class TBaseView {
public:
    virtual ~TBaseView() = default;
    // Start of the open command: the date-input choices become available again.
    virtual void BeforeOpen() {}
    // After a read, with BaseLoading set: teach controls reset, grid columns,
    // input layout, caption, cumulative results emptied.
    virtual void BaseShown() {}
    // After a close: options page reset, menu states, bare caption, grid.
    virtual void BaseClosed() {}
    // After a write: the writer may have brought the options page up to
    // date (a .pdb base saved as .pgv shows its game there from now on).
    virtual void BaseSaved() {}
    // The recent-file item of the base menu names this file now.
    virtual void RecentFileChanged(const std::string & /*fileName*/) {}
};

class TBaseDocument {
public:
    TBaseDocument(TUserInterface &ui, TBaseFormats &formats, TBaseView &view);

    // Folder of the program; bases are looked for in its "Database" folder
    // unless DataBasePath (the settings cell sDataBasePath) names another.
    void SetProgramFolder(const std::string &folder) { programFolder_ = folder; }
    void SetDataBasePath(const std::string &path) { dataBasePath_ = path; }
    const std::string &DataBasePath() const { return dataBasePath_; }
    // Folder the open and save dialogs start in.
    std::string DialogFolder() const;

    const std::string &CurrentBaseFile() const { return currentBaseFile_; }
    int BaseType() const { return baseType_; }
    void SetBaseType(int type) { baseType_ = type; }
    bool BaseModified() const { return baseModified_; }
    bool BaseLoading() const { return baseLoading_; }
    bool BaseReadError() const { return baseReadError_; }
    // The file named by the recent-file item (kept in the settings as
    // "LastOpened_File").
    const std::string &LastOpenedFile() const { return lastOpenedFile_; }

    // Status bar: a panel outside the bar writes panel 1.
    void ShowStatus(const std::string &text, int panel);
    void ClearStatus();
    // True when the draw table is open; otherwise says "Base not open".
    bool CheckOpened();
    void SetModified(bool value);

    // The open command; recentFile is the hint of the recent-file item (empty
    // for the menu's own item): an existing file there is opened without the
    // dialog. A file that cannot be loaded is reported in a message box.
    void OpenCommand(const std::string &recentFile = {});
    // Closes the open base (with its save question) and reads the file. False
    // when the open base stayed open because its changes could not be saved.
    // A file that cannot be loaded raises std::runtime_error.
    bool OpenBase(const std::string &fileName);
    void AddRecentFile(const std::string &fileName);

    bool CanSave();
    // Writes the base by its type. False unless the writer succeeds, and
    // then panel 1 says "Data not saved!"; a save that succeeds after one
    // that failed clears what that one reported.
    bool SaveBase(const std::string &fileName) { return SaveBaseAs(fileName, baseType_); }
    void SaveCommand();
    void SaveAsCommand();
    // Closes the base: a draw being edited or inserted is posted first, then
    // "Save Changes?" is asked when the base is modified. False when it stays
    // open: the draw could not be posted, the save failed, or the question
    // was cancelled (only offered with allowCancel, as when the main window
    // closes).
    bool CloseBase(bool allowCancel = false);
    // Shows the file of the open base in a text-editor window.
    void RawViewCommand();

private:
    bool SaveBaseAs(const std::string &fileName, int type);

    TUserInterface &ui_;
    TBaseFormats &formats_;
    TBaseView &view_;
    std::string programFolder_;
    std::string dataBasePath_;
    std::string currentBaseFile_;
    std::string lastOpenedFile_;
    int baseType_ = btPgv;
    bool baseModified_ = false;
    bool baseLoading_ = false;
    bool baseReadError_ = false;
    bool saveFailed_ = false;
};

// Dialog filters of the base menu.
extern const char *const OpenBaseFilter;
extern const char *const SaveBaseFilter;

// Extension of a file name: the text from the last "." of its last path
// component, dot included; empty when there is none.
std::string FileExtension(const std::string &fileName);
// Splits text into lines; CR LF, CR and LF all end a line.
std::vector<std::string> SplitTextLines(const std::string &text);
// Why something failed on a file, the file named once: "\"<file>\": <reason>",
// or the reason alone when it names the file already (CP1251).
std::string WithFileName(const std::string &fileName, const std::string &reason);
// Reads a whole file; raises std::runtime_error when it cannot be read.
std::string LoadTextFile(const std::string &fileName);
// Writes text to a temporary file in the target's folder and renames it over
// the target, so a failed write leaves the old file whole. Raises on failure.
void SaveTextFile(const std::string &fileName, const std::string &text);
