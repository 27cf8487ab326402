#pragma once
// The draw table of the open base (TableMain) and what the window shows of
// it: the field layout DATE, YEAR, DRAW, P1 .. Pn, the grid columns and the
// window caption. The readers fill the table, the writers walk it, both by
// field position, through the data-set framework, so any data set with this
// layout serves (the in-memory table in the program).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/DrawRecord.h"
#include "app/model/GameDescription.h"
#include "platform/dataset/DataSet.h"

class TUserInterface;

// The application's shared base values that the readers, the writers and the
// options page work on: the key names, the game, the reader's base facts, the
// page values and the description and data lines of the last read.
struct TDrawBaseState {
    TKeyNames Keys;
    TGameState Game;
    TBaseState Base;
    TOptionsPageValues Page;
    std::vector<std::string> IntReadOptions; // description lines, markers excluded
    std::vector<std::string> IntReadData;    // data lines of the last read
};

// Field positions: DATE, YEAR, DRAW, then the balls.
inline constexpr int DrawDateField = 0;
inline constexpr int DrawYearField = 1;
inline constexpr int DrawNumberField = 2;
inline constexpr int FirstBallField = 3;

// BallsPerDraw := NumberOfBalls1 + NumberOfBalls2; the table's definitions
// become DATE (date-time), YEAR, DRAW and P1 .. P<BallsPerDraw> (integers;
// none when BallsPerDraw is 0) and the table is opened. The caller has
// closed the table before. A negative count or more than MaxBallFields balls
// raises EDatabaseError and leaves the game state and the table as they were.
void SetupTableFields(TDataSet &table, TGameState &game);

// Number of ball fields of an open table.
std::int32_t BallFieldCount(const TDataSet &table);

// The current record as plain values (DATE cut to its day).
TDrawRecord ReadDrawRecord(const TDataSet &table);
// Appends one record holding exactly the draw's values (balls beyond those
// given are empty). When a value cannot be stored the new record is cancelled
// and the error raised: no half-made record stays behind.
void AppendDrawRecord(TDataSet &table, const TDrawRecord &draw);

// A column of the draw grid.
struct TGridColumn {
    std::string FieldName;
    std::string Title;              // CP1251
    int Width = 0;                  // pixels
    std::optional<std::uint32_t> FontColor; // 0xRRGGBB; none: the grid's own
    bool Centered = true;           // title and cells
};

// Columns for the fields of the table: DATE "Дата" 60 green, YEAR "Year" 45
// blue, DRAW "Draw" 45 red, each ball "P<i>" 25 in the grid's colour; all
// centred. None while the table is closed.
std::vector<TGridColumn> DrawGridColumns(const TDataSet &table);
// The same for a layout of the given number of ball fields.
std::vector<TGridColumn> DrawGridColumns(std::int32_t ballFields);

// Window caption after a read, CP1251: title - game :: "пустая база" for an
// empty table, else "с <draw> тиража <year> года по <draw> тираж <year> года"
// from the first and last record in table order.
std::string BaseCaption(std::string_view title, std::string_view gameName,
                        const TDrawRecord *first, const TDrawRecord *last);
// The same from the table (moves the cursor to the last record).
std::string BaseCaption(std::string_view title, std::string_view gameName, TDataSet &table);
// The first and last record in table order; none for a closed or empty
// table. Posts a pending edit and keeps the cursor where it was.
struct TDrawSpan {
    TDrawRecord First, Last;
};
std::optional<TDrawSpan> FirstAndLastDraws(TDataSet &table);

// Positions the table on the first record (in table order) whose YEAR and
// DRAW equal the given ones. False when there is none; the cursor is then at
// the end of the table. False too when no base is open, which ui (when
// given) shows as "Base not open" in status panel 1. The controls bound to
// the table stay still during the scan.
bool FindDrawByYearDraw(TDataSet &table, std::int32_t year, std::int32_t draw, TUserInterface *ui = nullptr);
