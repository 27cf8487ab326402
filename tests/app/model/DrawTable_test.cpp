/*
 * Exercises the draw table helpers against an in-memory table. SetupTableFields builds the field
 * layout from the game's ball counts and sets BallsPerDraw. DrawGridColumns, AppendDrawRecord,
 * ReadDrawRecord, BaseCaption and FindDrawByYearDraw all depend on that field order, so each test
 * calls SetupTableFields on a fresh TExMemoryData first. A data link counts the events bound
 * controls would receive during a search.
 */
#include <gtest/gtest.h>

#include "app/model/DrawTable.h"
#include "components/DateUtils.h"
#include "components/MemoryData.h"
#include "platform/CodePage.h"
#include "ScriptedUi.h"

namespace {

std::string Utf8(const std::string &cp1251) { return platform::ToUtf8(cp1251); }

TEST(DrawTableTest, LayoutFollowsTheGame)
{
    // Covers a game with a second ball group and one with no balls at all. The layout is DATE, a
    // second field, DRAW, then P1..Pn, so 6 and 1 balls give ten fields with the last named P7.
    for (auto [n1, n2] : {std::pair{6, 1}, std::pair{0, 0}}) {
        TExMemoryData table;
        TGameState game;
        game.NumberOfBalls1 = n1;
        game.NumberOfBalls2 = n2;
        SetupTableFields(table, game);
        ASSERT_TRUE(table.Active());
        EXPECT_EQ(game.BallsPerDraw, n1 + n2);
        ASSERT_EQ(table.FieldCount(), 3 + n1 + n2);
        EXPECT_EQ(table.Fields()[0]->FieldName(), "DATE");
        EXPECT_EQ(table.Fields()[0]->DataType(), platform::ftDateTime);
        EXPECT_EQ(table.Fields()[2]->FieldName(), "DRAW");
        // With no balls, index 2 + 0 is DRAW itself, so the P-name check is skipped.
        if (n1 + n2 > 0) {
            EXPECT_EQ(table.Fields()[2 + n1 + n2]->FieldName(), "P" + std::to_string(n1 + n2));
        }
        EXPECT_EQ(DrawGridColumns(table).size(), static_cast<std::size_t>(3 + n1 + n2));
    }
}

TEST(DrawTableTest, GridColumns)
{
    // Two balls give the three leading columns plus P1 and P2, five in all.
    const auto cols = DrawGridColumns(2);
    ASSERT_EQ(cols.size(), 5u);
    EXPECT_EQ(Utf8(cols[0].Title), "Дата");
    EXPECT_EQ(cols[0].Width, 60);
    EXPECT_EQ(cols[0].FontColor, 0x008000u);
    EXPECT_EQ(cols[1].Title, "Year");
    EXPECT_EQ(cols[1].FontColor, 0x0000FFu);
    EXPECT_EQ(cols[2].FieldName, "DRAW");
    EXPECT_EQ(cols[2].FontColor, 0xFF0000u);
    EXPECT_EQ(cols[4].Title, "P2");
    EXPECT_EQ(cols[4].Width, 25);
    // Ball columns carry no font color of their own, unlike the three leading ones.
    EXPECT_FALSE(cols[4].FontColor.has_value());
    for (const auto &c : cols)
        EXPECT_TRUE(c.Centered);
    // A table that was never set up has no fields and so yields no columns.
    TExMemoryData closed;
    EXPECT_TRUE(DrawGridColumns(closed).empty());
}

TEST(DrawTableTest, CaptionNamesFirstAndLastDraw)
{
    TExMemoryData table;
    TGameState game;
    game.NumberOfBalls1 = 2;
    SetupTableFields(table, game);
    const std::string name = platform::Cp1251("Лото");
    // The game name is CP1251 and the caption is converted to UTF-8 for comparison. A table
    // without records ends in the empty-base text.
    EXPECT_EQ(Utf8(BaseCaption("Prognovik", name, table)), "Prognovik - Лото :: пустая база");
    // A base without a game name: no empty name between the dashes.
    EXPECT_EQ(Utf8(BaseCaption("Prognovik", "", table)), "Prognovik :: пустая база");

    // The caption names the year and draw of the first and last records. A record without balls is
    // accepted.
    AppendDrawRecord(table, {static_cast<std::int32_t>(EncodeDate(2004, 1, 3)), 2004, 1, {4, 5}});
    AppendDrawRecord(table, {static_cast<std::int32_t>(EncodeDate(2005, 3, 1)), 2005, 17, {}});
    EXPECT_EQ(Utf8(BaseCaption("Prognovik", name, table)),
              "Prognovik - Лото :: с 1 тиража 2004 года по 17 тираж 2005 года");
}

TEST(DrawTableTest, RecordsKeepEmptyFieldsAndABadRecordLeavesNothing)
{
    TExMemoryData table;
    TGameState game;
    game.NumberOfBalls1 = 3;
    SetupTableFields(table, game);
    // Only two ball values are given for three fields. The explicit nullopt and the absent third
    // value both read back empty.
    const TDrawRecord draw{static_cast<std::int32_t>(EncodeDate(2004, 1, 3)), 2004, 1,
                           {7, std::nullopt}};
    AppendDrawRecord(table, draw);
    TDrawRecord back = ReadDrawRecord(table);
    EXPECT_EQ(back.Date, draw.Date);
    EXPECT_EQ(back.Balls, (std::vector<std::optional<std::int32_t>>{7, std::nullopt, std::nullopt}));

    // Four balls do not fit three fields, so the append throws. The table is left browsing with
    // only the earlier record, and no half-written row remains.
    EXPECT_ANY_THROW(AppendDrawRecord(table, {draw.Date, 2004, 2, {1, 2, 3, 4}}));
    EXPECT_EQ(table.State(), platform::dsBrowse);
    EXPECT_EQ(table.RecordCount(), 1);
}

} // namespace

namespace {

// Counts what the controls bound to a table would be told.
struct EventCounter : TDataLink {
    // scrolls counts cursor moves reported to bound controls; changes counts whole-dataset
    // refreshes.
    int scrolls = 0, changes = 0;
    void DataEvent(TDataEvent event, TField *) override
    {
        if (event == platform::deDataSetScroll)
            ++scrolls;
        else if (event == platform::deDataSetChange)
            ++changes;
    }
};

TEST(DrawTableTest, FindDrawByYearDrawScansQuietlyAndNeedsAnOpenBase)
{
    TExMemoryData table;
    ScriptedUi ui;
    // Before SetupTableFields the table is closed, so the search fails and writes to status panel
    // 1.
    EXPECT_FALSE(FindDrawByYearDraw(table, 2004, 1, &ui));
    EXPECT_EQ(ui.status[1], "Base not open");

    TGameState game;
    game.NumberOfBalls1 = 1;
    SetupTableFields(table, game);
    // Twenty draws of 2004, numbered 1..20, one per day, with their single ball left empty.
    for (int d = 1; d <= 20; ++d) {
        TDrawRecord r;
        r.Date = static_cast<std::int32_t>(EncodeDate(2004, 1, d));
        r.Year = 2004;
        r.Draw = d;
        AppendDrawRecord(table, r);
    }
    TDataSource source(&table);
    EventCounter link;
    link.SetDataSource(&source);

    ui.status[1].clear();
    ASSERT_TRUE(FindDrawByYearDraw(table, 2004, 15, &ui));
    EXPECT_EQ(table.FieldByName("DRAW")->AsInteger(), 15);
    // The scan passes records 1..15 without any scroll event reaching the controls, and at most
    // one change event follows at the end.
    EXPECT_EQ(link.scrolls, 0);  // no step of the scan shows
    EXPECT_LE(link.changes, 1); // only where it ends
    // A year absent from the table leaves the cursor at Eof and sets no status text.
    EXPECT_FALSE(FindDrawByYearDraw(table, 2005, 1, &ui));
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(ui.status[1], "");
    link.SetDataSource(nullptr);
}

} // namespace
