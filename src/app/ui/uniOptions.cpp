/*
 * Builds the options dialog in code: a tab for the end sound and a tab for paths, with OK and
 * Cancel below them. FormCreate fills the controls from the shared settings cells and is meant to
 * run before the dialog is shown. OK writes the cells back and stops or restarts the auto-save
 * timer. Cancel leaves the cells as they were, except the wave file, which the file chooser writes
 * at once. The test button plays the stored wave file through PlayWave.
 */
#include "app/ui/uniOptions.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSoundEffect>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/model/uniLanguage.h"
#include "components/ui/DrawUtilsQt.h"
#include "components/ui/DropDownEdits.h"
#include "components/ui/FormList.h"
#include "platform/qt/QtText.h"

namespace {

using platform::U;

// Gives a new widget its object name and hands back the same pointer with its own type, so each
// control is made, named and stored in one line.
template <class W>
W *Named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

TfrmOptions::TfrmOptions(TSettingsCells &cells, QTimer *autoSaveTimer, QWidget *parent)
    : QDialog(parent), cells_(cells), autoSaveTimer_(autoSaveTimer)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(U("Настройка"));
    // Drops the context-help button that Qt adds to dialog title bars on Windows.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumWidth(380);

    PageControlOptions = Named(new QTabWidget(this), "PageControlOptions");

    // ---- sound
    tsSound = Named(new QWidget(PageControlOptions), "tsSound");
    PageControlOptions->addTab(tsSound, U("Звук"));
    cbWaveEnd = Named(new QCheckBox(U("Озвучивать"), tsSound), "cbWaveEnd");
    lblWaveFile = Named(new QLabel(U("Звуковой файл"), tsSound), "lblWaveFile");
    editWaveFile = Named(new QLineEdit(tsSound), "editWaveFile");
    btnWaveFileOpen = Named(new QPushButton(QStringLiteral("..."), tsSound), "btnWaveFileOpen");
    // Just wide enough for its three dots plus 16 pixels of padding.
    btnWaveFileOpen->setFixedWidth(btnWaveFileOpen->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
    btnTest = Named(new QPushButton(U("Прослушать"), tsSound), "btnTest");
    auto *sound = new QGridLayout(tsSound);
    sound->addWidget(cbWaveEnd, 0, 0, 1, 2);
    sound->addWidget(lblWaveFile, 1, 0, 1, 2);
    sound->addWidget(editWaveFile, 2, 0);
    sound->addWidget(btnWaveFileOpen, 2, 1);
    sound->addWidget(btnTest, 3, 0, Qt::AlignLeft);
    // The empty row 4 takes all spare height, so the sound controls stay at the top of the page.
    sound->setRowStretch(4, 1);

    // ---- paths
    tsPaths = Named(new QWidget(PageControlOptions), "tsPaths");
    PageControlOptions->addTab(tsPaths, U("Пути"));
    lblDBPath = Named(new QLabel(U("Путь к базе тиражей:"), tsPaths), "lblDBPath");
    edtDBPath = Named(new TDirectoryEdit(tsPaths), "edtDBPath");
    edtDBPath->SetDialogKind(dkWin32);
    edtDBPath->SetNumGlyphs(1);
    // The folder chooser's title: the caption of the edit.
    connect(edtDBPath, &TCustomComboEdit::OnButtonClick, this,
            [this] { edtDBPath->SetDialogText(lblDBPath->text()); });
    cbAutoSave = Named(new QCheckBox(U("Автосохранение сети"), tsPaths), "cbAutoSave");
    lblAutoSaveTime = Named(new QLabel(U("Интервал, мин"), tsPaths), "lblAutoSaveTime");
    seAutoSaveTime = Named(new QSpinBox(tsPaths), "seAutoSaveTime");
    // The value is in minutes. At the top of the range OK sets 10000 * 60 * 1000 = 600,000,000 ms,
    // which still fits in an int.
    seAutoSaveTime->setRange(1, 10000);
    lblAutoSaveName = Named(new QLabel(U("Файл автосохранения"), tsPaths), "lblAutoSaveName");
    editAutoSaveName = Named(new QLineEdit(tsPaths), "editAutoSaveName");
    auto *paths = new QGridLayout(tsPaths);
    paths->addWidget(lblDBPath, 0, 0, 1, 2);
    paths->addWidget(edtDBPath, 1, 0, 1, 2);
    paths->addWidget(cbAutoSave, 2, 0, 1, 2);
    paths->addWidget(lblAutoSaveTime, 3, 0);
    paths->addWidget(seAutoSaveTime, 3, 1);
    paths->addWidget(lblAutoSaveName, 4, 0);
    paths->addWidget(editAutoSaveName, 4, 1);
    paths->setRowStretch(5, 1);
    // The periodic save is not offered here.
    for (QWidget *w : std::initializer_list<QWidget *>{cbAutoSave, lblAutoSaveTime, seAutoSaveTime,
                                                        lblAutoSaveName, editAutoSaveName})
        w->hide();

    btnOK = Named(new QPushButton(QStringLiteral("OK"), this), "btnOK");
    btnOK->setDefault(true);
    btnCancel = Named(new QPushButton(U("Отменить"), this), "btnCancel");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControlOptions);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TfrmOptions::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmOptions::btnCancelClick);
    connect(btnWaveFileOpen, &QPushButton::clicked, this, &TfrmOptions::btnWaveFileOpenClick);
    connect(btnTest, &QPushButton::clicked, this, &TfrmOptions::btnTestClick);
    // The default player reuses one effect for every test. It is parented to the dialog, so it is
    // deleted with it, and each call replaces its source before playing.
    PlayWave = [this](const QString &fileName) {
        // Made on first use only.
        if (!sound_)
            sound_ = new QSoundEffect(this);
        sound_->setSource(QUrl::fromLocalFile(fileName));
        sound_->play();
    };
    TFormList::Register(this);
}

void TfrmOptions::FormCreate()
{
    // The hidden auto-save controls are still filled here, so OK, which reads cbAutoSave, writes
    // back the same choice that was loaded.
    cbAutoSave->setChecked(cells_.AutoSave);
    seAutoSaveTime->setValue(cells_.AutoSaveTime);
    editAutoSaveName->setText(QString::fromStdString(cells_.AutoSaveName));
    editWaveFile->setText(QString::fromStdString(cells_.sWaveFile));
    cbWaveEnd->setChecked(cells_.bPlayEndSound);
    edtDBPath->setText(QString::fromStdString(cells_.sDataBasePath));
}

void TfrmOptions::btnOKClick()
{
    // Unchecked only clears the flag and stops the timer; the stored interval and file name are
    // kept for the next time auto-save is turned on.
    if (!cbAutoSave->isChecked()) {
        cells_.AutoSave = false;
        // The timer may be null; the cells are then set without any timer.
        if (autoSaveTimer_)
            autoSaveTimer_->stop();
    } else {
        cells_.AutoSave = true;
        cells_.AutoSaveTime = seAutoSaveTime->value();
        cells_.AutoSaveName = editAutoSaveName->text().toStdString();
        if (autoSaveTimer_) {
            // Minutes become milliseconds, so 5 becomes 300000. start() on a running timer
            // restarts it, so the new interval counts from now.
            autoSaveTimer_->setInterval(cells_.AutoSaveTime * 60 * 1000);
            autoSaveTimer_->start();
        }
    }
    // The wave file itself was taken when it was chosen.
    cells_.bPlayEndSound = cbWaveEnd->isChecked();
    cells_.sDataBasePath = edtDBPath->text().toStdString();
    accept();
}

void TfrmOptions::btnCancelClick() { reject(); }

void TfrmOptions::btnWaveFileOpenClick()
{
    if (const auto file = ChooseWaveFile()) {
        editWaveFile->setText(*file);
        // The cells are written at once, so a later Cancel keeps the new file.
        cells_.sWaveFile = file->toStdString();
    }
}

void TfrmOptions::btnTestClick()
{
    const QString file = QString::fromStdString(cells_.sWaveFile);
    // Plays what the cells hold, not the edit's text. Nothing happens when there is no file, when
    // the path is not a regular file, or when PlayWave has been emptied.
    if (file.isEmpty() || !QFileInfo(file).isFile() || !PlayWave)
        return;
    try {
        PlayWave(file);
    } catch (...) {
        // A sound that cannot be played is no reason to bother the user.
    }
}

std::optional<QString> TfrmOptions::ChooseWaveFile()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialogWave"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    ShowDatesInProgramLocale(dialog);
    dialog.setNameFilter(platform::FromCp1251(Translate("Wave files")) + QStringLiteral(" (*.wav)"));
    // Starts the chooser at the current file when there is one.
    if (!cells_.sWaveFile.empty())
        dialog.selectFile(QString::fromStdString(cells_.sWaveFile));
    // Cancel, or an accept with nothing selected, gives nothing. ExistingFile mode lets only one
    // file be chosen, so the first entry is the choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

