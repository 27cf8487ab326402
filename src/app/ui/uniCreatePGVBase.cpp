/*
 * Builds the create-base dialog as a grid of labelled controls and turns its answers into a new
 * base file. OK reads the controls through Options() and lets CheckNewBase refuse unusable
 * answers. It then builds the base's lines into intNewOptions_, asks the main window for a save
 * name and writes the file. Only after accept() does the main window open the new base. A
 * cancelled save dialog closes the whole dialog as rejected, while a refused answer or a failed
 * write keeps it open with a message.
 */
#include "app/ui/uniCreatePGVBase.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

#include "app/model/GameDescription.h"
#include "app/ui/uniMain.h"
#include "components/ui/CheckListBox.h"
#include "components/ui/FormList.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"
#include "app/model/uniLanguage.h"

namespace {

using platform::U;

} // namespace

TfrmCreatePGVBase::TfrmCreatePGVBase(TFormMain *main) : QDialog(main), main_(main)
{
    setObjectName(QStringLiteral("frmCreatePGVBase"));
    setWindowTitle(U("Создать новую базу"));
    // The original client size at least; the fonts here are larger.
    setMinimumSize(309, 374);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *group = new QGroupBox(U("Заполните эти данные"), this);
    group->setObjectName(QStringLiteral("gbxNewBase"));
    auto *grid = new QGridLayout(group);
    int row = 0;
    // row counts the rows filled so far, so the order of these calls is the order of the rows on
    // screen.
    auto addRow = [&](const char *labelName, const char *caption, QWidget *control) {
        auto *label = new QLabel(U(caption), group);
        label->setObjectName(QString::fromLatin1(labelName));
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };
    auto spin = [&](const char *name, int value) {
        auto *s = new QSpinBox(group);
        s->setObjectName(QString::fromLatin1(name));
        // Any int can be typed; the limits of a usable game are enforced by CheckNewBase when OK
        // is pressed, not by the spin edits.
        s->setRange(INT_MIN, INT_MAX);
        s->setValue(value);
        s->setMaximumWidth(100);
        return s;
    };

    edtGameName = new QLineEdit(group);
    edtGameName->setObjectName(QStringLiteral("edtGameName"));
    addRow("lblGameName", "Название игры", edtGameName);
    speNumberOfBalls1 = spin("speNumberOfBalls1", 6);
    addRow("lblNumberOfBalls1", "Число шаров", speNumberOfBalls1);
    speNumberOfBalls2 = spin("speNumberOfBalls2", 0);
    speNumberOfBalls2->setToolTip(U("О - если нет"));
    addRow("lblNumberOfBalls2", "Число бонусных шаров", speNumberOfBalls2);
    speEndOfBalls1 = spin("speEndOfBalls1", 36);
    addRow("lblEndOfBalls1", "Нумерация шаров заканчивается", speEndOfBalls1);
    speEndOfBalls2 = spin("speEndOfBalls2", 36);
    addRow("lblEndOfBalls2", "Нумерация бонусных шаров заканчивается", speEndOfBalls2);
    speStartOfBalls1 = spin("speStartOfBalls1", 1);
    addRow("lblStartOfBalls1", "Нумерация шаров начинается", speStartOfBalls1);
    speStartOfBalls2 = spin("speStartOfBalls2", 1);
    addRow("lblStartOfBalls2", "Нумерация бонусных шаров начинается", speStartOfBalls2);
    cbxMultipleAppearance = new QCheckBox(U("Допустимы повторения"), group);
    cbxMultipleAppearance->setObjectName(QStringLiteral("cbxMultipleAppearance"));
    // The check box has a row of its own and spans both columns.
    grid->addWidget(cbxMultipleAppearance, row++, 0, 1, 2);
    clbxDrawingDates = new TExCheckListBox(group);
    clbxDrawingDates->setObjectName(QStringLiteral("clbxDrawingDates"));
    // The items stand for the days Sun .. Sat by their place; the base
    // stores the English names whatever the items show.
    for (const std::string_view day : DayNames)
        clbxDrawingDates->Items().Add(Translate(day));
    clbxDrawingDates->SetItemHeight(13);
    // All seven days in view, at any font size.
    clbxDrawingDates->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    addRow("lblDrawingDates", "Дни проведения тиража", clbxDrawingDates);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(U("Отменить"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &TfrmCreatePGVBase::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmCreatePGVBase::btnCancelClick);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    TFormList::Register(this);
}

TNewBaseOptions TfrmCreatePGVBase::Options() const
{
    TNewBaseOptions o;
    o.GameName = platform::ToCp1251(edtGameName->text());
    o.NumberOfBalls1 = speNumberOfBalls1->value();
    o.NumberOfBalls2 = speNumberOfBalls2->value();
    o.EndOfBalls1 = speEndOfBalls1->value();
    o.EndOfBalls2 = speEndOfBalls2->value();
    o.StartOfBalls1 = speStartOfBalls1->value();
    o.StartOfBalls2 = speStartOfBalls2->value();
    o.MultipleAppearance = cbxMultipleAppearance->isChecked();
    // Item d stands for day d. At most seven items are read, and a list with fewer leaves the
    // remaining days as TNewBaseOptions starts them.
    for (int d = 0; d < 7 && d < clbxDrawingDates->Count(); ++d)
        o.DrawingDays[d] = clbxDrawingDates->Checked(d);
    return o;
}

void TfrmCreatePGVBase::btnOKClick()
{
    // Answers that make no usable base are refused before anything is
    // written; the dialog stays open for a correction.
    const TNewBaseOptions options = Options();
    const std::string problem = CheckNewBase(options);
    if (!problem.empty()) {
        main_->ShowMessage(problem);
        return;
    }
    // This is stored even if the save is then cancelled or fails, so IntNewOptions() returns the
    // lines of the last OK whose answers passed the check.
    intNewOptions_ = NewBaseLines(options);

    TFileDialogRequest request;
    request.Name = "SaveDialogNew";
    request.Filter = NewBaseFilter;
    request.InitialDir = main_->Document().DialogFolder();
    const auto chosen = main_->ChooseSaveFile(request);
    // Choosing no file counts as cancelling the whole dialog, not only the save.
    if (!chosen || chosen->FileName.empty()) {
        reject();
        return;
    }
    // Only the first filter switches the document to btPgv; any other filter leaves the base type
    // as it was.
    if (chosen->FilterIndex == 1)
        main_->Document().SetBaseType(btPgv);
    // NewBaseFileName fits the chosen name to the chosen filter, and this same name is both
    // written and then opened.
    const std::string fileName = NewBaseFileName(chosen->FileName, chosen->FilterIndex);
    try {
        WriteNewBase(fileName, intNewOptions_);
    } catch (const std::exception &e) {
        // Nothing is opened; the dialog stays for another try.
        main_->ShowMessage(e.what());
        return;
    }
    // accept() comes before OpenBase, so the dialog is already closed as accepted whatever happens
    // while the base opens.
    accept();
    main_->OpenBase(QString::fromStdString(fileName));
}
