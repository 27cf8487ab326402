#pragma once
// Training control of the main window's one network: begin, stop and
// continue, the per-epoch display and pickers, the restart after too many
// epochs, batches and cycles of runs, the auto-save and the end of a run.
//
// Everything runs on the window's thread inside the network's Teach; the
// epoch handler drains pending events, so clicks and the auto-save timer are
// handled between two epochs of a running Teach. Runs never nest: one loop
// (Drive) calls Teach; a restart, the continuation after an auto-save and the
// next run of a batch or a cycle are queued by the event that asks for them
// and started by that loop once the current Teach has returned.
//
// The window is reached only through TTrainingView (controls, pickers,
// forecast, save, sound) and TUserInterface (messages), so the whole
// controller runs headless in tests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/model/NeuroState.h"

class TUserInterface;

// The control values a run reads: at every start and after every epoch (the
// variant options stay changeable while training).
struct TTrainingChoices {
    // speEpochCount: the epoch limit handed to the network at every start.
    std::int32_t EpochCount = 20000;
    // cbxAnyVariants, cbxOneVariant: per-epoch variant picking.
    bool AnyVariants = false;
    bool OneVariant = false;
    // cbxCheckEpoch, speCheckEpoch: a forecast every CheckEvery epochs; a
    // CheckEvery of 0 means off.
    bool CheckEpoch = false;
    std::int32_t CheckEvery = 1000;
    // cbxResetIfNooStop, speIfNooStopEpoch: new weights once the epoch passes
    // ResetAfter.
    bool ResetIfNoStop = false;
    std::int32_t ResetAfter = 5000;
    // speCont, speCycle: runs of a batch and of a cycle.
    std::int32_t BatchRuns = 1;
    std::int32_t CycleRuns = 1;
    // Width of a variant row: EndOfBalls1 for the binary encoding, else the
    // balls per draw.
    std::int32_t ValuesPerVariant = 6;
};

// What the training panel shows after an epoch.
struct TEpochDisplay {
    // prbEpoch: position and maximum (the epoch limit of the run).
    std::int32_t Position = 0;
    std::int32_t Maximum = 0;
    // sttError, sttErrorTest, sttEpoch, lblCumEpoch.
    double TeachError = 0;
    double TestError = 0;
    std::int32_t Epoch = 0;
    std::int32_t CumEpoch = 0;
};

// The window as the training control sees it.
class TTrainingView {
public:
    virtual ~TTrainingView() = default;

    virtual TTrainingChoices Choices() = 0;
    // True with an open base; otherwise says so in the status bar.
    virtual bool CheckOpened() = 0;
    // Repaint of the training panel (called at most every RepaintInterval
    // during a run, and at the start and end of every run).
    virtual void ShowEpoch(const TEpochDisplay &display) = 0;
    // Active: a run (or a batch, cycle or auto-save between runs) is going on;
    // the window then disables everything but stopping, the variant options
    // and viewing. Caption: the text of btnContinueTeach (CP1251).
    virtual void ShowRunState(bool active, const std::string &caption) = 0;
    // Memo, and memCheck at the start of a cycle.
    virtual void ClearMemo() = 0;
    virtual void ClearCheckMemo() = 0;
    // Per-epoch pickers, the forecast of btnPrognoz and the forecast into
    // variant k of a cycle. False when the forecast failed (reported by the
    // view); training then ends the normal way.
    virtual bool PickNumbers() = 0;
    virtual bool PickOneVariant() = 0;
    virtual bool Forecast() = 0;
    virtual bool CheckResult(int k) = 0;
    // Writes the network to the auto-save file; false when it failed.
    virtual bool AutoSave() = 0;
    virtual void PlayEndSound() = 0;
    // Handles pending events (clicks, the timer) once per epoch.
    virtual void ProcessMessages() = 0;
    // A close asked for during a run, once the run has ended.
    virtual void CloseWindow() = 0;
};

class TTrainingControl {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // Assigns the network's OnEpochPassed and OnAfterTeach.
    TTrainingControl(TNeuroState &neuro, TTrainingView &view, TUserInterface &ui);
    ~TTrainingControl();
    TTrainingControl(const TTrainingControl &) = delete;
    TTrainingControl &operator=(const TTrainingControl &) = delete;

    // ---- Commands of the window
    // btnBeginTeach: a run with new weights; the cumulative counter restarts.
    void BeginTeach();
    // btnContinueTeach: stops the active run, or continues with the present
    // weights when none is active.
    void ContinueTeachToggle();
    // Start/stop toggle shared by the two above.
    void ToggleTeaching();
    // btnBatch: BatchRuns runs with new weights, a forecast after each.
    void Batch();
    // btnStop: ends a batch or a cycle once its current run is done.
    void StopBatch();
    // btnCycle: CycleRuns runs with new weights, run k forecasting into
    // variant k.
    void Cycle();
    // tmAutoSaveTimer: during a run the run stops, the network is saved and
    // training goes on from the saved weights. While idle it saves and then
    // continues training, when there are patterns that fit the network and a
    // base is open; between the runs of a batch or cycle it only saves.
    void AutoSaveTick();
    // The window wants to close. True when it may close now; false when a run
    // is active: training is stopped and CloseWindow is called once it has.
    bool RequestClose();

    // ---- The network's OnEpochPassed and OnAfterTeach, assigned by the
    // constructor.
    void NeuralNetBPEpochPassed();
    void NeuralNetBPAfterTeach();

    // ---- State
    // A run, batch or cycle is going on (the Teach loop is on the stack).
    bool Active() const { return driving_; }
    // The training flag: true while a run is going on and not asked to stop.
    bool Training() const { return training_; }
    std::int32_t CumEpoch() const { return cumEpoch_; }
    // Teach error sum of the latest epoch.
    double LastTeachError() const { return lastTeachError_; }
    const TEpochDisplay &Display() const { return display_; }

    // Repaint throttle of the epoch display; tests shorten it or supply a clock.
    std::chrono::milliseconds RepaintInterval{50};
    TClock Clock = [] { return std::chrono::steady_clock::now(); };

private:
    enum class TJob { Single, Batch, Cycle };
    // caption: that of btnContinueTeach during a single run (empty: "Stop
    // Teach").
    void Drive(TJob job, const std::string &caption = {});
    // One run with the choices of the moment: Teach, then the queued
    // auto-save, restart or continuation, each started only after Teach has
    // returned. False when the run or its follow-up asks the job to end.
    void RunTeach(std::string caption);
    void StartRun(const std::string &caption);
    void Paint(bool force);
    void SaveNow();

    TNeuroState &neuro_;
    TTrainingView &view_;
    TUserInterface &ui_;
    TEpochDisplay display_;
    std::chrono::steady_clock::time_point lastPaint_{};

    bool driving_ = false;   // the one Teach loop is running
    bool inTeach_ = false;   // inside Teach
    bool training_ = false;  // training flag
    bool batchStop_ = false; // btnStop: no further run of a batch or cycle
    bool stopRequested_ = false; // the user stopped the current run
    bool closing_ = false;   // the window waits for the run to end
    bool restartPending_ = false;
    bool savePending_ = false;
    bool forecastFailed_ = false;
    std::int32_t cumEpoch_ = 0;
    double lastTeachError_ = 0;
};
