/*
 * Defines the two lists declared in the header: English message texts and literals that the
 * language files are expected to translate. Both arrays hold views of the header's constants or of
 * string literals, so no text is copied.
 */
#include "app/model/uniConstants.h"

// Entries follow the header's grouping. Equal texts such as msgGridYear and msgYear both stay, so
// the count here is not the number of distinct translation keys.
const std::array<std::string_view, 54> MessageConstants = {
    msgVdrParseError,      msgGridYear,
    msgGridDraw,           msgEndOfBaseNotFinalDraw,
    msgVdrSaveOptionsError, msgVdrSaveDataError,
    msgErrorSaveAnyway,    msgVdrSaveDefaultOptionsError,
    msgFile,               msgAlreadyExistsRewrite,
    msgCreateTableFailed,  msgReopenNewFile,
    msgDataNotSaved,       msgSaved,
    msgUnknownFileType,    msgSaveToFileError,
    msgBaseNotOpen,        msgFileOpenError,
    msgFirstDrawNotFound,  msgError,
    msgDraw,               msgYear,
    msgVariant,            msgCoincidences,
    msgNotFound,           msgHelpOpenError,
    msgSaveChanges,        msgBaseNotOpenOrUsed,
    msgLock,               msgEdit,
    msgConfirmDelete,      msgBaseLocked,
    msgConfirmClear,       msgErrors,
    msgEmptyValueInField,  msgZeroValueInField,
    msgNegativeValueInField, msgValue,
    msgInField,            msgGreater,
    msgYearLessPrevious,   msgDrawLessPrevious,
    msgTotalErrors,        msgAboutBoxError,
    msgInitDrawNotFound,   msgTrainingExamples,
    msgTestExamples,       msgTestNeedsTwoDraws,
    msgNumLayer,           msgNeurons,
    msgOpenBaseName,       msgBaseNameMismatch,
    msgPredictError,       msgPredictInputNotFound,
};

// Captions and status-bar words that callers pass to Translate() as literals rather than through a
// named constant.
const std::array<std::string_view, 6> TranslatedLiterals = {
    "Init", "Fill", "Stop Teach", "Continue Teach", "Modified", "Unmodified",
};
