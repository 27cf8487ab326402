#pragma once
// Editing, checking and finding the draws of the open base: the editing lock
// of the grid, the defaults of a new record (next drawing day, next draw
// number, year), deleting and emptying with their questions, the check of
// the whole base, and finding a draw by its date.
//
// The editing switch itself is the grid's option; the window passes it in
// and shows the captions handed back. Everything the user sees or answers
// goes through TUserInterface; texts are CP1251.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/BaseDocument.h"
#include "app/model/GameDescription.h"
#include "components/DateUtils.h"
#include "platform/dataset/DataSet.h"

// The first of the seven days after from whose week day (0 = Sunday ..
// 6 = Saturday) is a drawing day; from itself when none is.
TDateTime NextDrawingDate(TDateTime from, const std::vector<std::int32_t> &drawingDays);

// A draw the search found: its YEAR and DRAW fields (0 when empty).
struct TFoundDraw {
    std::int32_t Year = -1;
    std::int32_t Draw = -1;
};

// Positions the table on the first record (in table order) whose DATE equals
// date exactly (a date with a time of day never matches a bare date). Nothing
// when there is none (the cursor is then at the end) or the table is closed.
std::optional<TFoundDraw> FindDrawOnDate(TDataSet &table, TDateTime date);
// The DATE of the first record with this YEAR and DRAW; nothing when there is
// none, it has no date or the table is closed. The cursor stays where it was.
std::optional<TDateTime> DateOfDraw(TDataSet &table, std::int32_t year, std::int32_t draw);
// The DRAW of that record, -1 when none.
std::int32_t FindDrawByDate(TDataSet &table, TDateTime date);

// Status text of a date that holds no draw: "Draw <date> not found".
std::string DrawNotFoundText(TDateTime date);

// The hint of the grid after an edit: "<n> физических, <n> логических записей".
std::string GridRecordsHint(int recordCount);

// What the edit menu's first item does, decided by the caption it shows.
struct TEditSwitch {
    bool Editing = false;  // the grid's editing option after the click
    std::string Caption;   // the item's new caption
};

class TDrawEditor {
public:
    // table: the draw table; game: the open base's game (drawing days, the
    // highest ball). The editor outlives neither.
    TDrawEditor(TUserInterface &ui, TBaseDocument &document, TDataSet &table, const TGameState &game);
    // Takes back the table events it assigned.
    ~TDrawEditor();
    TDrawEditor(const TDrawEditor &) = delete;
    TDrawEditor &operator=(const TDrawEditor &) = delete;

    // Assigns the table's BeforeInsert, OnNewRecord, AfterEdit and AfterPost
    // events. onHint receives the grid hint after an edit begins.
    void AttachTableEvents(std::function<void(const std::string &)> onHint = {});

    // The edit item: with the caption "Lock" editing goes off (a draw being
    // edited or inserted is posted) and the caption becomes "Edit"; with
    // "Edit" editing goes on and the caption becomes "Lock" (both
    // translated). Another caption: nothing. Works without an open base.
    std::optional<TEditSwitch> ToggleEditing(const std::string &caption);

    // Insert, delete and clear: need an open base and editing on; with
    // editing off they say "The base is locked".
    void InsertCommand(bool editing);
    void DeleteCommand(bool editing);
    void ClearCommand(bool editing);

    // Checks every value of every record, then the order of years and draw
    // numbers; each finding is a warning the user may cancel. Returns the
    // number of findings (-1 when no base is open). Changes nothing.
    int CheckBase();

    // The table events (public so the window's own handlers and tests can
    // drive them).
    void BeforeInsert();
    void NewRecord();
    void AfterPost();

private:
    bool AtOneEnd() const;
    bool Finding(int &count, const std::string &text);

    TUserInterface &ui_;
    TBaseDocument &document_;
    TDataSet &table_;
    const TGameState &game_;
    bool attached_ = false;

    // The record that was current when an insert began (remembered_: one
    // was, for the insert under way).
    bool remembered_ = false;
    std::optional<TDateTime> rememberedDate_;
    std::int32_t rememberedDraw_ = 0;
    std::int32_t rememberedYear_ = 0;
};
