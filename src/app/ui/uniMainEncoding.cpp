// The input page of the main window: the encoding radios, the ranges of the
// training and test draws, the Init/Fill button, and the layer spin edits
// that follow the encoding. The work is done by app/model/Encoding.
#include <QButtonGroup>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include "app/model/Encoding.h"
#include "app/model/MainBaseFormats.h"
#include "app/model/uniLanguage.h"
#include "app/ui/uniMain.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace {

using platform::FromCp1251;

// Translates an English key and converts the CP1251 result to a QString. The Init/Fill caption is
// compared against this, so the check works in any interface language.
QString Tr(std::string_view english) { return FromCp1251(Translate(english)); }

// The first checked encoding radio, in the order binary, normalized, single.
std::optional<TEncodingKind> CheckedEncoding(const TFormMain &f)
{
    if (f.rbtnBinary->isChecked())
        return TEncodingKind::Binary;
    if (f.rbtnNormalized->isChecked())
        return TEncodingKind::Normalized;
    if (f.rbtnSingle->isChecked())
        return TEncodingKind::Single;
    // With no radio checked, each caller decides what to do: ApplyLayoutNoDate reports it,
    // btnInitClick falls back to Normalized, and ComputeInputLayout receives the empty optional.
    return std::nullopt;
}

// Each line becomes its own paragraph after whatever the memo already holds, unlike JoinLines,
// whose result replaces the memo's text.
void AddLines(QPlainTextEdit *memo, const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        memo->appendPlainText(QString::fromStdString(line));
}

// Builds one text so that a single setPlainText replaces the memo; for example, {"a","b"} gives
// "a\nb", and an empty vector gives an empty text.
QString JoinLines(const std::vector<std::string> &lines)
{
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string &line : lines)
        text.push_back(QString::fromStdString(line));
    return text.join(QLatin1Char('\n'));
}

} // namespace

void TFormMain::ConnectEncoding()
{
    // All three date-usage radios recompute the whole input layout through the same handler.
    for (QRadioButton *r : {rbtnUseDraw, rbtnUseDrawDate, rbtnUseOnlyDate})
        connect(r, &QRadioButton::clicked, this, &TFormMain::cbxUseDateClick);
    for (QRadioButton *r : {rbtnNormalized, rbtnBinary, rbtnSingle})
        connect(r, &QRadioButton::clicked, this, &TFormMain::rbtnEncodingClick);
    // This handler only resizes the input layer. ApplyInputLayout blocks this signal while it sets
    // the draw count itself.
    connect(speInputDraw, &QSpinBox::valueChanged, this, &TFormMain::speInputDrawChange);
    connect(btnINIt, &QPushButton::clicked, this, &TFormMain::btnInitClick);
}

void TFormMain::cbxUseDateClick()
{
    try {
        // ApplyLayers, called last, can throw on a bad hidden-layer count. The layout and spin
        // edits set before it keep their new values.
        ApplyInputLayout();
    } catch (const std::exception &e) {
        ShowMessage(e.what());
    }
}

void TFormMain::rbtnEncodingClick()
{
    if (formats_.TableOpen()) {
        // The encoding of an open base's patterns cannot change under them:
        // the base is closed.
        ShowMessage(Translate(platform::Cp1251("Изменение типа при закрытой базе!")));
        // After the base is closed the layout is not recomputed; the next encoding click, now with
        // no open base, does it.
        CloseMainClick();
        return;
    }
    // With no open base, the values per draw follow the newly checked encoding without any date
    // fields.
    ApplyLayoutNoDate();
}

void TFormMain::ApplyLayoutNoDate()
{
    // With no radio checked, the user is told and ValuesPerDraw keeps its previous value.
    const std::optional<TEncodingKind> encoding = CheckedEncoding(*this);
    if (!encoding) {
        ShowMessage(Translate(platform::Cp1251("Установите тип массива!")));
        return;
    }
    // Only ValuesPerDraw changes here. The neuron spin edits catch up on the next change of
    // speInputDraw or on a full ApplyInputLayout.
    neuro_.Layout.ValuesPerDraw = LayoutValuesNoDate(*encoding, formats_.DrawState().Game);
}

void TFormMain::speInputDrawChange(int value)
{
    // Input neurons are the number of draws times the values per draw; for example, 3 draws at 6
    // values per draw give 18.
    speInNeuron->setValue(value * neuro_.Layout.ValuesPerDraw);
    btnApplyDraw->setEnabled(true);
}

// Gathers the current layout and norm together with the radio choices and the draw count.
// ComputeInputLayout returns the new layout and control values, which are written back into neuro_
// and the spin edits.
void TFormMain::ApplyInputLayout()
{
    TLayoutControls current;
    current.Layout = neuro_.Layout;
    current.Norm = speNorm->value();
    TEncodingChoices choices;
    choices.Encoding = CheckedEncoding(*this);
    choices.UseDrawDate = rbtnUseDrawDate->isChecked();
    choices.UseOnlyDate = rbtnUseOnlyDate->isChecked();
    choices.InputDraws = speInputDraw->value();
    const TLayoutControls c = ComputeInputLayout(choices, formats_.DrawState().Game, current);
    neuro_.Layout = c.Layout;
    speNorm->setValue(c.Norm);
    {
        // The spin edit's own handler would recompute the input size.
        const QSignalBlocker block(speInputDraw);
        speInputDraw->setValue(c.InputDraws);
    }
    speInNeuron->setValue(c.InNeurons);
    speOutNeuron->setValue(c.OutNeurons);
    // The date forecast tab is shown or hidden as the computed layout says.
    PageControlMain->setTabVisible(PageControlMain->indexOf(tsDatePrognoz), c.DateTabVisible);
    // Must stay last, because ApplyLayers reads the norm and neuron spin edits that were just set
    // above.
    ApplyLayers();
}

void TFormMain::ApplyLayers()
{
    TLayerChoices layers;
    layers.Norm = speNorm->value();
    layers.InNeurons = speInNeuron->value();
    layers.OutNeurons = speOutNeuron->value();
    layers.Hidden.clear();
    // Hidden-layer sizes are taken from column 1 of rows 1 through the speLayers value, in row
    // order.
    for (int row = 1; row <= speLayers->value(); ++row) {
        const QTableWidgetItem *item = stgNeuronsInLayer->item(row, 1);
        bool ok = false;
        // A missing cell leaves ok false, so it fails just like unparseable text. Text such as "
        // 12 " is trimmed and read as 12; "-3" parses but is rejected below.
        const int n = item ? item->text().trimmed().toInt(&ok) : 0;
        // The first bad row throws before ::ApplyLayers is called, so neuro_ keeps its old layers
        // and btnBeginTeach is not disabled.
        if (!ok || n < 0)
            throw ENeuronCountError(NeuralMessages::Format(NeuralMessages::NeuronCount));
        layers.Hidden.push_back(n);
    }
    ::ApplyLayers(neuro_, layers);
    // The patterns went with the old layers.
    btnBeginTeach->setEnabled(false);
}

void TFormMain::btnInitClick()
{
    if (!document_.CheckOpened())
        return;
    TDataSet &table = formats_.TableMain();
    try {
        // The caption picks the mode. Init rebuilds the layers from the controls. Fill keeps a
        // just-loaded network, enables continued training and turns the caption back to Init. Any
        // other caption skips both branches.
        if (btnINIt->text() == Tr("Init")) {
            ApplyLayers();
        } else if (btnINIt->text() == Tr("Fill")) {
            // A network was just loaded: its weights stay.
            btnContinueTeach->setEnabled(true);
            btnINIt->setText(Tr("Init"));
        }
        btnApplyDraw->setEnabled(false);

        TPatternChoices choices;
        // With no encoding radio checked, the patterns are built as Normalized.
        choices.Encoding = CheckedEncoding(*this).value_or(TEncodingKind::Normalized);
        choices.Train = {seYearFromNeuro->value(), seDrawFromNeuro->value(), seYearToNeuro->value(),
                         seDrawToNeuro->value()};
        choices.UseTest = cbxUseTest->isChecked();
        choices.Test = {seYearFromNeuroTest->value(), seDrawFromNeuroTest->value(), seYearToNeuroTest->value(),
                        seDrawToNeuroTest->value()};
        choices.InputDraws = speInputDraw->value();
        choices.Norm = speNorm->value();
        const TPatternBuild build = BuildPatterns(table, formats_.DrawState().Game, neuro_, choices, *this);
        // Only the memo contents that BuildPatterns returns are touched: inputs and outputs
        // replace their memos, while test lines are appended to Memo.
        if (build.MemoIn)
            MemoIn->setPlainText(JoinLines(*build.MemoIn));
        if (build.MemoOut)
            MemoOut->setPlainText(JoinLines(*build.MemoOut));
        if (build.TestMemo)
            AddLines(Memo, *build.TestMemo);
    } catch (const std::exception &e) {
        // Steps already done before the throw stay done; for example, the caption may already read
        // Init and Apply stays disabled.
        ShowMessage(e.what());
    }
    // Training may begin only on patterns that fit the network.
    btnBeginTeach->setEnabled(PatternsFitNetwork(neuro_));
}
