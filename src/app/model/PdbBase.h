#pragma once
// The ".pdb" draw base of another program, read only: option lines
// "[Key=Value]" after a line holding "dbVersion", then, after a line holding
// "Game Data Start", one bracketed line per draw, up to the first line
// holding "TicketData" or "Game Data End":
//
//   [1/5/2004 x x x x 3 17 22 30 41 45]
//
// Fields are separated by single spaces: the date as month/day/year, four
// fields nobody reads, then the balls in order. The year of a draw is that of
// its date; its draw number is its running number in the file (1, 2, 3, ...
// over all years). The game keys are "NumberOfBallsH1", "NumberOfBallsH2",
// "RangeOfBalls1", "GameName", "MultipleAppearance" and "StartOfBalls".
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/DrawRecord.h"
#include "app/model/DrawTable.h"

// A data line that cannot be read.
class EPdbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sorts the raw lines: description lines (after "dbVersion", up to "Game Data
// Start") and data lines (after "Game Data Start"), both ending at the first
// "TicketData" or "Game Data End" line. Marker lines are never copied.
// dataLineNumbers, when given, receives the 1-based file line of each data
// line.
void SplitPdbLines(const std::vector<std::string> &raw, const TKeyNames &keys,
                   std::vector<std::string> &options, std::vector<std::string> &data,
                   std::vector<std::size_t> *dataLineNumbers = nullptr);

// Applies one description line to the game (the options page is left as it
// is): main balls, bonus balls, highest main number, game name, repeats and
// lowest main number, each key on its own; a value that does not convert is
// skipped.
void ParsePdbOptionLine(std::string_view line, const TKeyNames &keys, TGameState &game);

// Parses one data line as draw number `draw` of a table of ballFields ball
// fields. The date parts must be whole numbers forming a valid date; a ball
// field left empty by two spaces in a row is an empty ball; more balls than
// ball fields is an error. Raises EPdbError.
TDrawRecord ParsePdbDataLine(std::string_view line, std::int32_t ballFields, std::int32_t draw);

// Reads a .pdb base from the lines of its file into the state and the table:
// the .pdb key names, the description applied to the game (DrawingDays and
// the options page stay as they were), the table laid out and opened, one
// record per data line. A game whose counts no draw table can hold raises
// EPdbError naming the key before anything of it is taken. The first line
// that fails raises EPdbError naming its file line; the draws before it stay. A file with neither "dbVersion" nor
// "Game Data Start" holds no base: the game name is emptied and EPdbError
// raised before anything else changes.
void ReadPdbBase(TDrawBaseState &state, TDataSet &table, const std::vector<std::string> &rawLines);

// True while the description lines are those of a .pdb read (its key names).
bool DescriptionFromPdb(const TDrawBaseState &state);

// Before a .pdb base is written as .pgv: its description becomes a .pgv one.
// The lines of the six .pdb keys give way to the .pgv keys with the values of
// the game state; the other lines ride along. The options page takes the
// game's values, so that the refresh of the write (and of later saves)
// writes them. Nothing happens unless DescriptionFromPdb.
void PdbDescriptionToPgv(TDrawBaseState &state);
