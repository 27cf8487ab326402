#include "app/model/MainBaseFormats.h"

#include <stdexcept>

#include "app/model/PdbBase.h"
#include "app/model/PgvBase.h"
#include "app/model/VdrBase.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"

TMainBaseFormats::TMainBaseFormats()
{
    source_.SetDataSet(&table_);
    create_.DBFTable = &dbf_;
    create_.DBFType = TxbDBFTypes::DBaseIV;
    create_.AutoOverwrite = true;
}

TMainBaseFormats::~TMainBaseFormats() { source_.SetDataSet(nullptr); }

void TMainBaseFormats::ReadBase(int baseType, const std::string &fileName, const TTextLines &rawLines)
{
    state_.Base.NoDrawDates = false;
    // The game of the base read before is not this one's, even when the
    // read fails before it comes to the name.
    state_.Game.GameName.clear();
    switch (baseType) {
    case btPgv:
        ReadPgvBase(state_, table_, rawLines);
        break;
    case btPdb:
        ReadPdbBase(state_, table_, rawLines.Lines());
        break;
    case btVdr:
        ReadVdrBase(state_, table_, dbf_, fileName, rawLines);
        break;
    default:
        throw std::runtime_error(Translate(msgUnknownFileType));
    }
}

bool TMainBaseFormats::WriteBase(int baseType, const std::string &fileName)
{
    switch (baseType) {
    case btPgv:
        PdbDescriptionToPgv(state_);
        return WritePgvBase(state_, table_, fileName, ui_);
    case btPdb:
        return false; // read only
    case btVdr:
        return WriteVdrBase(state_, table_, dbf_, create_, fileName, ui_);
    default:
        throw std::runtime_error(Translate(msgUnknownFileType));
    }
}

void TMainBaseFormats::OpenTable()
{
    if (!table_.Active())
        SetupTableFields(table_, state_.Game);
}

void TMainBaseFormats::PostPendingEdit()
{
    if (table_.Active() && (table_.State() == dsEdit || table_.State() == dsInsert))
        table_.Post();
}

void TMainBaseFormats::CloseTables()
{
    // The document posts a pending edit before it closes; whatever is left
    // goes with the table.
    if (table_.Active())
        table_.Close();
    dbf_.Close();
}
