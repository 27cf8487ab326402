#pragma once
// The base formats of the running program: the draw table TableMain (an
// in-memory table) with its data source, the shared game and base state,
// and the readers and writers of the formats over them: the program's own
// ".pgv" text base, read and written; the ".pdb" text base of another
// program, read only; the ".vdr" base, an option file
// beside a DBF table, read and written through the DBF data set DbfDataSet
// and the table creator CreateNewTable.
#include "app/model/BaseDocument.h"
#include "app/model/DrawTable.h"
#include "components/MemoryData.h"
#include "xbase/XBaseDataSet.h"

class TMainBaseFormats : public TBaseFormats {
public:
    TMainBaseFormats();
    ~TMainBaseFormats() override;

    TDrawBaseState &DrawState() { return state_; }
    TExMemoryData &TableMain() { return table_; }
    TDataSource &DataSource() { return source_; }
    // The DBF table of a .vdr base, open from its read until the base is
    // closed; the creator of its tables (dBase IV, replacing without asking).
    TXBaseDataSet &DbfDataSet() { return dbf_; }
    TCreateXBaseDataSet &CreateNewTable() { return create_; }
    // Where the writers report a draw they refuse to write, and the .vdr
    // writer asks and reports.
    void SetUserInterface(TUserInterface *ui) { ui_ = ui; }

    void ReadBase(int baseType, const std::string &fileName, const TTextLines &rawLines) override;
    // A base read from a .pdb file written as .pgv gets a .pgv description
    // of its game first.
    bool WriteBase(int baseType, const std::string &fileName) override;
    bool TableOpen() const override { return table_.Active(); }
    void OpenTable() override;
    void CloseTables() override;
    void PostPendingEdit() override;

private:
    TDrawBaseState state_;
    TExMemoryData table_;
    TDataSource source_;
    TXBaseDataSet dbf_;
    TCreateXBaseDataSet create_;
    TUserInterface *ui_ = nullptr;
};
