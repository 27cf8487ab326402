// The forecast pages of the main window: forecast from a draw, by date and
// continuously, the per-epoch pickers and the result memos. The work is done
// by app/model/Forecast; the window reads its controls and shows the lines.
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "app/model/Forecast.h"
#include "app/model/MainBaseFormats.h"
#include "app/model/uniLanguage.h"
#include "app/ui/uniMain.h"
#include "components/DateUtils.h"
#include "components/ui/CaptionPanel.h"
#include "components/ui/DropDownEdits.h"
#include "components/ui/SpeedButton.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace {

// The forecast results as the window shows them.
class TFormForecastView : public TForecastView {
public:
    // Holds a reference to the form, so each view is made on the stack for a single forecast call.
    explicit TFormForecastView(TFormMain &form) : form_(form) {}
    void ClearMemo() override { form_.Memo->clear(); }
    // Each line goes to both Memo and memCheck. ClearMemo clears only Memo, so memCheck keeps
    // gathering lines until it is cleared on its own.
    void AddLine(const std::string &line) override
    {
        const QString text = QString::fromStdString(line);
        form_.Memo->appendPlainText(text);
        form_.memCheck->appendPlainText(text);
    }
    // The counters appear as plain decimal numbers in their labels.
    void SetTotalPick(std::int32_t n) override { form_.lblTotalPick->setText(QString::number(n)); }
    void SetAllPick(std::int32_t n) override { form_.lblAllPick->setText(QString::number(n)); }
    void SetOutAllResultArray(std::int32_t n) override { form_.lblOutAllResultArray->setText(QString::number(n)); }
    void ClearCompareMemo() override { form_.memoCompare->clear(); }

private:
    TFormMain &form_;
};

TForecastChoices ReadForecastChoices(const TFormMain &f)
{
    TForecastChoices c;
    // Binary wins when both Binary and Single are checked, and Normalized is used when neither is.
    // Unlike CheckedEncoding, a choice is always made here.
    c.Encoding = f.rbtnBinary->isChecked() ? TEncodingKind::Binary
                 : f.rbtnSingle->isChecked() ? TEncodingKind::Single
                                             : TEncodingKind::Normalized;
    c.InputDraws = f.speInputDraw->value();
    c.Norm = f.speNorm->value();
    c.InputYear = f.speYearCheckIn->value();
    c.InputDraw = f.speDrawCheckIn->value();
    c.Cycle = f.speCycle->value();
    c.Cont = f.speCont->value();
    c.PickCount = f.spePickCount->value();
    c.AllowCoin = f.speAllowCoin->value();
    c.NumInVariantGreat = f.speNumInVariantGreat->value();
    c.NumInVariantLess = f.speNumInVariantLess->value();
    return c;
}

} // namespace

void TFormMain::StepForecastDate(int days)
{
    const TDateTime date = deDatePrognoz->Date();
    // A date of 0 is stepped from CurrentDate() instead, so pressing next on it gives the day
    // after today.
    deDatePrognoz->SetDate((date == 0 ? CurrentDate() : date) + days);
}

void TFormMain::ConnectForecast()
{
    connect(btnPrognoz, &QPushButton::clicked, this, &TFormMain::btnPrognozClick);
    connect(btnPrognozDate, &QPushButton::clicked, this, &TFormMain::btnPrognozDateClick);
    connect(sbtnPrevDate, &TExSpeedButton::clicked, this,
            [this] { StepForecastDate(-1); });
    connect(sbtnNextDate, &TExSpeedButton::clicked, this,
            [this] { StepForecastDate(1); });
    connect(btnContStart, &QPushButton::clicked, this, &TFormMain::btnContStartClick);
    // Both boxes share one handler, which refuses to leave both of them checked.
    for (QCheckBox *box : {cbxAnyVariants, cbxOneVariant})
        connect(box, &QCheckBox::clicked, this, &TFormMain::CheckAnyOneVariants);
    connect(btnShowOutResultArray, &QPushButton::clicked, this, &TFormMain::btnShowOutResultArrayClick);
    connect(btnClearOutResultArray, &QPushButton::clicked, this, &TFormMain::btnClearOutResultArrayClick);
    // The check panel's caption button clears the result array, the same as
    // btnClearOutResultArray.
    connect(cpnlCheck, &TCaptionPanel::btnClick, this, &TFormMain::btnClearOutResultArrayClick);
    connect(btnClearAllResult, &QPushButton::clicked, this, &TFormMain::btnClearAllResultClick);
}

void TFormMain::btnPrognozDateClick()
{
    // Only on a date the user gave. A text typed there that is no date was
    // reported as the focus left the edit (the click took it); an empty edit
    // is reported here.
    TDateTime date = 0;
    try {
        date = deDatePrognoz->CheckedDate();
    } catch (const EConvertError &) {
        if (!deDatePrognoz->TextStored() || !deDatePrognoz->CheckOnExit())
            ShowMessage(platform::ToCp1251(deDatePrognoz->InvalidDateMessage()));
        // Focus and selection go back to the edit so the date can be retyped; no forecast runs.
        deDatePrognoz->setFocus(Qt::OtherFocusReason);
        deDatePrognoz->selectAll();
        return;
    }
    const TForecastChoices choices = ReadForecastChoices(*this);
    const TGameState &game = formats_.DrawState().Game;
    // The variant store is reset to the speCycle count, with as many values per variant as the
    // encoding and game require, before the date check fills it.
    ResetVariants(neuro_, choices.Cycle, ValuesPerVariant(choices.Encoding, game));
    TFormForecastView view(*this);
    // forecastFailed_ is true exactly when CheckResultByDate returned false.
    forecastFailed_ = !CheckResultByDate(game, neuro_, choices, 0, date, view, *this);
}

void TFormMain::btnContStartClick()
{
    // Without an opened base there is no continuous forecast. Unlike the one-shot forecasts, the
    // variants are not reset here.
    if (!document_.CheckOpened())
        return;
    TFormForecastView view(*this);
    ContinuousForecast(formats_.TableMain(), formats_.DrawState().Game, neuro_, ReadForecastChoices(*this), view,
                       *this);
}

void TFormMain::CheckAnyOneVariants()
{
    // Checking both clears both; for example, Any is on and then One is clicked, and both end up
    // off.
    if (cbxAnyVariants->isChecked() && cbxOneVariant->isChecked()) {
        cbxAnyVariants->setChecked(false);
        cbxOneVariant->setChecked(false);
    }
}

void TFormMain::btnShowOutResultArrayClick()
{
    // An empty array is reported, and memCheck keeps its old text.
    if (neuro_.Variants.empty()) {
        ShowMessage(Translate(platform::Cp1251("Выходной массив результатов пустой")));
        return;
    }
    memCheck->clear();
    for (const std::string &line : VariantLines(neuro_.Variants))
        memCheck->appendPlainText(QString::fromStdString(line));
}

void TFormMain::btnClearOutResultArrayClick()
{
    memCheck->clear();
    // The display and the stored variants are cleared together, so they stay in step.
    neuro_.Variants.clear();
}

void TFormMain::btnClearAllResultClick()
{
    // Once the cumulative results are emptied, a later cumulative comparison has nothing to
    // compare.
    neuro_.CumulativeResults.clear();
    lblOutAllResultArray->clear();
}

void TFormMain::btnPrognozClick()
{
    const TForecastChoices choices = ReadForecastChoices(*this);
    // The choices are read here for the reset, then read again inside CheckResult.
    ResetVariants(neuro_, choices.Cycle, ValuesPerVariant(choices.Encoding, formats_.DrawState().Game));
    CheckResult(0);
}

// The :: prefix calls the model's free function; without it the name resolves to this member,
// which would call itself.
void TFormMain::CheckResult(int k)
{
    TFormForecastView view(*this);
    forecastFailed_ = !::CheckResult(formats_.TableMain(), formats_.DrawState().Game, neuro_,
                                     ReadForecastChoices(*this), k, view, *this);
}

// The variants are not reset here; picking works on whatever neuro_ already holds.
void TFormMain::PickNumbers()
{
    TFormForecastView view(*this);
    forecastFailed_ = !::PickNumbers(formats_.TableMain(), formats_.DrawState().Game, neuro_,
                                     ReadForecastChoices(*this), view, *this);
}

// Like PickNumbers, this picks from the current variants without resetting them and records
// failure in forecastFailed_.
void TFormMain::PickOneVariant()
{
    TFormForecastView view(*this);
    forecastFailed_ = !::PickOneVariant(formats_.TableMain(), formats_.DrawState().Game, neuro_,
                                        ReadForecastChoices(*this), view, *this);
}
