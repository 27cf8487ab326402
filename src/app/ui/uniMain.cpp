#include "app/ui/uniMain.h"

#include <algorithm>

#include <QAction>
#include <QFontMetrics>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>

#include "app/model/MainBaseFormats.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "app/ui/OptionsPage.h"
#include "app/ui/uniAbout.h"
#include "app/ui/uniOptions.h"
#include "platform/qt/DataSetModel.h"
#include "app/ui/uniCreatePGVBase.h"
#include "app/ui/uniFindDraw.h"
#include "app/model/GameDescription.h"
#include "app/ui/uniLanguageUi.h"
#include "components/FormTranslator.h"
#include "components/ui/CheckListBox.h"
#include "components/ui/DrawUtilsQt.h"
#include "components/ui/DropDownEdits.h"
#include "components/ui/FormList.h"
#include "components/ui/FormPlacement.h"
#include "components/ui/MonthCalendar.h"
#include "components/ui/TextEditor.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace {

using platform::FromCp1251;

// An English text in the current language.
QString Tr(std::string_view english) { return FromCp1251(Translate(english)); }

QString FromPath(const std::string &path) { return QString::fromStdString(path); }

// Index (1-based) of the chosen Qt name filter among the dialog's filters.
int FilterIndex(const QStringList &filters, const QString &chosen)
{
    const int i = filters.indexOf(chosen);
    return i < 0 ? 1 : i + 1;
}

} // namespace

const char *const TFormMain::ApplicationTitle = "Prognovik";

TFormMain::TFormMain(const QString &programFolder, TMainBaseFormats &formats, QWidget *parent)
    : QMainWindow(parent), programFolder_(programFolder), formats_(formats), document_(*this, formats, *this)
{
    formats_.SetUserInterface(this);
    // What a control has to say (a date that is no date) goes through the
    // window's messages like everything else the program says.
    SetControlErrorHook([this](QWidget *, const QString &text) { ShowMessage(platform::ToCp1251(text)); });
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QString::fromLatin1(ApplicationTitle));
    resize(798, 572);
    // Placement only: the settings file reads and writes the values.
    formPlacement_ = new TFormPlacement(this);
    formPlacement_->Active = false;
    document_.SetProgramFolder(programFolder.toStdString());

    CreateMenus();
    CreateFrame();

    connect(OpenMain, &QAction::triggered, this, [this] { OpenMainClick(OpenMain); });
    connect(mnuSave, &QAction::triggered, this, &TFormMain::mnuSaveClick);
    connect(mnuSaveAs, &QAction::triggered, this, &TFormMain::mnuSaveAsClick);
    connect(CloseMain, &QAction::triggered, this, &TFormMain::CloseMainClick);
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
    connect(mnuRawView, &QAction::triggered, this, &TFormMain::mnuRawViewClick);
    connect(mnuCreateNewPGV, &QAction::triggered, this, &TFormMain::mnuCreateNewPGVClick);
    ConnectCompare();
    ConnectNetConfig();
    ConnectEncoding();
    ConnectForecast();
    SetupTraining();
    // Any change on the options page makes the base modified.
    connect(tsOptions, &TOptionsPage::userChanged, this, [this] { document_.SetModified(true); });
    connect(mnuLang, &QAction::triggered, this, &TFormMain::mnuLangClick);
    connect(mnuHelp, &QAction::triggered, this, &TFormMain::mnuHelpClick);
    connect(mnuProgInfo, &QAction::triggered, this, &TFormMain::mnuProgInfoClick);

    TFormList::Register(this);
    // The dialogs, in the program's order of creation (options, find draw,
    // create base); created with the window and kept, so they remember their
    // values.
    frmOptions = new TfrmOptions(settings_, tmAutoSaveTimer, this);
    CreateEditCommands();
    new TfrmCreatePGVBase(this);
    // The translator (created first thing here) translates the forms that
    // exist by now; then the defaults and the settings of the last run.
    FormCreate();
    // The options dialog shows the settings just loaded.
    frmOptions->FormCreate();
}

TFormMain::~TFormMain()
{
    SetControlErrorHook(nullptr);
    formats_.SetUserInterface(nullptr);
    dsMain->SetDataSource(nullptr);
}

QString TFormMain::StatusText(int panel) const
{
    if (panel < 0 || panel >= StatusPanels)
        return {};
    return sbarPanels[panel]->text();
}

// ---- TUserInterface

void TFormMain::ShowStatus(const std::string &text, int panel)
{
    if (panel < 0 || panel >= StatusPanels)
        panel = 1;
    sbarPanels[panel]->setText(FromCp1251(text));
}

void TFormMain::ClearStatus()
{
    for (QLabel *panel : sbarPanels)
        panel->clear();
}

TAnswer TFormMain::Ask(const std::string &text, TQuestionButtons buttons)
{
    QMessageBox::StandardButtons set = QMessageBox::Yes | QMessageBox::No;
    if (buttons == TQuestionButtons::YesNoCancel)
        set |= QMessageBox::Cancel;
    switch (QMessageBox::question(this, windowTitle(), FromCp1251(text), set, QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return TAnswer::Yes;
    case QMessageBox::No:
        return TAnswer::No;
    default:
        return buttons == TQuestionButtons::YesNoCancel ? TAnswer::Cancel : TAnswer::No;
    }
}

void TFormMain::ShowMessage(const std::string &text)
{
    QMessageBox::information(this, windowTitle(), FromCp1251(text));
}

bool TFormMain::Warn(const std::string &text)
{
    return QMessageBox::warning(this, windowTitle(), FromCp1251(text), QMessageBox::Ok | QMessageBox::Cancel,
                                QMessageBox::Ok) == QMessageBox::Ok;
}

std::optional<std::string> TFormMain::ChooseOpenFile(const TFileDialogRequest &request)
{
    QFileDialog dialog(this);
    dialog.setObjectName(QString::fromStdString(request.Name));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    ShowDatesInProgramLocale(dialog);
    dialog.setNameFilters(EditorFilterToQt(FromCp1251(TranslateFilter(request.Filter))).split(QStringLiteral(";;")));
    dialog.setDefaultSuffix(QString::fromStdString(request.DefaultExt));
    dialog.setDirectory(FromPath(request.InitialDir));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

std::optional<TChosenFile> TFormMain::ChooseSaveFile(const TFileDialogRequest &request)
{
    QFileDialog dialog(this);
    dialog.setObjectName(QString::fromStdString(request.Name));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!request.Title.empty())
        dialog.setWindowTitle(FromCp1251(request.Title));
    dialog.setFileMode(QFileDialog::AnyFile);
    ShowDatesInProgramLocale(dialog);
    const QStringList filters = EditorFilterToQt(FromCp1251(TranslateFilter(request.Filter))).split(QStringLiteral(";;"));
    dialog.setNameFilters(filters);
    dialog.setDirectory(FromPath(request.InitialDir));
    if (!request.FileName.empty())
        dialog.selectFile(FromPath(request.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return TChosenFile{dialog.selectedFiles().first().toStdString(),
                       FilterIndex(filters, dialog.selectedNameFilter())};
}

void TFormMain::ShowRawView(const std::string &fileName)
{
    TEditForm *editor = CreateEditForm();
    // Only the new window's own lines: the others keep the captions they
    // changed since (the window caption of the open base above all).
    if (TFormTranslator *translator = Translator())
        translator->TranslateNewForm(editor->objectName().toStdString());
    editor->Open(FromPath(fileName));
    // Over the main window, inside the screen it is on.
    QRect place(QPoint(), editor->size());
    place.moveCenter(frameGeometry().center());
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        place.moveRight(std::min(place.right(), area.right()));
        place.moveBottom(std::min(place.bottom(), area.bottom()));
        place.moveLeft(std::max(place.left(), area.left()));
        place.moveTop(std::max(place.top(), area.top()));
    }
    editor->move(place.topLeft());
    editor->show();
}

// ---- base commands

void TFormMain::OpenMainClick(QAction *sender)
{
    document_.OpenCommand(sender ? sender->statusTip().toStdString() : std::string());
}

void TFormMain::OpenBase(const QString &fileName)
{
    try {
        document_.OpenBase(fileName.toStdString());
    } catch (const std::exception &e) {
        ShowMessage(e.what());
    }
}

void TFormMain::mnuSaveClick() { document_.SaveCommand(); }
void TFormMain::mnuSaveAsClick() { document_.SaveAsCommand(); }
void TFormMain::CloseMainClick() { document_.CloseBase(); }
void TFormMain::mnuRawViewClick() { document_.RawViewCommand(); }

void TFormMain::mnuCreateNewPGVClick()
{
    if (auto *dialog = findChild<TfrmCreatePGVBase *>(QStringLiteral("frmCreatePGVBase")))
        dialog->exec();
}

// ---- language, help and about

void TFormMain::mnuLangClick()
{
    SwitchLanguage([this] { return ChangeLanguage(this); });
}

bool TFormMain::SetLanguage(const QString &fileName)
{
    return SwitchLanguage([this, &fileName] { return SetLanguageFile(this, fileName.toStdString()); });
}

bool TFormMain::SwitchLanguage(const std::function<bool()> &change)
{
    const TFormTranslator *before = Translator();
    const std::string oldFile = before ? before->LanguageFile : std::string();
    // The language file puts the captions back to their form values; what
    // the program has made of them since is kept here.
    const QString title = windowTitle();
    const QString init = btnINIt->text(), edit = mnuEdit->text(), teach = btnContinueTeach->text();
    QString status[StatusPanels];
    for (int i = 0; i < StatusPanels; ++i)
        status[i] = sbarPanels[i]->text();
    const QSize size = this->size();
    const QList<int> main = splMain->sizes(), top = splTeach->sizes(), check = splCheck->sizes();
    // Read while the text is still in the old language's format.
    const TDateTime forecastDate = deDatePrognoz->Date();

    if (!change())
        return false;

    const TFormTranslator *after = Translator();
    const TMessageCarry carry(oldFile, after ? after->LanguageFile : std::string());
    setWindowTitle(title);
    ShowBaseCaption();
    btnINIt->setText(carry.Caption(init));
    lblPriority->setText(carry.Caption(lblPriority->text()));
    ShowLanguageTexts();
    mnuEdit->setText(carry.Caption(edit));
    btnContinueTeach->setText(carry.Caption(teach));
    for (int i = 0; i < StatusPanels; ++i)
        sbarPanels[i]->setText(carry.Text(status[i]));
    {
        const QSignalBlocker block(stgNeuronsInLayer);
        for (int c = 0; c < stgNeuronsInLayer->columnCount(); ++c)
            if (QTableWidgetItem *heading = stgNeuronsInLayer->item(0, c))
                heading->setText(carry.Caption(heading->text()));
    }
    for (int c = 0; c < int(dsMain->Columns().size()); ++c)
        dsMain->SetColumnTitle(c, carry.Caption(dsMain->Columns()[std::size_t(c)].Title));
    ShowDatesOfLocale();
    deDatePrognoz->SetDate(forecastDate);
    // Longer or shorter texts do not move the window's edges or its panes.
    if (!isMaximized() && !isFullScreen())
        resize(size);
    splMain->setSizes(main);
    splTeach->setSizes(top);
    splCheck->setSizes(check);
    return true;
}
void TFormMain::mnuHelpClick() { OpenHelp(*this); }
void TFormMain::mnuProgInfoClick() { ShowAboutBox(this, *this); }

// ---- what the window does around the commands

void TFormMain::ShowDatesOfLocale()
{
    deDatePrognoz->RefreshDateMask();
}

void TFormMain::ShowLanguageTexts()
{
    // The drawing days of the game page and of the create-base dialog.
    for (TExCheckListBox *days : findChildren<TExCheckListBox *>(QStringLiteral("clbxDrawingDates"))) {
        TCheckListModel &items = days->Items();
        for (int i = 0; i < items.Count() && i < int(DayNames.size()); ++i)
            items.SetText(i, Translate(DayNames[std::size_t(i)]));
    }
    if (auto *find = findChild<TfrmFindDraw *>(QStringLiteral("frmFindDraw")))
        find->pickDateTime->SetCaption4Year(Tr("Select month"));
    deDatePrognoz->SetCalendarHints({Tr("Previous Year"), Tr("Previous Month"), Tr("Next Month"), Tr("Next Year")});
}

void TFormMain::ResetTeachUI()
{
    sttLastError->setText(QStringLiteral("0"));
    btnINIt->setText(Tr("Init"));
    OpenMain->setEnabled(false);
    CloseMain->setEnabled(true);
    mnuRawView->setEnabled(true);
}

void TFormMain::BeforeOpen()
{
    rbtnUseOnlyDate->setEnabled(true);
    rbtnUseDrawDate->setEnabled(true);
}

void TFormMain::ShowGridColumns()
{
    dsMain->ClearColumns();
    if (!formats_.TableMain().Active())
        return;
    for (const TGridColumn &c : DrawGridColumns(formats_.TableMain())) {
        platform::GridColumn column;
        column.FieldName = c.FieldName;
        column.Title = FromCp1251(c.Title);
        // The widths are those of the original small font: a column is
        // widened until its title and a typical value fit the grid's font.
        const QFontMetrics metrics(DBGridMain->font());
        const QString sample = c.FieldName == "DATE" ? QStringLiteral("30.12.2000") : QStringLiteral("00");
        column.Width = std::max({c.Width, metrics.horizontalAdvance(sample) + 12,
                                 metrics.horizontalAdvance(column.Title) + 12});
        if (c.FontColor)
            column.Color = QColor::fromRgb(*c.FontColor);
        const Qt::Alignment align = c.Centered ? Qt::AlignHCenter | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter;
        column.Alignment = align;
        column.TitleAlignment = align;
        dsMain->AddColumn(column);
    }
    dsMain->Refresh();
}

void TFormMain::BaseShown()
{
    ResetTeachUI();
    ShowGridColumns();
    tsOptions->ShowValues();
    // Draws without dates of their own (each dated today) cannot feed the
    // encodings that use the date; a base with dates offers them again.
    const bool dates = !formats_.DrawState().Base.NoDrawDates;
    if (!dates)
        rbtnUseDraw->setChecked(true);
    rbtnUseDrawDate->setEnabled(dates);
    rbtnUseOnlyDate->setEnabled(dates);
    try {
        ApplyInputLayout();
    } catch (const std::exception &e) {
        ShowMessage(e.what());
    }
    // The layers were applied with the layout: the Apply buttons rest.
    NetNotChanged();
    TDrawBaseState &state = formats_.DrawState();
    captionBase_ = TCaptionBase{state.Game.GameName, FirstAndLastDraws(formats_.TableMain())};
    ShowBaseCaption();
    formats_.TableMain().First();
    // Forecasts of the previous base do not belong to this one.
    btnClearAllResultClick();
}

void TFormMain::ShowBaseCaption()
{
    if (!captionBase_)
        return;
    const std::optional<TDrawSpan> &span = captionBase_->Span;
    setWindowTitle(FromCp1251(BaseCaption(ApplicationTitle, captionBase_->Game, span ? &span->First : nullptr,
                                          span ? &span->Last : nullptr)));
}

void TFormMain::BaseClosed()
{
    captionBase_.reset();
    // The page goes back to its empty values; the game state stays.
    ResetOptionsPage(formats_.DrawState().Page);
    tsOptions->ShowValues();
    OpenMain->setEnabled(true);
    CloseMain->setEnabled(false);
    mnuRawView->setEnabled(false);
    setWindowTitle(QString::fromLatin1(ApplicationTitle));
    // Training needs the base: it comes back with the patterns of the next.
    btnBeginTeach->setEnabled(false);
    btnContinueTeach->setEnabled(false);
    mnuEdit->setText(Tr(msgEdit));
    dsMain->SetEditing(false);
    ShowGridColumns();
}

void TFormMain::BaseSaved() { tsOptions->ShowValues(); }

void TFormMain::RecentFileChanged(const std::string &fileName)
{
    // One recent-file item, after a separator below Exit1; its hint carries
    // the file name the open command reads.
    if (!NRecent) {
        NRecent = mnuTable->addSeparator();
        NRecent->setObjectName(QStringLiteral("NRecent"));
    }
    delete mnuRecentFile;
    const QString name = FromPath(fileName);
    mnuRecentFile = mnuTable->addAction(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    mnuRecentFile->setObjectName(QStringLiteral("mnuRecentFile"));
    mnuRecentFile->setStatusTip(name);
    mnuRecentFile->setToolTip(name);
    QAction *item = mnuRecentFile;
    connect(item, &QAction::triggered, this, [this, item] { OpenMainClick(item); });
}

// ---- window events

TEditForm *TFormMain::CreateEditForm() { return new TEditForm(this); }

void TFormMain::closeEvent(QCloseEvent *event)
{
    // A running training is stopped first; the window closes once Teach has
    // returned, since the base and the network are in use until then.
    if (!training_->RequestClose()) {
        event->ignore();
        return;
    }
    // The editor windows go with the program: each asks about its own
    // unsaved text, and one that stays open keeps the program open.
    for (TEditForm *editor : findChildren<TEditForm *>(Qt::FindDirectChildrenOnly)) {
        if (editor->isVisible() && !editor->close()) {
            event->ignore();
            return;
        }
    }
    // A pending grid edit and unsaved changes are offered for saving, as
    // closing the base does; Cancel, or a save that fails, keeps the window
    // open. Then training stops and the settings are saved.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == statusBar() || (watched && watched->parent() == statusBar()))) {
        document_.ClearStatus();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
