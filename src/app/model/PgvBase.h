#pragma once
// The program's own text base, ".pgv": the game description between the
// lines "[Options Start]" and "[Options End]", then one line per draw between
// the markers "[Game Data Start]" and "[Game Data End]". CP1251 text, written
// with CR LF; CR LF, CR and LF all end a line when reading.
//
// A data line is the draw's fields joined by ";": the date as day.month.year
// without leading zeros, the year, the draw number and the balls
// (5.1.2004;2004;1;3;17;22;30;41;45). An empty ball is written as nothing
// between its separators and read back as an empty ball.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/DrawRecord.h"
#include "app/model/DrawTable.h"
#include "app/model/GameDescription.h"
#include "app/model/TextLines.h"

class TUserInterface;

// A data line that cannot be read, or a draw that cannot be written.
class EPgvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Marker lines as the writer puts them.
inline constexpr std::string_view PgvOptionsStartLine = "[Options Start]";
inline constexpr std::string_view PgvOptionsEndLine = "[Options End]";
inline constexpr std::string_view PgvDataStartLine = "[Game Data Start]";
inline constexpr std::string_view PgvDataEndLine = "[Game Data End]";

// Sorts the raw lines of a base file into description lines (copied to
// options) and data lines (their indexes in raw go to dataLines; the lines
// are read where they stand). A line holding a marker name anywhere (any
// case) is a marker and is never copied; lines outside both blocks are
// dropped; a missing end marker leaves its block open to the end of the
// file. True when a start marker was found.
bool SplitPgvLines(const TTextLines &raw, const TKeyNames &keys, std::vector<std::string> &options,
                   std::vector<std::size_t> &dataLines);

// Parses one data line for a table of ballFields ball fields. Every character
// belongs to its field (no trimming). The day, month, year, year number and
// draw number must be whole numbers forming a valid date; a ball field may be
// empty (an empty ball) or a whole number; a trailing ";" adds no ball. More
// balls than ball fields is an error. Raises EPgvError.
TDrawRecord ParsePgvDataLine(std::string_view line, std::int32_t ballFields);
// The same into rec (its room reused from line to line).
void ParsePgvDataLine(std::string_view line, std::int32_t ballFields, TDrawRecord &rec);

// The data line of a draw. Raises EPgvError when the date, the year or the
// draw number is empty: the reader would refuse such a line.
std::string FormatPgvDataLine(const TDrawRecord &draw);

// "d.m.yyyy" of a date number (days since 30 December 1899).
std::string PgvDateText(std::int32_t date);

// The whole file as lines: the option markers around the description, the
// data markers around the data lines.
std::vector<std::string> ComposePgvLines(const std::vector<std::string> &options,
                                         const std::vector<std::string> &dataLines);

// Lines joined, each followed by CR LF (the text the writer saves).
std::string JoinPgvText(const std::vector<std::string> &lines);

// Reads a .pgv base from the lines of its file into the state and the table:
// the .pgv key names; DrawingDays, the page's days, DrawsRead and the lines
// of the last read emptied; the description applied; the table laid out for
// the game and opened; one record appended per data line. The data lines are
// parsed where they stand, so lines left in their file are never held whole
// (IntReadData stays empty). A closed in-memory table is filled in the same
// walk as the description is read when the description comes before the
// data; otherwise the lines are walked twice, the description first. Either
// way the base reads as if every description line came before the data. A
// game the table cannot hold (GameRangeError) raises EPgvError before any of
// it is applied. The first line that fails raises EPgvError naming its file
// line; the draws before it stay in the table and nothing of the failing
// line does. A file with neither start marker holds no base: the game name
// is emptied and EPgvError raised before anything else changes.
void ReadPgvBase(TDrawBaseState &state, TDataSet &table, const TTextLines &rawLines);

// Writes the base: the .pgv key names, the description refreshed from the
// options page, the markers and one line per record in table order. The file
// is replaced in one step, so a failed write leaves the old base whole and
// raises std::runtime_error. A draw with an empty date, year or draw number
// would make the file unreadable from that line on: nothing is written, the
// table stays on that draw, ui (when given) shows a message naming it, and
// the result is False. True when written.
bool WritePgvBase(TDrawBaseState &state, TDataSet &table, const std::string &fileName,
                  TUserInterface *ui = nullptr);
