// The forecast pages of the main window: forecast from a draw, by date and
// continuously, the per-epoch pickers and the result memos.
#include "app/ui/uniMain.h"

void TFormMain::btnPrognozClick() {}

void TFormMain::CheckResult(int) {}

void TFormMain::PickNumbers() {}

void TFormMain::PickOneVariant() {}
