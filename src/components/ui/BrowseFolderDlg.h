#pragma once
// The folder chooser of the folder edits: a modal dialog that shows the
// folders of the file system and returns the one the user picked.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include <QFileDialog>
class QWidget;

enum TBrowseKind { bfFolders = 0, bfComputers = 1 };
enum TDialogPosition { dpDefault = 0, dpScreenCenter = 1 };

class TBrowseFolderDlg : public QObject {
    Q_OBJECT
public:
    explicit TBrowseFolderDlg(QObject *owner = nullptr);
    ~TBrowseFolderDlg() override;

    // Shows the dialog; true when the user chose a folder with OK, which is
    // then in FolderName. Cancelling leaves FolderName as it was. Computers
    // cannot be browsed here: with bfComputers nothing is shown (false).
    bool Execute();

    int HelpContext = 0;
    // The tree starts at the top of the file system (the user's folders are
    // offered beside it) rather than inside the folder given.
    bool DesktopRoot = true;
    TBrowseKind BrowseKind = bfFolders;
    TDialogPosition Position = dpScreenCenter;
    // Shown as the dialog's title.
    QString DialogText;
    // In: the folder to preselect (when it exists); out: the chosen folder.
    QString FolderName;

    // The folder selected in the dialog now (empty when the selection is no
    // existing folder); the name of the last choice afterwards.
    QString SelectedName() const { return selectedName_; }
    QString DisplayName() const { return displayName_; }
    // The dialog while Execute runs.
    QFileDialog *Dialog() const { return dialog_; }

    // Fired when the dialog is up and after each change of the selection.
    std::function<void()> OnInitialized;
    std::function<void()> OnSelChanged;

    // Answers Execute without a window (tests): the hook sees the dialog's
    // settings, may set FolderName and returns Execute's result. Empty
    // restores the real dialog.
    using TExecuteHook = std::function<bool(TBrowseFolderDlg &)>;
    static void SetExecuteHook(TExecuteHook hook);
    // The program's help for a help context (the Help button); none by default.
    static void SetHelpHandler(std::function<void(int helpContext)> handler);

private:
    void SelectionChanged(const QString &path);

    QString selectedName_;
    QString displayName_;
    QPointer<QFileDialog> dialog_;
};

// Asks for a folder: true with the chosen folder in `folder`, false when the
// user cancelled (folder unchanged). `text` is shown as the dialog's title.
bool ChooseFolder(QString &folder, const QString &text, int helpContext = 0);
