// The network page: the parameter controls, the layer grid, Apply, Tune,
// the weight count and saving and loading the network.
#include "app/ui/uniMain.h"

void TFormMain::FillLayerGrid() {}

void TFormMain::NetIsChanged() {}

void TFormMain::NetNotChanged() {}

void TFormMain::TuneFromNetwork() {}

bool TFormMain::SaveNetworkFile(const QString &fileName)
{
    (void)fileName;
    return false;
}

void TFormMain::ConnectNetConfig() {}
void TFormMain::speLayersChange() {}
void TFormMain::btnApplyClick() {}
void TFormMain::btnTuneClick() {}
void TFormMain::btnWeightCountClick() {}
void TFormMain::btnNetSaveClick() {}
void TFormMain::btnNetLoadClick() {}
