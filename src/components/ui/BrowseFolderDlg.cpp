/*
 * Shows a Qt folder dialog set up from the public fields, follows the selection while it runs and
 * copies the chosen path back into FolderName. The execute hook and the help handler live in
 * function-local statics, so one setting applies to every instance. A set hook replaces the whole
 * dialog. Preselected and chosen paths pass through Stripped, which turns them into native
 * separators before StripTrailingBackslash.
 */
#include "components/ui/BrowseFolderDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

#include "components/FileUtils.h"
#include "components/ui/DrawUtilsQt.h"

namespace {

TBrowseFolderDlg::TExecuteHook &ExecuteHook()
{
    static TBrowseFolderDlg::TExecuteHook hook;
    return hook;
}

std::function<void(int)> &HelpHandler()
{
    static std::function<void(int)> handler;
    return handler;
}

QString Stripped(const QString &path)
{
    return QString::fromStdString(StripTrailingBackslash(QDir::toNativeSeparators(path).toStdString()));
}

} // namespace

TBrowseFolderDlg::TBrowseFolderDlg(QObject *owner) : QObject(owner) {}

TBrowseFolderDlg::~TBrowseFolderDlg() = default;

void TBrowseFolderDlg::SetExecuteHook(TExecuteHook hook) { ExecuteHook() = std::move(hook); }

void TBrowseFolderDlg::SetHelpHandler(std::function<void(int)> handler) { HelpHandler() = std::move(handler); }

void TBrowseFolderDlg::SelectionChanged(const QString &path)
{
    // Only an existing folder can be chosen; the dialog itself keeps OK
    // off for anything else.
    selectedName_ = QFileInfo(path).isDir() ? Stripped(path) : QString();
    if (OnSelChanged)
        OnSelChanged();
}

bool TBrowseFolderDlg::Execute()
{
    if (BrowseKind != bfFolders)
        return false;
    // The hook answers in place of any window, but only after the bfFolders check, so it never
    // sees bfComputers.
    if (ExecuteHook())
        return ExecuteHook()(*this);

    QWidget *owner = QApplication::activeWindow();
    QFileDialog dialog(owner);
    // dialog_ points at this stack dialog only while exec runs and is reset right after, so
    // Dialog() is null outside Execute.
    dialog_ = &dialog;
    dialog.setObjectName(QStringLiteral("BrowseFolderDlg"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    ShowDatesInProgramLocale(dialog);
    if (!DialogText.isEmpty())
        dialog.setWindowTitle(DialogText);
    const std::string start = FolderName.toStdString();
    if (!FolderName.isEmpty() && DirectoryExists(start)) {
        dialog.setDirectory(FolderName);
        // Seeding selectedName_ gives SelectedName a value before the first currentChanged
        // arrives.
        selectedName_ = Stripped(FolderName);
    } else {
        dialog.setDirectory(DesktopRoot ? QDir::rootPath() : QDir::homePath());
    }
    if (HelpContext != 0) {
        // Our own Help button needs the dialog of Qt itself.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (auto *box = dialog.findChild<QDialogButtonBox *>()) {
            QPushButton *help = box->addButton(QDialogButtonBox::Help);
            // The context is copied into the lambda, so the button keeps this value even if
            // HelpContext changes while the dialog is open.
            const int context = HelpContext;
            connect(help, &QPushButton::clicked, &dialog, [context] {
                if (HelpHandler())
                    HelpHandler()(context);
            });
        }
    }
    connect(&dialog, &QFileDialog::currentChanged, this, &TBrowseFolderDlg::SelectionChanged);
    if (Position == dpScreenCenter) {
        // adjustSize first gives the dialog its real size, which centring needs.
        dialog.adjustSize();
        CenterWindowOnScreen(&dialog);
    }
    if (OnInitialized)
        OnInitialized();
    // OK with no selected path counts as a cancel, which leaves FolderName untouched.
    const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    dialog_ = nullptr;
    if (!ok)
        return false;
    const QString chosen = Stripped(dialog.selectedFiles().first());
    FolderName = chosen;
    selectedName_ = chosen;
    displayName_ = QFileInfo(chosen).fileName();
    return true;
}

bool ChooseFolder(QString &folder, const QString &text, int helpContext)
{
    // A stack dialog parented to qApp; it is destroyed when ChooseFolder returns.
    TBrowseFolderDlg dialog(qApp);
    dialog.DialogText = text;
    dialog.FolderName = folder;
    dialog.HelpContext = helpContext;
    if (!dialog.Execute())
        return false;
    folder = dialog.FolderName;
    return true;
}
