#pragma once
// The ".vdr" base: an option file holding the game
// description (the keys of a .pgv description, one "[Key=Value]" per line)
// and five keys that name a DBF table beside it and its fields:
//
//   DataFileName  the table's file, relative to the folder of the .vdr file
//   dbfYEAR       field of the year; "none": the year of the date
//   dbfDRAW       field of the draw number; "none": the rows numbered 1, 2, 3 ...
//   dbfDATE       field of the date; "none": the table has no dates
//   dbfBall       prefix of the ball fields: prefix1 .. prefixN
//
// "none" counts in small letters only. Every line of the file is applied,
// the marker lines included. A key the file lacks means what the program
// writes by default: the base's name with ".dbf", YEAR, DRAW, none and P.
//
// The table the program writes is a dBase IV table of the fields the
// description names: the date (D 8) when there is one, the year and the draw
// number (N 9), the balls (N 15); one row per draw in table order. A base
// saved over the table it was read from keeps that table's own fields and
// their widths (those the description does not name are left blank; memo
// and binary fields are not kept), the fields it lacks added.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/DrawTable.h"
#include "app/model/TextLines.h"

class TUserInterface;
class TXBaseDataSet;
class TCreateXBaseDataSet;

// A .vdr base that cannot be read or written.
class EVdrError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The word of a field key that names no field.
inline constexpr std::string_view VdrNoField = "none";

// The table and field names of a .vdr base.
struct TVdrTableNames {
    std::string DataFileName;
    std::string YearField = "YEAR";
    std::string DrawField = "DRAW";
    std::string DateField = "none";
    std::string BallPrefix = "P";

    bool operator==(const TVdrTableNames &) const = default;
};

// The names a description gives: each key's last line wins; a key the lines
// lack keeps its default, DataFileName AddDbfExt of baseName.
TVdrTableNames VdrTableNames(const std::vector<std::string> &lines, const TKeyNames &keys,
                             std::string_view baseName);

// The table file of a .vdr file: DataFileName in the folder of the .vdr
// (of the file a link to the .vdr leads to); an existing file whose name
// differs only in letter case is the one meant. Bases are swapped between
// players, so what a description names is input: a name with a folder part
// ('/' or '\'), "." or ".." (an absolute path among them), or a link that
// leads out of the folder, raises EVdrError (msgVdrTableOutside, naming the
// .vdr, keyName and the value): nothing outside the base's folder is read
// or written for it.
std::string VdrTablePath(const std::string &vdrFile, const std::string &dataFileName, const std::string &keyName);

// Field definitions "NAME;T;LEN;DEC" of a draw table: the date field (D 8)
// unless none, the year and draw fields (N 9) unless none, then the ball
// fields prefix1 .. prefix<ballCount> (N 15).
std::vector<std::string> DrawTableFields(const TVdrTableNames &names, std::int32_t ballCount);

// Creates an empty draw table dir/tableName through the creator (which is
// linked to dbf and opens it on the new table, exclusively). With askOverwrite
// an existing file must be confirmed first ("File <name> already
// exists.Rewrite?", Yes and No); No gives False. A table that cannot be
// created is shown as "Create table failed" (with the reason) and gives
// False. Without ui (null) an existing file is not replaced.
bool CreateDrawTable(TXBaseDataSet &dbf, TCreateXBaseDataSet &creator, const std::string &dir,
                     const std::string &tableName, bool askOverwrite, const TVdrTableNames &names,
                     std::int32_t ballCount, TUserInterface *ui);

// Reads a .vdr base: the .vdr key names, base type 2, no drawing days, the
// game's ball counts 0 before the lines (all of rawLines, kept as the
// description) are applied; a game no draw table can hold raises EVdrError
// before any of it is taken. The draw table is laid out and opened; then the
// DBF table is opened (read only) in dbf and its rows copied (ImportDbfRows).
// A table that does not exist raises EVdrError naming it; the draw table
// stays open and empty.
void ReadVdrBase(TDrawBaseState &state, TDataSet &table, TXBaseDataSet &dbf, const std::string &fileName,
                 const TTextLines &rawLines);

// Copies the rows of the open dbf into the draw table, by the field names of
// the base state: DATE from the date field (none: today, and NoDrawDates is
// set), YEAR from the year field (none: the year of the date), DRAW from the
// draw field (none: the row's position from 1), P<i> from prefix<i>. A blank
// field is an empty value. The first failure (a field the table lacks, a
// value that does not convert) raises EBaseReadError with the status text
// "Error during parse VDR data"; the rows copied before it stay.
void ImportDbfRows(TDrawBaseState &state, TDataSet &table, TXBaseDataSet &dbf);

// Writes the base as the .vdr file fileName and its table. A base read from a
// text file gets the default description first (its game taken from the
// options page), with a date field "DATE" unless its draws have no dates or
// the options page names the field; the description is refreshed from the
// options page, and the table it names is written beside the .vdr with the
// fields it names (and, over the table read, that table's own fields): into
// a new temporary table in the same folder (those killed saves left go
// first), which replaces the real table only once every row is in it; then
// the .vdr is replaced, and should that fail the old table is put back, so
// that a failure at any step leaves the old table and the old .vdr as they
// were. From before the new table is written until it is in place the old
// table is held alone (the engine's exclusive open and a lock over all of
// it): while another program has it open or locked the save refuses. A
// table other than the one the base was read from is replaced only when the
// user confirms ("File <name> already exists.Rewrite?"). Errors show "Error
// during save VDR data" with the reason, which names the user's file
// ("Cannot write file <file>: ..."), in status panel 2 and give False.
// Afterwards dbf is open (read only) on the table written, or again on the
// table read when the save failed.
bool WriteVdrBase(TDrawBaseState &state, TDataSet &table, TXBaseDataSet &dbf, TCreateXBaseDataSet &creator,
                  const std::string &fileName, TUserInterface *ui);
