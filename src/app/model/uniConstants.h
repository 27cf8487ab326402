#pragma once
// The application's user messages. Each is an English text that doubles as
// the key of its translation in the "Messages" section of the language file,
// so the spelling (including the odd wording of some texts) must stay exactly
// as it is: changing a letter here orphans every translation of the message.
// Show them through Translate() (uniLanguage.h), never directly.
#include <array>
#include <string_view>

// Reading and writing bases.
inline constexpr std::string_view msgVdrParseError = "Error during parse VDR data";
inline constexpr std::string_view msgGridYear = "Year";
inline constexpr std::string_view msgGridDraw = "Draw";
inline constexpr std::string_view msgEndOfBaseNotFinalDraw =
    "Reached end of the base,not coinciding with final draw!";
inline constexpr std::string_view msgVdrSaveOptionsError = "Error during save VDR options";
inline constexpr std::string_view msgVdrSaveDataError = "Error during save VDR data";
inline constexpr std::string_view msgErrorSaveAnyway = "Error during work, Save anyway?";
inline constexpr std::string_view msgVdrSaveDefaultOptionsError =
    "Error during save default VDR options";
// %1 the .vdr file, %2 its key, %3 the key's value.
inline constexpr std::string_view msgVdrTableOutside =
    "The base %1 names its table in %2 as %3: the table must be a file in the base's own folder";
inline constexpr std::string_view msgFile = "File";
inline constexpr std::string_view msgAlreadyExistsRewrite = "already exists.Rewrite?";
inline constexpr std::string_view msgCreateTableFailed = "Create table failed";
inline constexpr std::string_view msgReopenNewFile =
    "It is recommended close and anew open this new file";
inline constexpr std::string_view msgDataNotSaved = "Data not saved!";
inline constexpr std::string_view msgSaved = "Saved";
inline constexpr std::string_view msgUnknownFileType = "Unknow file type";
inline constexpr std::string_view msgSaveToFileError = "Error while saving to file";
inline constexpr std::string_view msgBaseNotOpen = "Base not open";
inline constexpr std::string_view msgFileOpenError = "File open error";
// Why a save refuses to replace a table another program holds.
inline constexpr std::string_view msgFileInUse = "the file is in use by another program";
// A file of a base type that holds neither a description nor draws.
inline constexpr std::string_view msgNoDrawBase = "The file holds no draw base";

// Answers of the create-base dialog that make no usable base.
inline constexpr std::string_view msgNewBaseNoBalls = "A draw needs at least one ball";
inline constexpr std::string_view msgNewBaseNegativeBonus = "The number of bonus balls cannot be negative";
inline constexpr std::string_view msgNewBaseTooManyBalls = "Too many balls in a draw; at most";
inline constexpr std::string_view msgNewBaseBadNumbering =
    "The ball numbering must start at 0 or higher and end at 1 or higher, not below its start";
inline constexpr std::string_view msgNewBaseTooFewNumbers =
    "There are fewer numbers than balls, and numbers may not repeat";
inline constexpr std::string_view msgNewBaseBadBonusNumbering =
    "The bonus ball numbering must start at 0 or higher and end at 1 or higher, not below its start";

// Comparison and finding draws.
inline constexpr std::string_view msgFirstDrawNotFound = "First draw not found";
inline constexpr std::string_view msgError = "Error";
inline constexpr std::string_view msgDraw = "Draw";
inline constexpr std::string_view msgYear = "Year";
inline constexpr std::string_view msgVariant = "Variant";
inline constexpr std::string_view msgCoincidences = "Coincidences";
inline constexpr std::string_view msgNotFound = "not found";

// Help, editing and the base check.
inline constexpr std::string_view msgHelpOpenError = "Help open error";
inline constexpr std::string_view msgSaveChanges = "Save Changes?";
inline constexpr std::string_view msgBaseNotOpenOrUsed =
    "The base or not open,or is already used other program";
inline constexpr std::string_view msgLock = "Lock";
inline constexpr std::string_view msgEdit = "Edit";
inline constexpr std::string_view msgConfirmDelete = "You really want to delete record?";
inline constexpr std::string_view msgBaseLocked = "The base is locked";
inline constexpr std::string_view msgConfirmClear = "You really want to clean the base?";
inline constexpr std::string_view msgErrors = "Errors";
inline constexpr std::string_view msgEmptyValueInField = "Empty value in field";
inline constexpr std::string_view msgZeroValueInField = "Zero value in field";
inline constexpr std::string_view msgNegativeValueInField = "Negative value in field";
inline constexpr std::string_view msgValue = "value";
inline constexpr std::string_view msgInField = "in field";
inline constexpr std::string_view msgGreater = "greater";
inline constexpr std::string_view msgYearLessPrevious = "Current year less previous";
inline constexpr std::string_view msgDrawLessPrevious = "Current circulation less previous";
inline constexpr std::string_view msgTotalErrors = "Total errors";
inline constexpr std::string_view msgAboutBoxError = "Error of creating Form of About Box";

// Training patterns, network configuration and forecast.
inline constexpr std::string_view msgInitDrawNotFound = "Init Draw not found";
inline constexpr std::string_view msgTrainingExamples = "Training examples";
inline constexpr std::string_view msgTestExamples = "Test examples";
inline constexpr std::string_view msgTestNeedsTwoDraws =
    "For test necessary minimum 2 draw - 1 input and 1 output";
inline constexpr std::string_view msgNumLayer = "Num.layer";
inline constexpr std::string_view msgNeurons = "Neurons";
inline constexpr std::string_view msgOpenBaseName = "Name of open base";
inline constexpr std::string_view msgBaseNameMismatch =
    "does not comply with preserved a name of the base";
inline constexpr std::string_view msgPredictError = "Predict error";
inline constexpr std::string_view msgPredictInputNotFound = "Input draw for predict not found";

// Closing the window after training, before the weights are in a file.
inline constexpr std::string_view msgSaveTrainedNetwork = "Save the trained network?";

// Every message above, in order (duplicates included): the language files
// must translate each of them.
extern const std::array<std::string_view, 55> MessageConstants;

// Texts written in the code and passed through Translate() as well (button
// captions, the modified flag of the status bar, and the reasons the base
// readers give for a line or a game description they refuse).
extern const std::array<std::string_view, 25> TranslatedLiterals;
