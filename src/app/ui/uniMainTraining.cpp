// Training control of the main window: the buttons of the training panel,
// batch, stop and cycle, the auto-save timer, the end sound, and what the
// window locks while a run is going on. The runs themselves are driven by
// TTrainingControl (app/model/Training.h).
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSoundEffect>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <utility>
#include <vector>

#include "app/model/Encoding.h"
#include "app/model/MainBaseFormats.h"
#include "app/model/NetConfig.h"
#include "app/model/uniLanguage.h"
#include "app/ui/uniMain.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"
#include "platform/Events.h"

namespace {

using platform::FromCp1251;

// Controls that stay usable while training: stopping, the variant options,
// and looking at the results.
bool StaysEnabled(const QString &name)
{
    static const char *const names[] = {
        "btnContinueTeach", "btnStop", "cbxAnyVariants", "cbxOneVariant", "spePickCount", "speAllowCoin",
        "speNumInVariantGreat", "speNumInVariantLess", "btnShowOutResultArray",
    };
    for (const char *n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// Menu items that stay usable: closing the program, and viewing.
bool ActionStaysEnabled(const QString &name)
{
    static const char *const names[] = {"Exit1", "mnuRawView", "mnuSizeReset", "mnuHelp", "mnuProgInfo"};
    for (const char *n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// A control that gives a command or changes a value.
bool IsCommandControl(QWidget *w)
{
    if (qobject_cast<QScrollBar *>(w))
        return false;
    return qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
           qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSlider *>(w) ||
           qobject_cast<QTableWidget *>(w);
}

class TTrainingWindowView : public TTrainingView {
public:
    explicit TTrainingWindowView(TFormMain &form) : form_(form) {}

    TTrainingChoices Choices() override
    {
        TTrainingChoices c;
        c.EpochCount = form_.speEpochCount->value();
        c.AnyVariants = form_.cbxAnyVariants->isChecked();
        c.OneVariant = form_.cbxOneVariant->isChecked();
        c.CheckEpoch = form_.cbxCheckEpoch->isChecked();
        c.CheckEvery = form_.speCheckEpoch->value();
        c.ResetIfNoStop = form_.cbxResetIfNooStop->isChecked();
        c.ResetAfter = form_.speIfNooStopEpoch->value();
        c.BatchRuns = form_.speCont->value();
        c.CycleRuns = form_.speCycle->value();
        const TGameState &game = form_.Formats().DrawState().Game;
        c.ValuesPerVariant = form_.rbtnBinary->isChecked() ? game.EndOfBalls1 : game.BallsPerDraw;
        return c;
    }

    bool CheckOpened() override { return form_.Document().CheckOpened(); }

    void ShowEpoch(const TEpochDisplay &d) override
    {
        form_.prbEpoch->setMaximum(d.Maximum);
        form_.prbEpoch->setValue(d.Position);
        // Fifteen significant digits, as the program writes every decimal:
        // the figure fits its label.
        form_.sttError->setText(QString::fromStdString(DecimalText(d.TeachError)));
        form_.sttErrorTest->setText(QString::fromStdString(DecimalText(d.TestError)));
        form_.sttEpoch->setText(QString::number(d.Epoch));
        form_.lblCumEpoch->setText(QString::number(d.CumEpoch));
    }

    void ShowRunState(bool active, const std::string &caption) override
    {
        form_.btnContinueTeach->setText(FromCp1251(caption));
        Lock(active);
    }

    void ClearMemo() override { form_.Memo->clear(); }
    void ClearCheckMemo() override { form_.memCheck->clear(); }

    bool PickNumbers() override
    {
        form_.PickNumbers();
        return !form_.ForecastFailed();
    }
    bool PickOneVariant() override
    {
        form_.PickOneVariant();
        return !form_.ForecastFailed();
    }
    bool Forecast() override
    {
        form_.btnPrognozClick();
        return !form_.ForecastFailed();
    }
    bool CheckResult(int k) override
    {
        form_.CheckResult(k);
        return !form_.ForecastFailed();
    }

    bool AutoSave() override
    {
        return form_.SaveNetworkFile(QString::fromStdString(form_.Settings().AutoSaveName));
    }

    void PlayEndSound() override { form_.PlayEndSound(); }
    void ProcessMessages() override { platform::ProcessMessages(); }

    void CloseWindow() override
    {
        // Once the command that ran the training has returned.
        QTimer::singleShot(0, &form_, [form = &form_] { form->close(); });
    }

    // The end sound, made on first use.
    QSoundEffect *Sound()
    {
        if (!sound_)
            sound_ = new QSoundEffect(&form_);
        return sound_;
    }

private:
    // While training everything but stopping, the variant options and
    // viewing is disabled: the other commands free or rebuild what Teach and
    // the pickers use (patterns, layers, the network, the open base). Each
    // control gets back its own state afterwards.
    void Lock(bool active)
    {
        // Begin stays off unless there are patterns that fit the network.
        form_.btnBeginTeach->setEnabled(!active && PatternsFitNetwork(form_.Neuro()));
        if (active)
            form_.btnContinueTeach->setEnabled(true);
        if (active == locked_)
            return;
        locked_ = active;
        if (active) {
            widgets_.clear();
            actions_.clear();
            for (QWidget *w : form_.findChildren<QWidget *>()) {
                const QString name = w->objectName();
                if (w->window() != &form_ || name.isEmpty() || name.startsWith(QLatin1String("qt_")) ||
                    w == form_.btnBeginTeach || StaysEnabled(name) || !IsCommandControl(w))
                    continue;
                widgets_.emplace_back(w, !w->testAttribute(Qt::WA_ForceDisabled));
                w->setEnabled(false);
            }
            for (QAction *top : form_.menuBar()->actions()) {
                if (!top->menu())
                    continue;
                for (QAction *a : top->menu()->actions()) {
                    if (a->isSeparator() || a->menu() || ActionStaysEnabled(a->objectName()))
                        continue;
                    actions_.emplace_back(a, a->isEnabled());
                    a->setEnabled(false);
                }
            }
            gridTriggers_ = form_.DBGridMain->editTriggers();
            form_.DBGridMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
        } else {
            for (auto &[w, enabled] : widgets_)
                if (w)
                    w->setEnabled(enabled);
            for (auto &[a, enabled] : actions_)
                if (a)
                    a->setEnabled(enabled);
            widgets_.clear();
            actions_.clear();
            form_.DBGridMain->setEditTriggers(gridTriggers_);
        }
    }

    TFormMain &form_;
    bool locked_ = false;
    std::vector<std::pair<QPointer<QWidget>, bool>> widgets_;
    std::vector<std::pair<QPointer<QAction>, bool>> actions_;
    QAbstractItemView::EditTriggers gridTriggers_;
    QPointer<QSoundEffect> sound_;
};

} // namespace

void TFormMain::SetupTraining()
{
    trainingView_ = std::make_unique<TTrainingWindowView>(*this);
    training_ = std::make_unique<TTrainingControl>(neuro_, *trainingView_, *this);
    connect(btnBeginTeach, &QPushButton::clicked, this, &TFormMain::btnBeginTeachClick);
    connect(btnContinueTeach, &QPushButton::clicked, this, &TFormMain::btnContinueTeachClick);
    connect(btnBatch, &QPushButton::clicked, this, &TFormMain::btnBatchClick);
    connect(btnStop, &QPushButton::clicked, this, &TFormMain::btnStopClick);
    connect(btnCycle, &QPushButton::clicked, this, &TFormMain::btnCycleClick);
    connect(tmAutoSaveTimer, &QTimer::timeout, this, &TFormMain::tmAutoSaveTimerTimer);
}

void TFormMain::ToggleTeaching() { training_->ToggleTeaching(); }

void TFormMain::btnBeginTeachClick()
{
    try {
        training_->BeginTeach();
    } catch (const std::exception &e) {
        ShowMessage(e.what());
    }
}

void TFormMain::btnContinueTeachClick() { training_->ContinueTeachToggle(); }

void TFormMain::btnBatchClick()
{
    try {
        training_->Batch();
    } catch (const std::exception &e) {
        ShowMessage(e.what());
    }
}

void TFormMain::btnStopClick() { training_->StopBatch(); }

void TFormMain::btnCycleClick()
{
    // Only when a run could be begun: patterns built and no run active.
    if (!btnBeginTeach->isEnabled())
        return;
    try {
        training_->Cycle();
    } catch (const std::exception &e) {
        ShowMessage(e.what());
    }
}

void TFormMain::tmAutoSaveTimerTimer() { AutoSaveProcess(); }

void TFormMain::AutoSaveProcess() { training_->AutoSaveTick(); }

void TFormMain::PlayEndSound()
{
    if (!settings_.bPlayEndSound || settings_.sWaveFile.empty())
        return;
    const QString file = QString::fromStdString(settings_.sWaveFile);
    if (!QFileInfo::exists(file))
        return;
    // Played asynchronously; without an audio device the effect just stays
    // silent.
    QSoundEffect *sound = static_cast<TTrainingWindowView &>(*trainingView_).Sound();
    sound->setSource(QUrl::fromLocalFile(file));
    sound->play();
}
