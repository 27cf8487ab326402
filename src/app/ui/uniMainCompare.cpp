// The comparison page of the main window: the forecast variants or the
// cumulative results against the real draws of a range, listed in memoCompare.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "app/model/Compare.h"
#include "app/ui/uniMain.h"
#include "app/model/MainBaseFormats.h"
#include "components/ui/CaptionPanel.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace {

// Copies the check range (from year and draw, to year and draw), the coin count, the compare-all
// box and whether the binary radio is checked. It is read afresh on each click, so the comparison
// always uses the controls as they are at that moment.
TCompareChoices ReadCompareChoices(const TFormMain &form)
{
    TCompareChoices c;
    c.YearFrom = form.seYearFromCheck->value();
    c.DrawFrom = form.seDrawFromCheck->value();
    c.YearTo = form.seYearToCheck->value();
    c.DrawTo = form.seDrawToCheck->value();
    c.NumOfCoins = form.seNumOfCoins->value();
    c.CompareAll = form.cbxCompareAll->isChecked();
    c.Binary = form.rbtnBinary->isChecked();
    return c;
}

void ShowCompareOutput(QPlainTextEdit *memo, const TCompareOutput &out)
{
    // A result that never started leaves the memo as it was, so earlier output stays visible.
    if (!out.Started)
        return;
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(out.Lines.size()));
    for (const std::string &line : out.Lines)
        lines.append(platform::FromCp1251(line));
    // The memo is cleared first, so output that started but has no lines leaves it empty rather
    // than showing the previous comparison.
    memo->clear();
    if (!lines.isEmpty())
        memo->setPlainText(lines.join(QLatin1Char('\n')));
}

} // namespace

void TFormMain::ConnectCompare()
{
    connect(btnCompare, &QPushButton::clicked, this, &TFormMain::btnCompareClick);
    connect(btnCompareOutCum, &QPushButton::clicked, this, &TFormMain::btnCompareOutCumClick);
    connect(cpnlCompare, &TCaptionPanel::btnClick, this, &TFormMain::cpnlCompareBtnClick);
}

void TFormMain::cpnlCompareBtnClick() { memoCompare->clear(); }

void TFormMain::btnCompareClick()
{
    // When CheckOpened reports no opened base, nothing is compared and the memo is not touched.
    if (!document_.CheckOpened())
        return;
    try {
        ShowCompareOutput(memoCompare, CompareVariants(formats_.TableMain(), formats_.DrawState().Game, neuro_,
                                                       ReadCompareChoices(*this), *this));
    } catch (const std::exception &e) {
        // If the comparison throws, ShowCompareOutput is never reached, so the memo keeps its
        // previous text and only the message is shown.
        ShowMessage(e.what());
    }
}

void TFormMain::btnCompareOutCumClick()
{
    if (!document_.CheckOpened())
        return;
    try {
        // Runs the same path as btnCompareClick, but compares the cumulative results held in
        // neuro_ instead of the forecast variants.
        ShowCompareOutput(memoCompare, CompareCumulative(formats_.TableMain(), formats_.DrawState().Game,
                                                         neuro_.CumulativeResults, ReadCompareChoices(*this), *this));
    } catch (const std::exception &e) {
        ShowMessage(e.what());
    }
}
