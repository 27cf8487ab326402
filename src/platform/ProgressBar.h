#pragma once
// A progress bar as the engines see it: a maximum, a position and a step.
// The GUI adapts its own bar control to this; engines only hold a reference
// (which may be null) and never own it.
namespace platform {

class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void SetMax(int max) = 0;
    virtual void SetPosition(int position) = 0;
    // Advance the position by the bar's step (1 for the program's bars).
    virtual void StepIt() = 0;
};

} // namespace platform
