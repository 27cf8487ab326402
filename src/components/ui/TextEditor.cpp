/*
 * An editor window for one text file that it opens either as rich text or as plain text decoded by
 * platform::FromCp1251. The constructor builds the File, Edit and Character menus and a context
 * menu, and connects each item to the editor or to a TEditForm method. Every step that replaces or
 * drops the text (New, Open, closing) first passes QuerySaveChanges. pathName_ and rich_ are
 * shared by opening and saving: SaveTo chooses the output format from the file extension and falls
 * back to rich_. The dialog steps sit in their own methods, and one static printer serves every
 * editor window.
 */
#include "components/ui/TextEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTextEdit>

#include "components/RichText.h"
#include "components/ui/DrawUtilsQt.h"
#include "components/ui/FormList.h"
#include "components/ui/RichTextDocument.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace {

// Each filter string holds caption and pattern pairs joined by '|', so the captions sit at the
// even positions and the patterns at the odd ones.
const char *const OpenFilter = "Prognovik data files (*.rtf)|*.pgv|Plain text files (*.txt)|*.txt|All files|*.*";
const char *const SaveFilter = "Rich text files (*.rtf)|*.rtf|Plain text files (*.txt)|*.txt|All files|*.*";

// A filter with its captions through the application's translations.
QString TranslatedFilter(const char *filter)
{
    // Only the even parts, the captions, are translated under the "TEditForm" context; the
    // patterns pass through unchanged. In "All files|*.*", only "All files" is looked up.
    QStringList parts = QString::fromLatin1(filter).split(QLatin1Char('|'));
    for (qsizetype i = 0; i < parts.size(); i += 2)
        parts[i] = QCoreApplication::translate("TEditForm", parts[i].toLatin1().constData());
    return parts.join(QLatin1Char('|'));
}

// One printer for the printer setup and the print dialogs of all editor
// windows, as the program has one printer setting.
QPrinter &EditorPrinter()
{
    // As a function-local static, the printer is built on first use and outlives every window, so
    // a page setup made in one window also applies when any editor window prints.
    static QPrinter printer;
    return printer;
}

// The object name is what language files and lookups use to find the item; an empty shortcut
// leaves the action without one.
QAction *AddItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut = {})
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    return a;
}

QAction *AddSeparator(QMenu *menu, const char *name)
{
    QAction *a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// The sixteen colours of the font dialog, as the system's font dialog offers them.
constexpr QRgb FontColors[] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
                               0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The pixmap is twice as wide as it is tall, which matches the icon size AskFont sets; the gray
// border is drawn at width-1 and height-1 so that it stays inside the pixmap.
QIcon Swatch(const QColor &color, int size)
{
    QPixmap pixmap(size * 2, size);
    pixmap.fill(color);
    QPainter painter(&pixmap);
    painter.setPen(Qt::gray);
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

} // namespace

// Besides being the title of a new window, this exact path marks a text that has no file yet;
// FileSave checks for it.
const char *const TEditForm::Untitled = "Untitled";

// Turns caption|pattern pairs into Qt's "caption (patterns)" entries joined by ";;", with ';'
// between patterns becoming a space. A trailing caption with no pattern is dropped. "Plain text
// files (*.txt)|*.txt" already ends in "(*.txt)" and stays as it is, while "All files|*.*" becomes
// "All files (*.*)".
QString EditorFilterToQt(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QStringLiteral("(") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                                 QStringLiteral(")");
        // A caption that already shows its patterns keeps them once.
        const QString caption = parts[i].trimmed();
        out << (caption.endsWith(patterns) ? caption : caption + QLatin1Char(' ') + patterns);
    }
    return out.join(QStringLiteral(";;"));
}

TEditForm::TEditForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("EditForm"));
    // The window is deleted once it closes, so the accept or ignore in closeEvent decides both
    // whether it closes and whether it is freed.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 480);

    editor_ = new QTextEdit(this);
    editor_->setObjectName(QStringLiteral("Editor"));
    // Pasted text takes the format where it lands.
    editor_->setAcceptRichText(false);
    editor_->setLineWrapMode(QTextEdit::NoWrap);
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A right click then emits customContextMenuRequested, which shows pmEditor instead of
    // QTextEdit's built-in menu.
    editor_->setContextMenuPolicy(Qt::CustomContextMenu);
    setCentralWidget(editor_);

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    connect(AddItem(file, "mnuFileNew", QStringLiteral("&New")), &QAction::triggered, this, &TEditForm::FileNew);
    connect(AddItem(file, "mnuFileOpen", QStringLiteral("&Open...")), &QAction::triggered, this,
            &TEditForm::FileOpen);
    connect(AddItem(file, "mnuFileClose", QStringLiteral("&Close")), &QAction::triggered, this, &QWidget::close);
    connect(AddItem(file, "mnuFileSave", QStringLiteral("&Save")), &QAction::triggered, this,
            [this] { FileSave(); });
    connect(AddItem(file, "mnuFileSaveAs", QStringLiteral("Save &as...")), &QAction::triggered, this,
            [this] { FileSaveAs(); });
    connect(AddItem(file, "mnuFilePrint", QStringLiteral("&Print")), &QAction::triggered, this,
            &TEditForm::FilePrint);
    connect(AddItem(file, "mnuFilePrinterSetup", QStringLiteral("Printer setup...")), &QAction::triggered, this,
            &TEditForm::FilePrinterSetup);
    AddSeparator(file, "mnuFileSep");
    connect(AddItem(file, "mnuFileExit", QStringLiteral("E&xit")), &QAction::triggered, this, &QWidget::close);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("mnuEditMenu"));
    cut_ = AddItem(edit, "mnuEditCut", QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    copy_ = AddItem(edit, "mnuEditCopy", QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    paste_ = AddItem(edit, "mnuEditPaste", QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    delete_ = AddItem(edit, "mnuEditDelete", QStringLiteral("De&lete"), QKeySequence(Qt::CTRL | Qt::Key_D));
    AddSeparator(edit, "mnuEditSep");
    QAction *selectAll =
        AddItem(edit, "mnuEditSelectAll", QStringLiteral("Select &all"), QKeySequence(Qt::CTRL | Qt::Key_A));
    // Items are enabled or disabled only when a menu opens, not as the selection changes; the
    // context menu below uses the same refresh.
    connect(edit, &QMenu::aboutToShow, this, &TEditForm::UpdateEditItems);

    QMenu *popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("pmEditor"));
    cut2_ = AddItem(popup, "Cut2", QStringLiteral("Cu&t"));
    copy2_ = AddItem(popup, "Copy2", QStringLiteral("&Copy"));
    paste2_ = AddItem(popup, "Paste2", QStringLiteral("&Paste"));
    connect(popup, &QMenu::aboutToShow, this, &TEditForm::UpdateEditItems);
    connect(editor_, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &pos) { popup->popup(editor_->viewport()->mapToGlobal(pos)); });

    // The main menu items and the context menu items trigger the same editor slots.
    for (QAction *a : {cut_, cut2_})
        connect(a, &QAction::triggered, editor_, &QTextEdit::cut);
    for (QAction *a : {copy_, copy2_})
        connect(a, &QAction::triggered, editor_, &QTextEdit::copy);
    for (QAction *a : {paste_, paste2_})
        connect(a, &QAction::triggered, editor_, &QTextEdit::paste);
    connect(delete_, &QAction::triggered, this, [this] { editor_->textCursor().removeSelectedText(); });
    connect(selectAll, &QAction::triggered, editor_, &QTextEdit::selectAll);

    QMenu *character = menuBar()->addMenu(QStringLiteral("&Character"));
    character->setObjectName(QStringLiteral("mnuCharacter"));
    left_ = AddItem(character, "mnuCharLeft", QStringLiteral("&Left"));
    right_ = AddItem(character, "mnuCharRight", QStringLiteral("&Right"));
    center_ = AddItem(character, "mnuCharCenter", QStringLiteral("&Center"));
    // The three alignment items act as a radio group that SetAlignment keeps; Left starts checked
    // to match the editor's default alignment.
    for (QAction *a : {left_, right_, center_})
        a->setCheckable(true);
    left_->setChecked(true);
    connect(left_, &QAction::triggered, this, [this] { SetAlignment(Qt::AlignLeft); });
    connect(right_, &QAction::triggered, this, [this] { SetAlignment(Qt::AlignRight); });
    connect(center_, &QAction::triggered, this, [this] { SetAlignment(Qt::AlignHCenter); });
    AddSeparator(character, "mnuCharSep1");
    wordWrap_ = AddItem(character, "mnuCharWordWrap", QStringLiteral("&Word wrap"));
    wordWrap_->setCheckable(true);
    connect(wordWrap_, &QAction::triggered, this, &TEditForm::ToggleWordWrap);
    AddSeparator(character, "mnuCharSep2");
    connect(AddItem(character, "mnuCharFont", QStringLiteral("&Font...")), &QAction::triggered, this,
            &TEditForm::ChooseFont);
    // Kept with the window so that language files reach it; the font dialog
    // takes it in when it is first shown.
    fontColorLabel_ = new QLabel(QStringLiteral("&Color:"), this);
    fontColorLabel_->setObjectName(QStringLiteral("lblFontColor"));
    fontColorLabel_->hide();

    // Gives the new window the Untitled path and title.
    FormCreate();
    // Language files address the window by its name.
    TFormList::Register(this);
}

void TEditForm::FormCreate() { SetPathName(QString::fromLatin1(Untitled)); }

// The title shows only the file name, while the full path is kept for saving and for the save
// prompt.
void TEditForm::SetPathName(const QString &fileName)
{
    pathName_ = fileName;
    setWindowTitle(QFileInfo(fileName).fileName());
}

bool TEditForm::Open(const QString &fileName)
{
    QFile file(fileName);
    // On a failed open, the current text, path and rich_ are left unchanged.
    if (!file.open(QIODevice::ReadOnly)) {
        ShowError(tr("Cannot open file %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // The view points into bytes, which lives until the function returns, so it stays valid for
    // both parsers.
    const std::string_view raw(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    SetPathName(fileName);
    rich_ = IsRtf(raw);
    if (rich_) {
        RichToDocument(ReadRtf(raw), *editor_->document());
        // Without wrapping, the editor sizes its page by whether the text
        // has aligned paragraphs, which it learns only while laying them
        // out: lay the page out again now that it knows, or a centred or
        // right-aligned paragraph shows at the left until the next resize.
        editor_->setLineWrapColumnOrWidth(editor_->lineWrapColumnOrWidth());
    } else {
        // Line ends are made uniform: CRLF first, then any lone CR, become LF. One trailing
        // newline is then dropped because SaveTo adds one back, so the file round-trips.
        // "a\r\nb\r\n" loads as "a\nb" and saves again as "a\r\nb\r\n".
        QString text = platform::FromCp1251(raw);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        editor_->setPlainText(text);
    }
    // The cursor goes to the start, and the modified flag is cleared so that a freshly loaded text
    // does not prompt to save.
    QTextCursor cursor = editor_->textCursor();
    cursor.movePosition(QTextCursor::Start);
    editor_->setTextCursor(cursor);
    editor_->document()->setModified(false);
    return true;
}

// The extension, compared in lower case, decides the format: .rtf is rich, .txt and .pgv are
// plain. Any other extension keeps the format of the loaded text, so "notes.TXT" saves plain and
// "notes.doc" follows rich_.
bool TEditForm::SavesRichText(const QString &fileName) const
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("rtf"))
        return true;
    if (suffix == QLatin1String("txt") || suffix == QLatin1String("pgv"))
        return false;
    return rich_;
}

bool TEditForm::SaveTo(const QString &fileName)
{
    const bool rich = SavesRichText(fileName);
    std::string bytes;
    if (rich) {
        bytes = WriteRtf(RichFromDocument(*editor_->document()));
    } else {
        QString text = editor_->toPlainText();
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        // The closing CRLF is added only to a non-empty document, so an empty text saves as zero
        // bytes.
        if (!editor_->document()->isEmpty())
            text += QStringLiteral("\r\n");
        bytes = platform::ToCp1251(text);
    }
    // QSaveFile replaces the target only on commit, so a failed open, a short write or a failed
    // commit leaves the old file in place. The error is reported, and rich_ and the modified flag
    // stay as they were.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        ShowError(tr("Cannot save file %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    // rich_ changes only after a successful write, so later saves under an unknown extension
    // follow the format last written.
    rich_ = rich;
    editor_->document()->setModified(false);
    return true;
}

// Returns true when the caller may discard the text. Yes saves, possibly through Save As, and
// cancelling that dialog or failing the write returns false, so nothing is lost. Cancel returns
// false as well.
bool TEditForm::QuerySaveChanges()
{
    if (!editor_->document()->isModified())
        return true;
    switch (AskSaveChanges(tr("Save changes to %1?").arg(pathName_))) {
    case QMessageBox::Yes:
        return FileSave(); // a save that did not happen keeps the text
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

void TEditForm::FileNew()
{
    if (!QuerySaveChanges())
        return;
    SetPathName(QString::fromLatin1(Untitled));
    editor_->clear();
    // rich_ is reset, so a new text saved under an unknown extension is written as plain text.
    rich_ = false;
    editor_->document()->setModified(false);
}

void TEditForm::FileOpen()
{
    // The text on screen is replaced: ask about it first.
    if (!QuerySaveChanges())
        return;
    const QString fileName = ChooseOpenFileName();
    if (!fileName.isEmpty())
        Open(fileName);
}

bool TEditForm::FileSave()
{
    // A text that still has the Untitled path needs a name first.
    if (pathName_ == QLatin1String(Untitled))
        return FileSaveAs();
    return SaveTo(pathName_);
}

bool TEditForm::FileSaveAs()
{
    const QString fileName = ChooseSaveFileName(pathName_);
    if (fileName.isEmpty())
        return false;
    if (!SaveTo(fileName))
        return false;
    // The path and title change only after the write succeeds, so a failed Save As keeps the old
    // name.
    SetPathName(fileName);
    return true;
}

void TEditForm::FilePrint()
{
    QPrinter &printer = EditorPrinter();
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The document name is set only after the dialog is accepted, and printing goes to the shared
    // printer.
    printer.setDocName(pathName_);
    editor_->print(&printer);
}

void TEditForm::FilePrinterSetup()
{
    QPageSetupDialog dialog(&EditorPrinter(), this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
    dialog.exec();
}

void TEditForm::SetAlignment(Qt::Alignment alignment)
{
    // Exactly one item ends up checked for the three alignments handled here; any other value
    // leaves all three unchecked.
    left_->setChecked(alignment == Qt::AlignLeft);
    right_->setChecked(alignment == Qt::AlignRight);
    center_->setChecked(alignment == Qt::AlignHCenter);
    editor_->setAlignment(alignment);
}

void TEditForm::ToggleWordWrap()
{
    // The new mode is derived from the editor and not from the action's checked state, so the
    // editor and the check mark cannot drift apart; while wrapping, the horizontal scroll bar is
    // hidden because lines fit the width.
    const bool wrap = !WordWrap();
    editor_->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    editor_->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    wordWrap_->setChecked(wrap);
}

bool TEditForm::WordWrap() const { return editor_->lineWrapMode() != QTextEdit::NoWrap; }

void TEditForm::ChooseFont()
{
    // The current font and colour seed the dialog; the merged format applies to the selection, or
    // to the text typed next when nothing is selected.
    QFont font = editor_->currentFont();
    QColor color = editor_->textColor();
    if (!AskFont(font, color))
        return;
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    editor_->mergeCurrentCharFormat(format);
}

bool TEditForm::AskFont(QFont &font, QColor &color)
{
    // The font chooser with the text colour below it, as one dialog.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("FontDialog1"));
    dialog.setWindowTitle(QFontDialog::tr("Select Font"));
    auto *chooser = new QFontDialog(font, &dialog);
    chooser->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    chooser->setWindowFlags(Qt::Widget);
    auto *colors = new QComboBox(&dialog);
    colors->setObjectName(QStringLiteral("cbxFontColor"));
    const int swatch = colors->fontMetrics().height();
    colors->setIconSize(QSize(swatch * 2, swatch));
    for (QRgb rgb : FontColors)
        colors->addItem(Swatch(QColor(rgb), swatch), QString(), QColor(rgb));
    // The colour is stored as item data, so findData can match it; a colour outside the sixteen is
    // appended as a seventeenth entry, so it stays selected and selectable.
    int current = colors->findData(color);
    if (current < 0) {
        colors->addItem(Swatch(color, swatch), QString(), color);
        current = colors->count() - 1;
    }
    colors->setCurrentIndex(current);
    // The label lives in the dialog's layout only for this run; the stack dialog would delete it
    // along with its children, so it is taken back afterwards.
    fontColorLabel_->setParent(&dialog);
    fontColorLabel_->setBuddy(colors);
    fontColorLabel_->show();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *colorRow = new QHBoxLayout;
    colorRow->addWidget(fontColorLabel_);
    colorRow->addWidget(colors);
    colorRow->addStretch(1);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(chooser);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // The caption goes back to the window before the dialog goes.
    fontColorLabel_->hide();
    fontColorLabel_->setParent(this);
    // On cancel, font and color are left untouched and the caller applies nothing.
    if (!ok)
        return false;
    font = chooser->currentFont();
    color = colors->currentData().value<QColor>();
    return true;
}

void TEditForm::UpdateEditItems()
{
    // mimeData may be null, so paste needs both a clipboard object and text in it; cut, copy and
    // delete need a selection, and Select all is always enabled.
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    const bool canPaste = mime && mime->hasText();
    const bool selected = editor_->textCursor().hasSelection();
    paste_->setEnabled(canPaste);
    paste2_->setEnabled(canPaste);
    for (QAction *a : {cut_, copy_, delete_, cut2_, copy2_})
        a->setEnabled(selected);
}

void TEditForm::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open and, because of WA_DeleteOnClose, keeps it alive.
    if (QuerySaveChanges())
        event->accept();
    else
        event->ignore();
}

QMessageBox::StandardButton TEditForm::AskSaveChanges(const QString &text)
{
    // Any answer other than Yes or No, such as Cancel or Escape, counts as cancelling in
    // QuerySaveChanges.
    return QMessageBox::question(this, windowTitle(), text,
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
}

// Returns an empty string on cancel, which FileOpen treats as nothing to open; only a single
// existing file can be picked.
QString TEditForm::ChooseOpenFileName()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    ShowDatesInProgramLocale(dialog);
    dialog.setNameFilters(EditorFilterToQt(TranslatedFilter(OpenFilter)).split(QStringLiteral(";;")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString TEditForm::ChooseSaveFileName(const QString &start)
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    ShowDatesInProgramLocale(dialog);
    const QStringList filters = EditorFilterToQt(TranslatedFilter(SaveFilter)).split(QStringLiteral(";;"));
    dialog.setNameFilters(filters);
    // A name typed without extension gets the one of the chosen filter.
    auto suffixOf = [filters](const QString &filter) {
        const int i = filters.indexOf(filter);
        return i == 0 ? QStringLiteral("rtf") : i == 1 ? QStringLiteral("txt") : QString();
    };
    dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
    // The default suffix follows every filter change made in the dialog.
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog, suffixOf](const QString &filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
    // The current path is preselected, including the Untitled name of a new text.
    dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// Errors are shown as a warning titled with the window's current title.
void TEditForm::ShowError(const QString &text) { QMessageBox::warning(this, windowTitle(), text); }
