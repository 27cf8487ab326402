#include "app/model/Training.h"

#include <algorithm>
#include <exception>

#include "app/model/Encoding.h"
#include "app/model/UserInterface.h"
#include "app/model/uniLanguage.h"
#include "platform/CodePage.h"

namespace {

// Captions of btnContinueTeach written by the batch and the auto-save: the
// Russian texts, or their entries in the language in use.
std::string CaptionStopRussian() { return Translate(platform::Cp1251("Остановить обучение")); }
std::string CaptionContinueRussian() { return Translate(platform::Cp1251("Продолжить обучение")); }

} // namespace

TTrainingControl::TTrainingControl(TNeuroState &neuro, TTrainingView &view, TUserInterface &ui)
    : neuro_(neuro), view_(view), ui_(ui)
{
    neuro_.Net.OnEpochPassed = [this](TNeuralNetBP &) { NeuralNetBPEpochPassed(); };
    neuro_.Net.OnAfterTeach = [this](TNeuralNetBP &) { NeuralNetBPAfterTeach(); };
}

TTrainingControl::~TTrainingControl()
{
    neuro_.Net.OnEpochPassed = nullptr;
    neuro_.Net.OnAfterTeach = nullptr;
}

// ---- commands

void TTrainingControl::BeginTeach()
{
    if (driving_)
        return;
    cumEpoch_ = 0;
    neuro_.Net.ContinueTeach = false;
    neuro_.Net.ShakeWeights();
    ToggleTeaching();
}

void TTrainingControl::ContinueTeachToggle()
{
    neuro_.Net.ContinueTeach = true;
    ToggleTeaching();
}

void TTrainingControl::ToggleTeaching()
{
    if (driving_) {
        // Off: the running Teach ends after its current epoch; nothing queued
        // for this run starts any more (a batch or cycle goes on with its
        // next run; btnStop ends those).
        training_ = false;
        stopRequested_ = true;
        restartPending_ = false;
        neuro_.Net.StopTeach = true;
        view_.ShowRunState(true, Translate("Continue Teach"));
        return;
    }
    if (!view_.CheckOpened())
        return;
    Drive(TJob::Single);
}

void TTrainingControl::Batch()
{
    if (driving_)
        return;
    batchStop_ = false;
    if (!view_.CheckOpened())
        return;
    cumEpoch_ = 0;
    Drive(TJob::Batch);
}

void TTrainingControl::StopBatch() { batchStop_ = true; }

void TTrainingControl::Cycle()
{
    if (driving_)
        return;
    batchStop_ = false;
    if (!view_.CheckOpened())
        return;
    Drive(TJob::Cycle);
}

void TTrainingControl::AutoSaveTick()
{
    if (inTeach_) {
        // Saved once this Teach has returned; training then goes on from the
        // saved weights (unless the run was stopped meanwhile).
        savePending_ = true;
        neuro_.Net.StopTeach = true;
        return;
    }
    // Between runs or idle: the weights are not in use, save at once. A tick
    // during a save or load of the network file waits for the next one.
    if (neuro_.Net.FileBusy())
        return;
    SaveNow();
    // While idle training then goes on from the saved weights, as after a
    // tick during a run; not without patterns to train on.
    if (driving_ || !PatternsFitNetwork(neuro_) || !view_.CheckOpened())
        return;
    neuro_.Net.ContinueTeach = true;
    Drive(TJob::Single, CaptionStopRussian());
}

bool TTrainingControl::RequestClose()
{
    if (!driving_)
        return true;
    closing_ = true;
    batchStop_ = true;
    stopRequested_ = true;
    restartPending_ = false;
    savePending_ = false;
    training_ = false;
    neuro_.Net.StopTeach = true;
    return false;
}

// ---- the one loop that calls Teach

void TTrainingControl::Drive(TJob job, const std::string &caption)
{
    TNeuralNetBP &net = neuro_.Net;
    driving_ = true;
    forecastFailed_ = false;
    try {
        switch (job) {
        case TJob::Single:
            RunTeach(caption.empty() ? Translate("Stop Teach") : caption);
            if (!closing_)
                view_.ClearMemo();
            break;
        case TJob::Batch: {
            const std::int32_t runs = view_.Choices().BatchRuns;
            for (std::int32_t i = 0; i < runs && !batchStop_ && !closing_ && !forecastFailed_; ++i) {
                net.ContinueTeach = false;
                net.ShakeWeights();
                RunTeach(CaptionStopRussian());
                if (closing_)
                    break;
                view_.ClearMemo();
                if (!view_.Forecast())
                    forecastFailed_ = true;
            }
            break;
        }
        case TJob::Cycle: {
            const TTrainingChoices c = view_.Choices();
            const std::int32_t runs = std::max<std::int32_t>(c.CycleRuns, 0);
            view_.ClearCheckMemo();
            neuro_.Variants.assign(static_cast<std::size_t>(runs),
                                   std::vector<std::int32_t>(static_cast<std::size_t>(std::max(c.ValuesPerVariant, 0)), 0));
            for (std::int32_t k = 0; k < runs && !batchStop_ && !closing_ && !forecastFailed_; ++k) {
                cumEpoch_ = 0;
                net.ContinueTeach = false;
                net.ShakeWeights();
                RunTeach(Translate("Stop Teach"));
                if (closing_)
                    break;
                view_.ClearMemo();
                if (!view_.CheckResult(static_cast<int>(k)))
                    forecastFailed_ = true;
            }
            break;
        }
        }
    } catch (const std::exception &e) {
        // Teach (or a handler inside it) failed: the run is over without its
        // OnAfterTeach.
        inTeach_ = false;
        net.StopTeach = true;
        Paint(true);
        ui_.ShowMessage(e.what());
    }
    driving_ = false;
    training_ = false;
    stopRequested_ = false;
    restartPending_ = false;
    savePending_ = false;
    view_.ShowRunState(false, Translate("Continue Teach"));
    if (closing_) {
        closing_ = false;
        view_.CloseWindow();
    }
}

void TTrainingControl::StartRun(const std::string &caption)
{
    TNeuralNetBP &net = neuro_.Net;
    const TTrainingChoices c = view_.Choices();
    training_ = true;
    net.StopTeach = false;
    view_.ShowRunState(true, caption);
    net.SetEpochCount(c.EpochCount);
    display_.Maximum = net.EpochCount();
    display_.Position = 0;
    Paint(true);
}

void TTrainingControl::RunTeach(std::string caption)
{
    TNeuralNetBP &net = neuro_.Net;
    stopRequested_ = false;
    for (;;) {
        restartPending_ = false;
        savePending_ = false;
        StartRun(caption);
        inTeach_ = true;
        net.Teach();
        inTeach_ = false;
        Paint(true);
        if (closing_)
            return;
        if (savePending_) {
            view_.ShowRunState(true, CaptionContinueRussian());
            SaveNow();
            if (closing_)
                return;
        }
        if (stopRequested_ || forecastFailed_)
            return;
        if (restartPending_) {
            // New weights, counting from epoch 1 again.
            net.ContinueTeach = false;
            net.ShakeWeights();
            continue;
        }
        if (savePending_) {
            net.ContinueTeach = true;
            caption = CaptionStopRussian();
            continue;
        }
        return;
    }
}

void TTrainingControl::SaveNow()
{
    try {
        view_.AutoSave();
    } catch (const std::exception &e) {
        ui_.ShowMessage(e.what());
    }
}

// ---- network events

void TTrainingControl::NeuralNetBPEpochPassed()
{
    TNeuralNetBP &net = neuro_.Net;
    neuro_.WeightsChanged = true;
    display_.Position = display_.Position >= display_.Maximum ? 0 : display_.Position + 1;
    display_.TeachError = net.TeachErrorSum;
    lastTeachError_ = net.TeachErrorSum;
    display_.TestError = net.TestErrorSum;
    display_.Epoch = net.EpochCurrent;
    display_.CumEpoch = ++cumEpoch_;
    Paint(false);

    const TTrainingChoices c = view_.Choices();
    bool ok = true;
    if (c.AnyVariants)
        ok = view_.PickNumbers() && ok;
    if (c.OneVariant)
        ok = view_.PickOneVariant() && ok;
    // A check interval of 0 means no check.
    if (c.CheckEpoch && c.CheckEvery != 0 && net.EpochCurrent % c.CheckEvery == 0)
        ok = view_.Forecast() && ok;
    if (!ok) {
        // A failed forecast would fail again every epoch: training ends.
        forecastFailed_ = true;
        stopRequested_ = true;
        net.StopTeach = true;
    }
    // The restart is queued: the loop starts the new run once this Teach has
    // returned. A run that has met its stop criterion (or picked its
    // variants) this epoch is done and is not restarted.
    if (driving_ && c.ResetIfNoStop && net.EpochCurrent > c.ResetAfter && !net.StopTeach) {
        restartPending_ = true;
        net.StopTeach = true;
    }
    view_.ProcessMessages();
}

void TTrainingControl::NeuralNetBPAfterTeach()
{
    neuro_.Net.StopTeach = true;
    // A run that is being replaced (restart, auto-save) has not ended for the
    // user: the buttons stay as they are and no sound plays.
    if (inTeach_ && !closing_ && !stopRequested_ && (restartPending_ || savePending_))
        return;
    training_ = false;
    view_.ShowRunState(driving_, Translate("Continue Teach"));
    if (!closing_)
        view_.PlayEndSound();
}

void TTrainingControl::Paint(bool force)
{
    const auto now = Clock();
    if (!force && now - lastPaint_ < RepaintInterval)
        return;
    lastPaint_ = now;
    view_.ShowEpoch(display_);
}
