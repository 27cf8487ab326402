// The training control against a small real network and a scripted window:
// what each epoch shows and triggers, and that restarts, auto-saves, batches
// and cycles never nest one Teach in another.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/model/Training.h"
#include "ScriptedUi.h"
#include "platform/CodePage.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The window: records what the control asks of it; Script runs where the
// window would handle pending events (once per epoch).
struct ScriptView : TTrainingView {
    TNeuralNetBP *net = nullptr;
    TTrainingChoices choices;
    bool opened = true;
    std::vector<TEpochDisplay> paints;
    std::vector<std::pair<bool, std::string>> states;
    std::vector<int> forecastEpochs, checkResults;
    int memoClears = 0, checkMemoClears = 0, sounds = 0, saves = 0, closes = 0;
    bool forecastOk = true;
    std::string saveFile;
    std::function<void()> Script;
    std::function<void()> OnClose;

    TTrainingChoices Choices() override { return choices; }
    bool CheckOpened() override { return opened; }
    void ShowEpoch(const TEpochDisplay &d) override { paints.push_back(d); }
    void ShowRunState(bool active, const std::string &caption) override { states.emplace_back(active, caption); }
    void ClearMemo() override { ++memoClears; }
    void ClearCheckMemo() override { ++checkMemoClears; }
    bool PickNumbers() override { return true; }
    bool PickOneVariant() override { return true; }
    bool Forecast() override
    {
        forecastEpochs.push_back(net->EpochCurrent);
        return forecastOk;
    }
    bool CheckResult(int k) override
    {
        checkResults.push_back(k);
        return true;
    }
    bool AutoSave() override
    {
        ++saves;
        if (!saveFile.empty())
            net->SaveToFile(saveFile);
        return true;
    }
    void PlayEndSound() override { ++sounds; }
    void ProcessMessages() override
    {
        if (Script)
            Script();
    }
    void CloseWindow() override
    {
        ++closes;
        if (OnClose)
            OnClose();
    }
};

class TrainingTest : public ::testing::Test {
protected:
    TNeuroState neuro;
    ScriptView view;
    QuietUi ui;
    TTrainingControl control{neuro, view, ui};
    TNeuralNetBP &net = neuro.Net;
    // Teach calls, and the deepest nesting seen.
    int teachCalls = 0, open = 0, deepest = 0;
    // EpochCurrent of every epoch, in order.
    std::vector<int> epochs;

    void SetUp() override
    {
        view.net = &net;
        control.RepaintInterval = std::chrono::milliseconds(0);
        net.NeuronsInLayer.SetCommaText("6,6,6");
        for (int p = 0; p < 8; ++p) {
            TVectorFloat in(6), out(6);
            for (int i = 0; i < 6; ++i) {
                in[i] = ((p + i) % 3) / 2.0;
                out[i] = ((p * i) % 2);
            }
            net.AddPattern(in, out);
        }
        net.OnBeforeTeach = [this](TNeuralNetBP &) {
            ++teachCalls;
            deepest = std::max(deepest, ++open);
        };
        auto after = net.OnAfterTeach;
        net.OnAfterTeach = [this, after](TNeuralNetBP &n) {
            --open;
            after(n);
        };
        auto epoch = net.OnEpochPassed;
        net.OnEpochPassed = [this, epoch](TNeuralNetBP &n) {
            epochs.push_back(n.EpochCurrent);
            epoch(n);
        };
    }

    // Runs Script at the given epoch of the n-th Teach call (1-based).
    void At(int call, int epoch, std::function<void()> action)
    {
        auto previous = view.Script;
        view.Script = [this, call, epoch, action, previous] {
            if (previous)
                previous();
            if (teachCalls == call && net.EpochCurrent == epoch)
                action();
        };
    }

    std::vector<int> Range(int from, int to)
    {
        std::vector<int> r;
        for (int i = from; i <= to; ++i)
            r.push_back(i);
        return r;
    }
};

TEST_F(TrainingTest, BeginChecksEveryTenEpochsAndContinueRepeatsTheLastEpoch)
{
    view.choices.EpochCount = 30;
    view.choices.CheckEpoch = true;
    view.choices.CheckEvery = 10;
    control.BeginTeach();

    EXPECT_EQ(view.forecastEpochs, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(epochs, Range(1, 30));
    const TEpochDisplay &shown = view.paints.back();
    EXPECT_EQ(shown.Epoch, 30);
    EXPECT_EQ(shown.CumEpoch, 30);
    EXPECT_EQ(shown.Maximum, 30);
    EXPECT_EQ(shown.Position, 30);
    EXPECT_DOUBLE_EQ(shown.TeachError, net.TeachErrorSum);
    EXPECT_DOUBLE_EQ(control.LastTeachError(), net.TeachErrorSum);
    EXPECT_EQ(view.sounds, 1);
    EXPECT_EQ(view.memoClears, 1);
    ASSERT_FALSE(view.states.empty());
    EXPECT_EQ(view.states.front(), std::make_pair(true, std::string("Stop Teach")));
    EXPECT_EQ(view.states.back(), std::make_pair(false, std::string("Continue Teach")));
    EXPECT_FALSE(control.Active());

    // Continuing keeps the weights and the network's epoch: epoch 30 runs again.
    epochs.clear();
    view.forecastEpochs.clear();
    view.choices.EpochCount = 60;
    control.ContinueTeachToggle();
    EXPECT_EQ(epochs, Range(30, 60));
    EXPECT_EQ(view.forecastEpochs, (std::vector<int>{30, 40, 50, 60}));
    EXPECT_EQ(view.paints.back().Epoch, 60);
    EXPECT_EQ(control.CumEpoch(), 61);
    EXPECT_EQ(view.sounds, 2);
    EXPECT_EQ(deepest, 1);
}

TEST_F(TrainingTest, CheckEpochIntervals)
{
    struct Case {
        int every, epochs;
        std::vector<int> forecasts;
    };
    const Case cases[] = {
        {0, 5, {}},             // 0 means off, not a modulus of zero
        {1, 3, {1, 2, 3}},
        {4, 10, {4, 8}},
        {-5, 10, {5, 10}},      // any integer the spin edit allows
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.every);
        view.forecastEpochs.clear();
        view.choices.EpochCount = c.epochs;
        view.choices.CheckEpoch = true;
        view.choices.CheckEvery = c.every;
        control.BeginTeach();
        EXPECT_EQ(view.forecastEpochs, c.forecasts);
    }
}

TEST_F(TrainingTest, StopEndsTheRunAfterItsEpochAndTheProgressBarWraps)
{
    net.Epoch = false; // no epoch limit: only the stop ends the run
    view.choices.EpochCount = 3;
    At(1, 8, [this] {
        EXPECT_TRUE(control.Training());
        control.ContinueTeachToggle();
        EXPECT_FALSE(control.Training());
        EXPECT_TRUE(control.Active());
    });
    control.BeginTeach();

    EXPECT_EQ(epochs, Range(1, 8));
    std::vector<int> positions;
    for (const TEpochDisplay &d : view.paints)
        positions.push_back(d.Position);
    // Start (0), eight epochs, end of the run (repeats the last).
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 0}));
    EXPECT_EQ(view.sounds, 1);
    EXPECT_FALSE(control.Active());
}

TEST_F(TrainingTest, RestartAfterTooManyEpochsStartsAfreshWithoutNesting)
{
    view.choices.EpochCount = 100;
    view.choices.ResetIfNoStop = true;
    view.choices.ResetAfter = 4;
    // Three restarts, then the user stops the fourth run at its second epoch.
    At(4, 2, [this] { control.ContinueTeachToggle(); });
    control.BeginTeach();

    std::vector<int> expected;
    for (int run = 0; run < 3; ++run)
        for (int e = 1; e <= 5; ++e)
            expected.push_back(e);
    expected.push_back(1);
    expected.push_back(2);
    EXPECT_EQ(epochs, expected);
    EXPECT_EQ(teachCalls, 4);
    EXPECT_EQ(deepest, 1);
    // A restart is not the end of training: one sound, at the stop.
    EXPECT_EQ(view.sounds, 1);
    EXPECT_EQ(control.CumEpoch(), 17);
    EXPECT_EQ(view.memoClears, 1);
}

TEST_F(TrainingTest, RunThatMeetsItsStopCriterionIsNotRestarted)
{
    view.choices.EpochCount = 6;
    view.choices.ResetIfNoStop = true;
    view.choices.ResetAfter = 5;
    control.BeginTeach();
    EXPECT_EQ(epochs, Range(1, 6));
    EXPECT_EQ(teachCalls, 1);
}

TEST_F(TrainingTest, AutoSaveDuringARunSavesAndGoesOn)
{
    testsupport::TempDir temp("prognovik_training");
    const fs::path file = temp / "auto.nnw";
    view.saveFile = file.string();
    view.choices.EpochCount = 12;
    At(1, 5, [this, &file] {
        control.AutoSaveTick();
        // Saved once the current Teach has returned, not from inside it.
        EXPECT_FALSE(fs::exists(file));
    });
    control.BeginTeach();

    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(view.saves, 1);
    // Training went on from the saved weights and the same epoch count.
    EXPECT_EQ(teachCalls, 2);
    EXPECT_EQ(deepest, 1);
    EXPECT_TRUE(net.ContinueTeach);
    std::vector<int> expected = Range(1, 5);
    for (int e : Range(5, 12))
        expected.push_back(e);
    EXPECT_EQ(epochs, expected);
    EXPECT_EQ(view.sounds, 1);
    EXPECT_EQ(view.states.back(), std::make_pair(false, std::string("Continue Teach")));
    bool savingCaption = false;
    for (const auto &s : view.states)
        savingCaption |= s.second == platform::Cp1251("Продолжить обучение");
    EXPECT_TRUE(savingCaption);

    // While idle a tick saves and training goes on from the saved weights,
    // as long as there are patterns built for the network.
    control.AutoSaveTick();
    EXPECT_EQ(view.saves, 2);
    EXPECT_EQ(teachCalls, 2);
    neuro.PatternInputs = neuro.PatternOutputs = 6;
    view.opened = false; // and only with a base open
    control.AutoSaveTick();
    EXPECT_EQ(view.saves, 3);
    EXPECT_EQ(teachCalls, 2);
    view.opened = true;
    epochs.clear();
    view.states.clear();
    view.choices.EpochCount = 14;
    control.AutoSaveTick();
    EXPECT_EQ(view.saves, 4);
    EXPECT_EQ(teachCalls, 3);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(epochs, Range(12, 14)); // from the saved weights, the last epoch repeated
    ASSERT_FALSE(view.states.empty());
    EXPECT_EQ(view.states.front(), std::make_pair(true, platform::Cp1251("Остановить обучение")));
    EXPECT_EQ(view.states.back(), std::make_pair(false, std::string("Continue Teach")));
}

TEST_F(TrainingTest, BatchStoppedByStopFinishesTheCurrentRunWithItsForecast)
{
    view.choices.EpochCount = 5;
    view.choices.BatchRuns = 3;
    // The toggle during a batch stops only the run in progress...
    At(1, 2, [this] { control.ContinueTeachToggle(); });
    // ...Stop lets the second run complete and ends the batch.
    At(2, 3, [this] { control.StopBatch(); });
    control.Batch();

    EXPECT_EQ(teachCalls, 2);
    EXPECT_EQ(deepest, 1);
    std::vector<int> expected = Range(1, 2);
    for (int e : Range(1, 5))
        expected.push_back(e);
    EXPECT_EQ(epochs, expected);
    EXPECT_EQ(view.forecastEpochs, (std::vector<int>{2, 5}));
    EXPECT_EQ(control.CumEpoch(), 7);
    EXPECT_EQ(view.states.front().second, platform::Cp1251("Остановить обучение"));
    EXPECT_FALSE(control.Active());
}

TEST_F(TrainingTest, CycleFillsOneVariantPerRunUntilStopped)
{
    struct Case {
        int runs, stopInRun;
        std::vector<int> checked;
    };
    const Case cases[] = {{3, 0, {0, 1, 2}}, {4, 2, {0, 1}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.runs);
        teachCalls = 0;
        view.checkResults.clear();
        view.Script = nullptr;
        view.choices.EpochCount = 3;
        view.choices.CycleRuns = c.runs;
        view.choices.ValuesPerVariant = 6;
        if (c.stopInRun)
            At(c.stopInRun, 1, [this] { control.StopBatch(); });
        control.Cycle();
        EXPECT_EQ(view.checkResults, c.checked);
        EXPECT_EQ(neuro.Variants.size(), static_cast<std::size_t>(c.runs));
        EXPECT_EQ(neuro.Variants.front(), std::vector<std::int32_t>(6, 0));
        EXPECT_EQ(control.CumEpoch(), 3);
        EXPECT_EQ(deepest, 1);
    }
    EXPECT_EQ(view.checkMemoClears, 2);
}

TEST_F(TrainingTest, CloseDuringABatchStopsAndClosesOnceTeachHasReturned)
{
    view.choices.EpochCount = 50;
    view.choices.BatchRuns = 5;
    At(1, 3, [this] { EXPECT_FALSE(control.RequestClose()); });
    view.OnClose = [this] {
        EXPECT_FALSE(control.Active());
        EXPECT_EQ(open, 0);
    };
    control.Batch();

    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(teachCalls, 1);
    EXPECT_EQ(epochs, Range(1, 3));
    EXPECT_TRUE(view.forecastEpochs.empty());
    EXPECT_TRUE(control.RequestClose());
}

TEST_F(TrainingTest, FailuresEndTheRunAndReturnToIdle)
{
    // A failed forecast ends training the normal way...
    view.choices.EpochCount = 20;
    view.choices.CheckEpoch = true;
    view.choices.CheckEvery = 2;
    view.forecastOk = false;
    control.BeginTeach();
    EXPECT_EQ(epochs, Range(1, 2));
    EXPECT_EQ(view.sounds, 1);

    // ...an exception out of Teach is shown and leaves the window idle.
    view.choices.CheckEpoch = false;
    At(2, 1, [] { throw std::runtime_error("handler failed"); });
    control.BeginTeach();
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"handler failed"}));
    EXPECT_FALSE(control.Active());
    EXPECT_FALSE(control.Training());
    EXPECT_EQ(view.states.back(), std::make_pair(false, std::string("Continue Teach")));

    // Without an open base nothing starts.
    view.opened = false;
    control.BeginTeach();
    control.Batch();
    control.Cycle();
    EXPECT_EQ(teachCalls, 2);
}

TEST_F(TrainingTest, EpochDisplayIsRepaintedAtMostEveryInterval)
{
    using namespace std::chrono;
    steady_clock::time_point now{};
    control.Clock = [&now] { return now; };
    control.RepaintInterval = milliseconds(50);
    view.Script = [&now] { now += milliseconds(10); };
    view.choices.EpochCount = 30;
    control.BeginTeach();

    // Start and end are always shown; in between at most one paint per 50 ms.
    ASSERT_GE(view.paints.size(), 3u);
    EXPECT_LE(view.paints.size(), 2u + 30 * 10 / 50 + 1);
    EXPECT_EQ(view.paints.front().Position, 0);
    EXPECT_EQ(view.paints.back().Epoch, 30);
    EXPECT_EQ(view.paints.back().CumEpoch, 30);
}

} // namespace
