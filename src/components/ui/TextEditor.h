#pragma once
// The text-editor window: a non-modal window over one rich-text control in
// which the program shows a base file as raw text (after a read error, or when
// the user asks for it); the user may read, edit, format, save, print or close
// it. Each window deletes itself when closed, so any number can be open.
//
// An RTF file opens with its fonts, colours and alignment; any other file as
// CP1251 text with CR LF line ends, like every text file of the program. A
// file named .rtf is saved as RTF, one named .txt or .pgv as plain text (a
// base shown raw stays a base), any other in the form it was opened in.
// Saving goes through a temporary file renamed over the target.
#include <QMainWindow>
#include <QMessageBox>
#include <QString>

class QAction;
class QColor;
class QFont;
class QLabel;
class QMenu;
class QTextEdit;

class TEditForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TEditForm(QWidget *parent = nullptr);

    static const char *const Untitled;

    // Shows the file: its name in the caption, the text loaded, cursor at the
    // start, not modified. False (with a message) when it cannot be read.
    bool Open(const QString &fileName);
    const QString &PathName() const { return pathName_; }
    QTextEdit *Editor() const { return editor_; }

    // The menu commands.
    void FileNew();
    void FileOpen();
    // False when nothing was written (the save dialog cancelled, or a write error).
    bool FileSave();
    bool FileSaveAs();
    void FilePrint();
    void FilePrinterSetup();
    void SetAlignment(Qt::Alignment alignment);
    void ToggleWordWrap();
    bool WordWrap() const;
    // The font dialog (with the text colour) for the selected text.
    void ChooseFont();
    // Whether a save to this file writes RTF.
    bool SavesRichText(const QString &fileName) const;

protected:
    // A new window shows an untitled, empty text.
    void FormCreate();
    // The unsaved-changes question: Yes saves, No goes on, Cancel stops.
    // False when the caller must stop (cancelled, or the save failed).
    bool QuerySaveChanges();
    void closeEvent(QCloseEvent *event) override;

    // The user's answers; tests replace them.
    virtual QMessageBox::StandardButton AskSaveChanges(const QString &text);
    virtual QString ChooseOpenFileName();
    virtual QString ChooseSaveFileName(const QString &start);
    virtual void ShowError(const QString &text);
    // The font dialog: false when cancelled.
    virtual bool AskFont(QFont &font, QColor &color);

private:
    void SetPathName(const QString &fileName);
    bool SaveTo(const QString &fileName);
    void UpdateEditItems();

    QTextEdit *editor_ = nullptr;
    QString pathName_;
    bool rich_ = false; // the text came from an RTF file (or went to one)
    QLabel *fontColorLabel_ = nullptr; // the colour caption of the font dialog
    QAction *cut_ = nullptr, *copy_ = nullptr, *paste_ = nullptr, *delete_ = nullptr;
    QAction *cut2_ = nullptr, *copy2_ = nullptr, *paste2_ = nullptr;
    QAction *left_ = nullptr, *right_ = nullptr, *center_ = nullptr, *wordWrap_ = nullptr;
};

// The dialog filters of the window, "Caption|pattern|..." turned into Qt's
// "Caption (pattern);;..." form; a caption that ends with its own patterns
// in brackets is taken as it is.
QString EditorFilterToQt(const QString &filter);
