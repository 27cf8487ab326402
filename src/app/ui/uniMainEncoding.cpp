// The input page of the main window: the encoding radios, the ranges of the
// training and test draws, the Init/Fill button, and the layer spin edits
// that follow the encoding.
#include "app/ui/uniMain.h"

void TFormMain::ApplyInputLayout() {}

void TFormMain::ApplyLayers() {}

void TFormMain::btnInitClick() {}
