// The network page: the parameter controls pass their values to the network
// as they change, the layer grid and the Apply buttons, Tune, the weight
// count, and saving and loading the network with the training context the
// window keeps in the file.
#include "app/ui/uniMain.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <array>
#include <memory>
#include <vector>

#include "app/model/MainBaseFormats.h"
#include "app/model/NetConfig.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace {

using platform::FromCp1251;

QString Tr(std::string_view english) { return FromCp1251(Translate(english)); }

// Status panel of the parameter conversion errors.
constexpr int ParamStatusPanel = 1;

// The controls that would rebuild or replace the network are disabled while
// the network file is read or written, and get back their state after.
class TBusyCommands {
public:
    explicit TBusyCommands(QWidget &window)
    {
        for (std::string_view name : NetBusyCommands)
            if (auto *w = window.findChild<QWidget *>(QString::fromLatin1(name.data(), qsizetype(name.size())))) {
                saved_.push_back({w, w->isEnabled()});
                w->setEnabled(false);
            }
    }
    ~TBusyCommands()
    {
        for (const auto &[w, enabled] : saved_)
            w->setEnabled(enabled);
    }
    TBusyCommands(const TBusyCommands &) = delete;
    TBusyCommands &operator=(const TBusyCommands &) = delete;

private:
    std::vector<std::pair<QWidget *, bool>> saved_;
};

// The layer grid's OnEnter.
class TEnterFilter : public QObject {
public:
    TEnterFilter(QObject *parent, std::function<void()> onEnter) : QObject(parent), onEnter_(std::move(onEnter)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            onEnter_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onEnter_;
};

void SetCaptionColour(QPushButton *button, bool changed)
{
    QPalette p = button->palette();
    const QColor colour = changed ? QColor(Qt::red) : p.color(QPalette::Active, QPalette::WindowText);
    for (auto group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::ButtonText, colour);
    button->setPalette(p);
}

// The grid: headings, then one row per hidden layer: its number from 0 and
// its neuron count.
void FillGrid(QTableWidget *grid, const std::vector<int> &counts)
{
    const QSignalBlocker block(grid);
    grid->setRowCount(int(counts.size()) + 1);
    grid->setColumnCount(2);
    grid->setItem(0, 0, new QTableWidgetItem(Tr(msgNumLayer)));
    grid->setItem(0, 1, new QTableWidgetItem(Tr(msgNeurons)));
    for (int i = 1; i <= int(counts.size()); ++i) {
        grid->setItem(i, 0, new QTableWidgetItem(QString::number(i - 1)));
        grid->setItem(i, 1, new QTableWidgetItem(QString::number(counts[i - 1])));
    }
}

} // namespace

// The open base's file name as the network file keeps it (CP1251), empty
// with no base open.
static std::string OpenBaseName(TFormMain &w)
{
    return w.Formats().TableOpen() ? platform::FromUtf8(w.Document().CurrentBaseFile()) : std::string();
}

// What the window holds about the training now, for the network file.
static TNetContext CurrentNetContext(TFormMain &w)
{
    TNetContext c;
    c.BaseName = OpenBaseName(w);
    c.YearFrom = w.seYearFromNeuro->value();
    c.YearTo = w.seYearToNeuro->value();
    c.DrawFrom = w.seDrawFromNeuro->value();
    c.DrawTo = w.seDrawToNeuro->value();
    c.Binary = w.rbtnBinary->isChecked();
    const TGameState &game = w.Formats().DrawState().Game;
    c.BallsPerDraw = game.BallsPerDraw;
    c.EndOfBalls1 = game.EndOfBalls1;
    const TNeuroState &neuro = w.Neuro();
    c.ValuesPerDraw = neuro.Layout.ValuesPerDraw;
    c.RecordCount = w.Formats().TableOpen() ? w.Formats().TableMain().RecordCount() : neuro.RecordCount;
    c.UseDrawDate = neuro.Layout.UseDrawDate;
    c.OnlyDateInput = neuro.Layout.OnlyDateInput;
    return c;
}

// The edits of the network page that hold one of the network's decimals.
static std::array<std::pair<QLineEdit *, TNetDecimal>, 7> DecimalEdits(TFormMain &w)
{
    return {{
        {w.edtMomentum, TNetDecimal::Momentum},
        {w.edtTeachRate, TNetDecimal::TeachRate},
        {w.edtIdentError, TNetDecimal::IdentErr},
        {w.edtMaxTeachErrorValue, TNetDecimal::MaxTeachErrorValue},
        {w.edtMidTeachErrorValue, TNetDecimal::MidTeachErrorValue},
        {w.edtMaxTestErrorValue, TNetDecimal::MaxTestErrorValue},
        {w.edtMidTestErrorValue, TNetDecimal::MidTestErrorValue},
    }};
}

// The track bar's position as the network's Alpha.
static void AlphaToNet(TFormMain &w, int position)
{
    w.Neuro().Net.SetAlpha(AlphaFromPosition(position));
    w.sttAlpha->setText(QString::fromStdString(DecimalText(AlphaFromPosition(position))));
}

// An edit's text as the network's decimal `which`. A text that is no number
// (an edit half typed) leaves the member as it was; the status bar says why
// until the text is a number.
static void DecimalToNet(TFormMain &w, QLineEdit *edit, TNetDecimal which)
{
    const std::string error = SetNetDecimal(w.Neuro().Net, which, platform::ToCp1251(edit->text()));
    const QString shown = edit->property("conversionError").toString();
    if (!error.empty()) {
        w.ShowStatus(error, ParamStatusPanel);
        edit->setProperty("conversionError", FromCp1251(error));
    } else if (!shown.isEmpty()) {
        if (w.StatusText(ParamStatusPanel) == shown)
            w.ShowStatus(std::string(), ParamStatusPanel);
        edit->setProperty("conversionError", QString());
    }
}

void TFormMain::ParamsToNet()
{
    AlphaToNet(*this, tbrAlpha->value());
    for (const auto &[edit, which] : DecimalEdits(*this))
        DecimalToNet(*this, edit, which);
}

void TFormMain::ConnectNetConfig()
{
    TNeuralNetBP &net = neuro_.Net;

    connect(tbrAlpha, &QSlider::valueChanged, this, [this](int position) { AlphaToNet(*this, position); });
    for (const auto &[edit, which] : DecimalEdits(*this))
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit = edit, which = which] { DecimalToNet(*this, edit, which); });

    const std::pair<QCheckBox *, TNetFlag> flags[] = {
        {cbxEpoch, TNetFlag::Epoch},
        {cbxMaxTeachError, TNetFlag::MaxTeachError},
        {cbxMidTeachError, TNetFlag::MidTeachError},
        {cbxTeachIdent, TNetFlag::TeachIdent},
        {cbxMaxTestError, TNetFlag::MaxTestError},
        {cbxMidTestError, TNetFlag::MidTestError},
        {cbxTestIdent, TNetFlag::TestIdent},
        {cbxUseTestCoinNum, TNetFlag::UseTestCoinNum},
    };
    for (const auto &[box, which] : flags)
        connect(box, &QCheckBox::toggled, this, [&net, which = which](bool on) { SetNetFlag(net, which, on); });
    // Using a test set switches the test criterion with it.
    connect(cbxUseTest, &QCheckBox::toggled, this, [this, &net](bool on) {
        SetNetFlag(net, TNetFlag::TestIdent, on);
        const QSignalBlocker block(cbxTestIdent);
        cbxTestIdent->setChecked(on);
    });
    // These two of the training panel re-apply the coincidence test's values.
    connect(cbxResetIfNooStop, &QCheckBox::toggled, this,
            [this, &net] { SetNetFlag(net, TNetFlag::UseTestCoinNum, cbxUseTestCoinNum->isChecked()); });
    connect(speIfNooStopEpoch, &QSpinBox::valueChanged, this,
            [this, &net] { SetNetCount(net, TNetCount::TestCoinNum, speTestCoinNum->value()); });

    const std::pair<QSpinBox *, TNetCount> counts[] = {
        {speEpochCount, TNetCount::EpochCount},
        {speTeachIdentValue, TNetCount::TeachIdentCount},
        {speTestIdentValue, TNetCount::TestIdentCount},
        {speTestCoinNum, TNetCount::TestCoinNum},
        {speNorm, TNetCount::Norm},
    };
    for (const auto &[spin, which] : counts)
        connect(spin, &QSpinBox::valueChanged, this, [&net, which = which](int v) { SetNetCount(net, which, v); });

    connect(speLayers, &QSpinBox::valueChanged, this, &TFormMain::speLayersChange);
    connect(speInNeuron, &QSpinBox::valueChanged, this, &TFormMain::NetIsChanged);
    connect(speOutNeuron, &QSpinBox::valueChanged, this, &TFormMain::NetIsChanged);
    connect(stgNeuronsInLayer, &QTableWidget::cellChanged, this, &TFormMain::NetIsChanged);
    stgNeuronsInLayer->installEventFilter(new TEnterFilter(stgNeuronsInLayer, [this] { NetIsChanged(); }));

    connect(btnApply, &QPushButton::clicked, this, &TFormMain::btnApplyClick);
    connect(btnApplyDraw, &QPushButton::clicked, this, &TFormMain::btnApplyClick);
    connect(btnTune, &QPushButton::clicked, this, &TFormMain::btnTuneClick);
    connect(btnWeightCount, &QPushButton::clicked, this, &TFormMain::btnWeightCountClick);
    connect(btnNetSave, &QPushButton::clicked, this, &TFormMain::btnNetSaveClick);
    connect(btnNetLoad, &QPushButton::clicked, this, &TFormMain::btnNetLoadClick);
}

void TFormMain::FillLayerGrid() { FillGrid(stgNeuronsInLayer, std::vector<int>(speLayers->value(), NewLayerNeurons)); }

void TFormMain::speLayersChange()
{
    const int old = stgNeuronsInLayer->rowCount() - 1;
    const int rows = speLayers->value();
    {
        const QSignalBlocker block(stgNeuronsInLayer);
        stgNeuronsInLayer->setRowCount(rows + 1);
        for (int i = 1; i <= rows; ++i) {
            stgNeuronsInLayer->setItem(i, 0, new QTableWidgetItem(QString::number(i - 1)));
            if (i > old || !stgNeuronsInLayer->item(i, 1))
                stgNeuronsInLayer->setItem(i, 1, new QTableWidgetItem(QString::number(NewLayerNeurons)));
        }
    }
    NetIsChanged();
}

void TFormMain::NetIsChanged()
{
    // During a load or save the buttons stay off; they come back afterwards.
    const bool allowed = NetCommandsAllowed(neuro_.Net);
    for (QPushButton *b : {btnApply, btnApplyDraw}) {
        if (allowed)
            b->setEnabled(true);
        SetCaptionColour(b, true);
    }
}

void TFormMain::NetNotChanged()
{
    for (QPushButton *b : {btnApply, btnApplyDraw}) {
        b->setEnabled(false);
        SetCaptionColour(b, false);
    }
}

void TFormMain::btnApplyClick()
{
    if (!NetCommandsAllowed(neuro_.Net))
        return;
    try {
        ApplyLayers();
    } catch (const std::exception &e) {
        ShowMessage(e.what());
        return;
    }
    NetNotChanged();
}

void TFormMain::btnTuneClick() { TuneFromNetwork(); }

void TFormMain::btnWeightCountClick() { ShowMessage(WeightCountText(neuro_.Net)); }

void TFormMain::TuneFromNetwork()
{
    const TNeuralNetBP &net = neuro_.Net;
    {
        // Filling the controls must not write back into the network: the
        // track bar would give Alpha back cut to two decimals.
        std::vector<std::unique_ptr<QSignalBlocker>> blocks;
        for (QObject *o : std::initializer_list<QObject *>{
                 speLayers, stgNeuronsInLayer, speInNeuron, speOutNeuron, tbrAlpha, edtMomentum, edtTeachRate,
                 edtIdentError, cbxEpoch, speEpochCount, cbxMaxTeachError, edtMaxTeachErrorValue, cbxMidTeachError,
                 edtMidTeachErrorValue, cbxMaxTestError, edtMaxTestErrorValue, cbxMidTestError, edtMidTestErrorValue,
                 cbxTeachIdent, speTeachIdentValue, cbxTestIdent, speTestIdentValue, cbxUseTestCoinNum,
                 speTestCoinNum, speNorm})
            blocks.push_back(std::make_unique<QSignalBlocker>(o));

        // 1.-2. The layers.
        std::vector<int> hidden = HiddenLayerCounts(net);
        speLayers->setValue(int(hidden.size()));
        hidden.resize(std::size_t(speLayers->value()), NewLayerNeurons);
        FillGrid(stgNeuronsInLayer, hidden);
        speInNeuron->setValue(net.GetInputCount());
        speOutNeuron->setValue(net.GetOutputCount());

        // 3. The parameters.
        auto text = [](double v) { return QString::fromStdString(DecimalText(v)); };
        tbrAlpha->setValue(AlphaPosition(net.Alpha()));
        sttAlpha->setText(text(net.Alpha()));
        edtMomentum->setText(text(net.Momentum()));
        edtTeachRate->setText(text(net.TeachRate()));
        edtIdentError->setText(text(net.IdentErr));
        cbxEpoch->setChecked(net.Epoch);
        speEpochCount->setValue(net.EpochCount());
        cbxMaxTeachError->setChecked(net.MaxTeachError);
        edtMaxTeachErrorValue->setText(text(net.MaxTeachErrorValue));
        cbxMidTeachError->setChecked(net.MidTeachError);
        edtMidTeachErrorValue->setText(text(net.MidTeachErrorValue));
        cbxMaxTestError->setChecked(net.MaxTestError);
        edtMaxTestErrorValue->setText(text(net.MaxTestErrorValue));
        cbxMidTestError->setChecked(net.MidTestError);
        edtMidTestErrorValue->setText(text(net.MidTestErrorValue));
        cbxTeachIdent->setChecked(net.TeachIdent);
        speTeachIdentValue->setValue(net.TeachIdentCount());
        cbxTestIdent->setChecked(net.TestIdent);
        speTestIdentValue->setValue(net.TestIdentCount);
        cbxUseTestCoinNum->setChecked(net.UseTestCoinNum);
        speTestCoinNum->setValue(net.TestCoinNum);
        speNorm->setValue(net.Norm);
        for (QLineEdit *e : {edtMomentum, edtTeachRate, edtIdentError, edtMaxTeachErrorValue, edtMidTeachErrorValue,
                             edtMaxTestErrorValue, edtMidTestErrorValue})
            e->setProperty("conversionError", QString());
    }

    // 4. After a load: the training context the network was saved with.
    if (neuro_.NetLoaded) {
        const TNetContext saved = SavedContext(net);
        seYearFromNeuro->setValue(saved.YearFrom);
        seYearToNeuro->setValue(saved.YearTo);
        seDrawFromNeuro->setValue(saved.DrawFrom);
        seDrawToNeuro->setValue(saved.DrawTo);
        sttEpoch->setText(QString::number(net.EpochCurrent));
        // The game belongs to the open base: its table has the base's ball
        // fields, whatever the network was trained on.
        if (!formats_.TableOpen()) {
            TGameState &game = formats_.DrawState().Game;
            game.BallsPerDraw = saved.BallsPerDraw;
            game.EndOfBalls1 = saved.EndOfBalls1;
        }
        neuro_.RecordCount = saved.RecordCount;

        // The input kind: set without its handler, which would rebuild the
        // layers and lose the weights just loaded; the layout takes the
        // file's flags instead.
        {
            const QSignalBlocker b0(grpInputKind), b1(rbtnUseDraw), b2(rbtnUseDrawDate), b3(rbtnUseOnlyDate);
            (saved.OnlyDateInput ? rbtnUseOnlyDate : saved.UseDrawDate ? rbtnUseDrawDate : rbtnUseDraw)
                ->setChecked(true);
        }
        neuro_.Layout.OnlyDateInput = saved.OnlyDateInput;
        neuro_.Layout.UseDrawDate = saved.UseDrawDate;
        neuro_.Layout.DateOffset = saved.OnlyDateInput || saved.UseDrawDate ? 3 : 0;
        PageControlMain->setTabVisible(PageControlMain->indexOf(tsDatePrognoz), saved.OnlyDateInput);

        // The encoding: its radio's click handler runs when it changes.
        QRadioButton *encoding = saved.Binary ? rbtnBinary : rbtnNormalized;
        if (!encoding->isChecked()) {
            if (encoding->isEnabled())
                encoding->click();
            else
                encoding->setChecked(true);
        }
        // The width of an encoded draw and the scale of its balls as the
        // network was trained with them.
        neuro_.Layout.ValuesPerDraw = saved.ValuesPerDraw;
        speNorm->setValue(saved.Binary ? 1 : saved.EndOfBalls1);
        sttError->setText(QString::fromStdString(DecimalText(net.LastTeachError)));

        if (const auto warning = BaseNameMismatch(OpenBaseName(*this), saved.BaseName))
            ShowMessage(*warning);
    }

    // 5.
    NetNotChanged();
}

bool TFormMain::SaveNetworkFile(const QString &fileName)
{
    TNeuralNetBP &net = neuro_.Net;
    // A save or load is running already (the auto-save timer fired inside
    // it): this one is skipped.
    if (!NetCommandsAllowed(net))
        return false;
    const std::string path = fileName.toStdString();
    try {
        const TBusyCommands busy(*this);
        SaveNetworkWithContext(net, path, CurrentNetContext(*this));
    } catch (const std::exception &e) {
        ShowMessage(Translate(msgSaveToFileError) + " " + platform::FromUtf8(path) + "\n" + e.what());
        return false;
    }
    // The weights are in a file now.
    neuro_.WeightsChanged = false;
    return true;
}

void TFormMain::btnNetSaveClick() { SaveNetworkAs(); }

bool TFormMain::SaveNetworkAs()
{
    if (!NetCommandsAllowed(neuro_.Net))
        return false;
    TFileDialogRequest request;
    request.Name = "SaveDialogNet";
    request.Filter = NetFileFilter;
    request.DefaultExt = NetFileExt;
    request.InitialDir = programFolder_.toStdString();
    request.Title = Translate(platform::Cp1251("Сохранить обученную нейросеть"));
    const std::optional<TChosenFile> chosen = ChooseSaveFile(request);
    if (!chosen)
        return false;
    QString fileName = QString::fromStdString(chosen->FileName);
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".") + QString::fromLatin1(NetFileExt);
    if (!SaveNetworkFile(fileName))
        return false;
    neuro_.NetFile = fileName.toStdString();
    return true;
}

bool TFormMain::KeepTrainedNetwork()
{
    if (!neuro_.WeightsChanged)
        return true;
    switch (Ask(Translate(msgSaveTrainedNetwork), TQuestionButtons::YesNoCancel)) {
    case TAnswer::No:
        return true;
    case TAnswer::Cancel:
        return false;
    case TAnswer::Yes:
        break;
    }
    // Into the file the network page saved to or loaded from last, else
    // where its save dialog says; a cancelled dialog or a failed save
    // keeps the window.
    if (neuro_.NetFile.empty())
        return SaveNetworkAs();
    return SaveNetworkFile(QString::fromStdString(neuro_.NetFile));
}

void TFormMain::btnNetLoadClick()
{
    TNeuralNetBP &net = neuro_.Net;
    if (!NetCommandsAllowed(net))
        return;
    TFileDialogRequest request;
    request.Name = "OpenDialogNet";
    request.Filter = NetFileFilter;
    request.DefaultExt = NetFileExt;
    request.InitialDir = programFolder_.toStdString();
    const std::optional<std::string> chosen = ChooseOpenFile(request);
    if (!chosen)
        return;

    const QString initCaption = btnINIt->text();
    neuro_.NetLoaded = true;
    // The next pattern build keeps the loaded weights.
    btnINIt->setText(Tr("Fill"));
    try {
        const TBusyCommands busy(*this);
        LoadNetwork(net, *chosen);
    } catch (const std::exception &e) {
        // The network is as it was before (the load checks the file before
        // it touches the network), and so is the window; the message says
        // which file and why.
        neuro_.NetLoaded = false;
        btnINIt->setText(initCaption);
        ShowMessage(Translate(msgFileOpenError) + ": " + WithFileName(*chosen, e.what()));
        return;
    }
    neuro_.WeightsChanged = false;
    neuro_.NetFile = *chosen;
    btnNetLoad->setEnabled(true);
    btnBeginTeach->setEnabled(false);
    btnContinueTeach->setEnabled(false);
    btnContinueTeach->setText(Tr("Continue Teach"));
    TuneFromNetwork();
    neuro_.NetLoaded = false;
}
