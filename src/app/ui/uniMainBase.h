#pragma once
// The base formats of the running program: the readers and writers of the
// draw bases over the main window's draw table.
#include "app/model/BaseDocument.h"

class TMainBaseFormats : public TBaseFormats {
public:
    void ReadBase(int baseType, const std::string &fileName, const std::vector<std::string> &rawLines) override;
    bool WriteBase(int baseType, const std::string &fileName) override;
    bool TableOpen() const override { return open_; }
    void OpenTable() override { open_ = true; }
    void CloseTables() override { open_ = false; }

private:
    bool open_ = false;
};
