/*
 * Builds the options page: the game description form, the drawing-day list beside it and a DBF
 * group below, all inside a scrolling area. SetValues puts a TOptionsPageValues on the controls
 * with showing_ raised, so the change signals it sets off are ignored. A change the user makes
 * reaches ControlChanged, which reads every control back through Values(), stores the result in
 * shown_ and in the bound values, and emits userChanged(). shown_ keeps the model's CP1251 bytes
 * so that Values() returns untouched edits byte for byte.
 */
#include "app/ui/OptionsPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

#include "app/ui/Sizing.h"
#include "components/ui/CheckListBox.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"
#include "app/model/uniLanguage.h"

namespace {

using platform::FromCp1251;
using platform::ToCp1251;

// The edit's text as CP1251. While it still shows the shown value, that
// value's own bytes are kept: a byte without a Unicode letter would otherwise
// come back as "?" whenever any other control of the page changes.
std::string EditText(const QLineEdit *edit, const std::string &shown)
{
    const QString text = edit->text();
    return text == FromCp1251(shown) ? shown : ToCp1251(text);
}

// Label name for a control: "lbl" + the name without its kind prefix.
QString LabelName(const char *controlName)
{
    const QString name = QString::fromLatin1(controlName);
    // A three-letter prefix is cut for spe, edt and cbx, four for clbx, none otherwise:
    // "speNumberOfBalls1" gives "lblNumberOfBalls1", and "clbxDrawingDates" gives
    // "lblDrawingDates".
    const int prefix = name.startsWith(QLatin1String("spe")) || name.startsWith(QLatin1String("edt")) ||
                               name.startsWith(QLatin1String("cbx"))
                           ? 3
                           : name.startsWith(QLatin1String("clbx")) ? 4 : 0;
    return QLatin1String("lbl") + name.mid(prefix);
}

QLabel *MakeLabel(QWidget *parent, const char *controlName, const char *caption)
{
    // Captions come as UTF-8 source literals, unlike the model's CP1251 texts.
    auto *label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(LabelName(controlName));
    return label;
}

} // namespace

TOptionsPage::TOptionsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsOptions"));
    setWindowTitle(QStringLiteral("Характеристики"));

    // The description beside the drawing days, the DBF names below; the page
    // scrolls when the window is made too small for it.
    QWidget *content = (new TPageScroll(this))->Content();
    auto *outer = new QGridLayout(content);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    outer->addLayout(form, 0, 0);

    edtGameName_ = new QLineEdit(content);
    edtGameName_->setObjectName(QStringLiteral("edtGameName"));
    form->addRow(MakeLabel(content, "edtGameName", "Название игры"), edtGameName_);

    // Each call creates the spin box, stores it in the member passed by reference and adds it to
    // the form as a labelled row.
    auto spin = [&](QSpinBox *&box, const char *name, const char *caption) {
        box = AddSpin(content, name);
        form->addRow(MakeLabel(content, name, caption), box);
    };
    spin(speNumberOfBalls1_, "speNumberOfBalls1", "Число шаров");
    spin(speNumberOfBalls2_, "speNumberOfBalls2", "Число бонусных шаров");
    spin(speEndOfBalls1_, "speEndOfBalls1", "Нумерация шаров заканчивается");
    spin(speEndOfBalls2_, "speEndOfBalls2", "Нумерация бонусных шаров заканчивается");
    spin(speStartOfBalls1_, "speStartOfBalls1", "Нумерация шаров начинается");
    spin(speStartOfBalls2_, "speStartOfBalls2", "Нумерация бонусных шаров начинается");

    cbxMultipleAppearance_ = new QCheckBox(QStringLiteral("Допустимы повторения"), content);
    cbxMultipleAppearance_->setObjectName(QStringLiteral("cbxMultipleAppearance"));
    form->addRow(cbxMultipleAppearance_);

    auto *days = new QVBoxLayout;
    days->addWidget(MakeLabel(content, "clbxDrawingDates", "Дни проведения тиража"));
    clbxDrawingDates_ = new TExCheckListBox(content);
    clbxDrawingDates_->setObjectName(QStringLiteral("clbxDrawingDates"));
    // The items stand for the days Sun .. Sat by their place.
    for (std::string_view day : DayNames)
        clbxDrawingDates_->Items().Add(Translate(day));
    clbxDrawingDates_->SetItemHeight(13);
    // All seven days in view, at any font size.
    clbxDrawingDates_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    days->addWidget(clbxDrawingDates_);
    days->addStretch(1);
    outer->addLayout(days, 0, 1);

    // The table's file name across, its four field names two by two.
    gbxForDBFFiles_ = new QGroupBox(QStringLiteral("только для dbf файлов"), content);
    gbxForDBFFiles_->setObjectName(QStringLiteral("gbxForDBFFiles"));
    auto *dbf = new QGridLayout(gbxForDBFFiles_);
    // The file name edit spans columns 1..3. The field names sit two per row, with their labels in
    // columns 0 and 2.
    edtDBFFileName_ = AddEdit(dbf, 0, 0, "edtDBFFileName", "Имя DBF файла", 3);
    edtDateFieldName_ = AddEdit(dbf, 1, 0, "edtDateFieldName", "Имя поля 'ДАТА' в DBF ");
    edtYearFieldName_ = AddEdit(dbf, 1, 2, "edtYearFieldName", "Имя поля 'ГОД' в DBF ");
    edtDrawFieldName_ = AddEdit(dbf, 2, 0, "edtDrawFieldName", "Имя поля 'ТИРАЖ' в DBF ");
    edtBallFieldName_ = AddEdit(dbf, 2, 2, "edtBallFieldName", "Имя поля 'ШАР' в DBF ");
    // Columns 1 and 3 hold the edits, so extra width goes to them rather than to the labels.
    dbf->setColumnStretch(1, 1);
    dbf->setColumnStretch(3, 1);
    outer->addWidget(gbxForDBFFiles_, 1, 0, 1, 2);
    // Row 2 is empty; stretching it keeps the form and the group at the top when the page is
    // taller than they need.
    outer->setRowStretch(2, 1);
    outer->setColumnStretch(0, 1);

    // Defaults are shown before the signals below are connected, so building the page never emits
    // userChanged().
    SetValues(TOptionsPageValues{});

    for (QLineEdit *e : {edtGameName_, edtDBFFileName_, edtDateFieldName_, edtYearFieldName_,
                         edtDrawFieldName_, edtBallFieldName_})
        connect(e, &QLineEdit::textChanged, this, &TOptionsPage::ControlChanged);
    for (QSpinBox *s : {speNumberOfBalls1_, speNumberOfBalls2_, speEndOfBalls1_, speEndOfBalls2_,
                        speStartOfBalls1_, speStartOfBalls2_})
        connect(s, &QSpinBox::valueChanged, this, &TOptionsPage::ControlChanged);
    connect(cbxMultipleAppearance_, &QCheckBox::toggled, this, &TOptionsPage::ControlChanged);
    connect(clbxDrawingDates_, &TExCheckListBox::stateChange, this, &TOptionsPage::ControlChanged);
}

QSpinBox *TOptionsPage::AddSpin(QWidget *parent, const char *name)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The description's numbers have no limits of their own; they are short.
    box->setRange(INT_MIN, INT_MAX);
    FitSpinWidth(box, 5);
    return box;
}

QLineEdit *TOptionsPage::AddEdit(QGridLayout *grid, int row, int column, const char *name, const char *caption,
                                 int span)
{
    // The grid was created on the group box, so its parent widget is the box that owns both the
    // edit and its label.
    QWidget *box = grid->parentWidget();
    auto *edit = new QLineEdit(box);
    edit->setObjectName(QString::fromLatin1(name));
    // DBF field names have at most ten letters.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("WWWWWWWWWW")) / 2 + 12);
    grid->addWidget(MakeLabel(box, name, caption), row, column);
    grid->addWidget(edit, row, column + 1, 1, span);
    return edit;
}

void TOptionsPage::Bind(TOptionsPageValues *values)
{
    // Unbinding leaves the controls showing what they last showed.
    bound_ = values;
    if (bound_)
        ShowValues();
}

void TOptionsPage::ShowValues()
{
    if (bound_)
        SetValues(*bound_);
}

void TOptionsPage::SetValues(const TOptionsPageValues &v)
{
    // The previous flag is restored at the end rather than cleared. A SetValues reached while
    // another is still showing therefore keeps changes suppressed until the outer call finishes.
    const bool wasShowing = showing_;
    showing_ = true;
    edtGameName_->setText(FromCp1251(v.edtGameName));
    speNumberOfBalls1_->setValue(v.speNumberOfBalls1);
    speNumberOfBalls2_->setValue(v.speNumberOfBalls2);
    speEndOfBalls1_->setValue(v.speEndOfBalls1);
    speEndOfBalls2_->setValue(v.speEndOfBalls2);
    speStartOfBalls1_->setValue(v.speStartOfBalls1);
    speStartOfBalls2_->setValue(v.speStartOfBalls2);
    cbxMultipleAppearance_->setChecked(v.cbxMultipleAppearance);
    // Indices 0..6 are the places of the day items the constructor added.
    for (int i = 0; i < 7; ++i)
        clbxDrawingDates_->SetChecked(i, v.clbxDrawingDates[static_cast<std::size_t>(i)]);
    edtDBFFileName_->setText(FromCp1251(v.edtDBFFileName));
    edtDateFieldName_->setText(FromCp1251(v.edtDateFieldName));
    edtYearFieldName_->setText(FromCp1251(v.edtYearFieldName));
    edtDrawFieldName_->setText(FromCp1251(v.edtDrawFieldName));
    edtBallFieldName_->setText(FromCp1251(v.edtBallFieldName));
    // shown_ is updated after the controls are set, because EditText compares each edit against
    // these bytes.
    shown_ = v;
    // When ShowValues passes *bound_ itself, the copy is skipped. Otherwise the bound values take
    // what is now shown.
    if (bound_ && bound_ != &v)
        *bound_ = v;
    showing_ = wasShowing;
}

TOptionsPageValues TOptionsPage::Values() const
{
    TOptionsPageValues v;
    // Each text field keeps its CP1251 bytes from shown_ unless the user edited it.
    v.edtGameName = EditText(edtGameName_, shown_.edtGameName);
    v.speNumberOfBalls1 = speNumberOfBalls1_->value();
    v.speNumberOfBalls2 = speNumberOfBalls2_->value();
    v.speEndOfBalls1 = speEndOfBalls1_->value();
    v.speEndOfBalls2 = speEndOfBalls2_->value();
    v.speStartOfBalls1 = speStartOfBalls1_->value();
    v.speStartOfBalls2 = speStartOfBalls2_->value();
    v.cbxMultipleAppearance = cbxMultipleAppearance_->isChecked();
    for (int i = 0; i < 7; ++i)
        v.clbxDrawingDates[static_cast<std::size_t>(i)] = clbxDrawingDates_->Checked(i);
    v.edtDBFFileName = EditText(edtDBFFileName_, shown_.edtDBFFileName);
    v.edtDateFieldName = EditText(edtDateFieldName_, shown_.edtDateFieldName);
    v.edtYearFieldName = EditText(edtYearFieldName_, shown_.edtYearFieldName);
    v.edtDrawFieldName = EditText(edtDrawFieldName_, shown_.edtDrawFieldName);
    v.edtBallFieldName = EditText(edtBallFieldName_, shown_.edtBallFieldName);
    return v;
}

void TOptionsPage::ControlChanged()
{
    // Signals raised while SetValues writes the controls arrive here with showing_ set; they are
    // not user changes.
    if (showing_)
        return;
    // Values() reads shown_ for the untouched edits before shown_ is replaced, so their original
    // bytes survive the update.
    shown_ = Values();
    if (bound_)
        *bound_ = shown_;
    // Emitted only after the bound values hold the change, which is what receivers of
    // userChanged() rely on.
    emit userChanged();
}
