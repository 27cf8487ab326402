#pragma once
// The game description of an open draw base and the state parsed from it.
//
// A base carries its game as a short list of option lines "[Key=Value]"
// (held in IntReadOptions). Reading a base applies every line to the game
// state (what the rest of the program reads: ball counts, ranges, drawing
// days) and to the values shown on the options page; writing a base first
// rewrites the lines of the keys it knows from the options page, so unknown
// lines and keys nobody reads ride along unchanged.
//
// Keys and markers are found through a key-name table, so one parser serves
// the three base formats, each with its own names.
//
// All text here is CP1251 bytes, as in the base files.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The twenty-one names through which readers, the refresh and writers find
// their keys and markers. Reassigned before every read and every .pgv write.
// They start as the .pgv and .vdr description spells them.
struct TKeyNames {
    std::string OptionsStart = "Options Start";
    std::string OptionsEnd = "Options End";
    std::string DataStart = "Game Data Start";
    std::string DataEnd = "Game Data End";
    std::string NumberOfBalls1 = "NumberOfBalls1";
    std::string NumberOfBalls2 = "NumberOfBalls2";
    std::string EndOfBalls1 = "EndOfBalls1";
    std::string EndOfBalls2 = "EndOfBalls2";
    std::string GameName = "GameName";
    std::string MultipleAppearance = "MultipleAppearance";
    std::string StartOfBalls1 = "StartOfBalls1";
    std::string StartOfBalls2 = "StartOfBalls2";
    std::string DrawingDates = "DrawingDates";
    std::string DataFileName = "DataFileName";
    std::string dbfYEAR = "dbfYEAR";
    std::string dbfDRAW = "dbfDRAW";
    std::string dbfDATE = "dbfDATE";
    std::string dbfBall = "dbfBall";
    std::string MultipleDrawings = "MultipleDrawings";
    std::string RequiredToWin = "RequiredToWin";
    std::string GameType = "GameType";
};

// The three presets. Slots a preset leaves out keep what they held.
void SetPgvKeyNames(TKeyNames &keys);
void SetVdrKeyNames(TKeyNames &keys);
void SetPdbKeyNames(TKeyNames &keys);

// What a game may hold: at most MaxBallFields balls per draw (main and bonus
// balls together; a DBF table holds at most 255 fields, three of them DATE,
// YEAR and DRAW) and ball numbers up to MaxBallNumber. Counts and the highest
// number are never negative.
inline constexpr std::int32_t MaxBallFields = 252;
inline constexpr std::int32_t MaxBallNumber = 9999;

// The game the open base describes. Only a base read changes it.
struct TGameState {
    std::string GameName;
    std::int32_t NumberOfBalls1 = 6;
    std::int32_t NumberOfBalls2 = 0;
    std::int32_t BallsPerDraw = 6; // NumberOfBalls1 + NumberOfBalls2, set by the table layout
    std::int32_t EndOfBalls1 = 49;
    std::int32_t StartOfBalls1 = 1;
    std::int32_t StartOfBalls2 = 0;
    bool MultipleAppearance = false;
    std::vector<std::int32_t> DrawingDays; // 0 = Sunday .. 6 = Saturday, ascending, no repeats
};

// Where the open base came from and what became of it since. The readers
// and writers set the facts of the file; the base document (BaseDocument.h)
// drives the commands through the same values.
struct TBaseState {
    std::string CurrentBaseFile;    // full path of the open base, '' before the first open
    std::uint8_t BaseType = 0;      // 0 .pgv, 1 .pdb, 2 .vdr: decides the writer
    bool FromTextBase = false;      // filled from a .pgv or .pdb text base
    bool BaseModified = false;      // unsaved changes
    bool BaseLoading = false;       // the grid, layout and caption are being rebuilt after a read
    bool BaseReadError = false;     // the last open failed while reading
    std::int32_t DrawsRead = 0;     // records appended by the last read
    // The draws of the last read have no dates of their own (a .vdr table
    // without a date field): each was dated today, so the encodings that
    // use the date are not offered.
    bool NoDrawDates = false;
    // The .vdr keys DataFileName, dbfYEAR, dbfDRAW, dbfDATE, dbfBall as last read.
    std::string DbfDataFileName;
    std::string DbfYearField;
    std::string DbfDrawField;
    std::string DbfDateField;
    std::string DbfBallPrefix;
};

// The values of the options page ("Характеристики"), named after its
// controls. The page widget shows and edits exactly these.
struct TOptionsPageValues {
    std::string edtGameName;
    std::int32_t speNumberOfBalls1 = 6;
    std::int32_t speNumberOfBalls2 = 0;
    std::int32_t speEndOfBalls1 = 36;
    std::int32_t speEndOfBalls2 = 36;
    std::int32_t speStartOfBalls1 = 1;
    std::int32_t speStartOfBalls2 = 1;
    bool cbxMultipleAppearance = false;
    std::array<bool, 7> clbxDrawingDates{}; // items "Sun" .. "Sat"
    std::string edtDBFFileName = "Name.dbf";
    std::string edtDateFieldName = "DATE";
    std::string edtYearFieldName = "YEAR";
    std::string edtDrawFieldName = "DRAW";
    std::string edtBallFieldName = "BALL";

    bool operator==(const TOptionsPageValues &) const = default;
};

// Items of the drawing-days list, in week order from Sunday. They are data
// written into base files, never translated.
inline constexpr std::array<std::string_view, 7> DayNames = {"Sun", "Mon", "Tue", "Wed",
                                                             "Thu", "Fri", "Sat"};

// What a closed base leaves on the page: 6, 0, 36, 36, 1, 1, no name, no
// repeats, no days and empty DBF edits. The game state is not touched.
void ResetOptionsPage(TOptionsPageValues &page);

// 1-based position of the key inside the line, both lower-cased (Latin and
// Cyrillic letters); 0 when absent. Callers test "> 0".
std::size_t LineHasKey(std::string_view key, std::string_view line);

// A quick test before LineHasKey over many lines: a line can hold one of
// the keys only when it holds the first letter of one of them (in either
// case). Every line passes when a key is empty.
class TKeyScreen {
public:
    explicit TKeyScreen(std::initializer_list<std::string_view> keys);
    bool MayHold(std::string_view line) const
    {
        if (all_)
            return true;
        // Most lines hold no byte as high as the lowest first letter (lines
        // of numbers): one pass the compiler can do many bytes at a time.
        unsigned char highest = 0;
        for (const char c : line)
            highest = std::max(highest, static_cast<unsigned char>(c));
        if (highest < lowest_)
            return false;
        for (const char c : line)
            if (first_[static_cast<unsigned char>(c)])
                return true;
        return false;
    }

private:
    std::array<bool, 256> first_{};
    unsigned char lowest_ = 255; // the lowest byte marked in first_
    bool all_ = false;
};

// "[" Key "=" Value "]".
std::string MakeOptionLine(std::string_view key, std::string_view value);

// The text after the last "=" that comes before the first "]", up to that "]"
// or the end of the line; '' when the line has no "=". [A=B=C] gives C.
std::string ExtractOptionValue(std::string_view line);

// Whole-text integer: optional sign and decimal digits only, within 32 bits.
// "6x", " 6" and "" are not numbers.
bool TryParseInt32(std::string_view text, std::int32_t &value);
// The whole-text integer of a field of a base line named `what`; when it is
// none, false and the reason: "the <what> is empty" or
// "the <what> "<text>" is not a whole number".
bool ReadNumberField(std::string_view text, std::string_view what, std::int32_t &value, std::string &why);
// The text in double quotes, as messages about a base line show it.
std::string Quoted(std::string_view text);
// "true"/"false" in any case, or a whole-text integer (non-zero is true).
bool TryParseBool(std::string_view text, bool &value);

// Applies one description line of a .pgv base: every known key found in the
// line sets its game-state value and the page value showing it. A value that
// does not convert is skipped silently; the other keys still apply. The
// highest bonus-ball number has no game-state value; it goes to the page only,
// so that a save writes back what the file held.
void ParseOptionLine(std::string_view line, const TKeyNames &keys, TGameState &game,
                     TOptionsPageValues &page);
// The same plus the keys of a .vdr base (DBF file and field names).
void ParseVdrOptionLine(std::string_view line, const TKeyNames &keys, TGameState &game,
                        TOptionsPageValues &page, TBaseState &base);

// Why the game's counts cannot be a draw table's, naming the key (as keys
// spell it) and its value: a ball count below 0 or above MaxBallFields, the
// two together above MaxBallFields, a highest ball number below 0 or above
// MaxBallNumber. None when the game fits.
std::optional<std::string> GameRangeError(const TGameState &game, const TKeyNames &keys);

// Rewrites, in place, every line that holds a known key as the option line of
// that key with the page's value. Keys absent from the list are not added. A
// line holding several keys is written for the key it starts with; every
// other key a reader took from it gets a line of its own after it, unless
// another line of the list is that key's own, so no key is lost and a
// rewritten list reads as the same game.
void RefreshOptionLines(std::vector<std::string> &lines, const TKeyNames &keys,
                        const TOptionsPageValues &page);
// The same plus the .vdr keys, each replaced only when its page edit is not
// empty. False when the pass failed (the caller reports it).
bool RefreshVdrOptionLines(std::vector<std::string> &lines, const TKeyNames &keys,
                           const TOptionsPageValues &page);

// The page's checked days as written into a base: "Tue,Sat"; '' for none.
std::string DrawingDatesText(const TOptionsPageValues &page);
// The option lines of the page's ball counts and numbering, in the order a
// new description writes them: NumberOfBalls1, NumberOfBalls2, EndOfBalls1,
// EndOfBalls2, StartOfBalls1, StartOfBalls2.
std::vector<std::string> BallOptionLines(const TKeyNames &keys, const TOptionsPageValues &page);

// The default description of a .vdr base, both option markers included.
// DataFileName gets AddDbfExt of the base name.
std::vector<std::string> DefaultOptionLines(std::string_view baseName);
// Replaces the lines by the default description; false when that failed.
bool WriteDefaultOptions(std::vector<std::string> &lines, std::string_view baseName);

// The file name without folder and extension: /b/lotto.pgv gives lotto.
std::string BaseFileName(std::string_view path);
// Name with ".dbf" appended unless its extension is exactly ".dbf" (case
// counts: base.DBF becomes base.DBF.dbf).
std::string AddDbfExt(std::string_view name);
