#include "app/model/MainBaseFormats.h"

#include <stdexcept>

#include "app/model/PdbBase.h"
#include "app/model/PgvBase.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"

TMainBaseFormats::TMainBaseFormats() { source_.SetDataSet(&table_); }

TMainBaseFormats::~TMainBaseFormats() { source_.SetDataSet(nullptr); }

void TMainBaseFormats::ReadBase(int baseType, const std::string &, const TTextLines &rawLines)
{
    switch (baseType) {
    case btPgv:
        ReadPgvBase(state_, table_, rawLines);
        break;
    case btPdb:
        ReadPdbBase(state_, table_, rawLines.Lines());
        break;
    default:
        // The .vdr reader joins here when it is built; until then such a
        // file opens as its raw text with "File open error".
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
    default:
        // The .vdr writer joins here when it is built.
        throw std::runtime_error(Translate(msgUnknownFileType));
    }
}

void TMainBaseFormats::OpenTable()
{
    if (!table_.Active())
        SetupTableFields(table_, state_.Game);
}

void TMainBaseFormats::CloseTables()
{
    // The edit a close interrupts is dropped with the table, as the base
    // file itself is not written here.
    if (table_.Active())
        table_.Close();
}
