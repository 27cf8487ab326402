// Editing, checking and finding draws on small draw tables, against a
// scripted user: the new-record defaults, the editing lock and its
// questions, the base check's findings and counts, and finding by date.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <stdexcept>

#include "app/model/EditDraws.h"
#include "app/model/DrawTable.h"
#include "app/model/PgvBase.h"
#include "components/MemoryData.h"
#include "platform/CodePage.h"

#include "ScriptedUi.h"

namespace {

// Every question here is a Yes/No one; warnings are kept apart from messages.
struct EditUi : ScriptedUi {
    std::vector<std::string> warnings;
    // Answers to the warnings in turn; OK once they run out.
    std::deque<bool> warnAnswers;

    TAnswer Ask(const std::string &text, TQuestionButtons buttons) override
    {
        EXPECT_EQ(buttons, TQuestionButtons::YesNo);
        return ScriptedUi::Ask(text, buttons);
    }
    bool Warn(const std::string &text) override
    {
        warnings.push_back(text);
        if (warnAnswers.empty())
            return true;
        const bool ok = warnAnswers.front();
        warnAnswers.pop_front();
        return ok;
    }
};

// The document only asks whether the draw table is open.
struct TableFormats : TBaseFormats {
    explicit TableFormats(TDataSet &t) : table(t) {}
    void ReadBase(int, const std::string &, const TTextLines &) override {}
    bool WriteBase(int, const std::string &) override { return true; }
    bool TableOpen() const override { return table.Active(); }
    void OpenTable() override {}
    void CloseTables() override {}
    TDataSet &table;
};

constexpr int Sun = 0, Wed = 3, Tue = 2, Sat = 6;

TDateTime Date(int y, int m, int d) { return EncodeDate(y, m, d); }

class EditDrawsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        game.NumberOfBalls1 = 3;
        game.EndOfBalls1 = 49;
        game.DrawingDays = {Wed, Sat};
        SetupTableFields(table, game);
        editor.AttachTableEvents([this](const std::string &hint) { hints.push_back(hint); });
    }

    void Add(std::optional<TDateTime> date, std::int32_t year, std::int32_t draw,
             std::vector<std::optional<std::int32_t>> balls = {1, 2, 3})
    {
        TDrawRecord r;
        if (date)
            r.Date = static_cast<std::int32_t>(*date);
        r.Year = year;
        r.Draw = draw;
        r.Balls = std::move(balls);
        AppendDrawRecord(table, r);
        doc.SetModified(false); // the fixture stands for a base as loaded
    }
    // Three draws around the turn of 2003 (Sat, Wed, Sat).
    void AddTurnOfYear()
    {
        Add(Date(2003, 12, 27), 2003, 103);
        Add(Date(2003, 12, 31), 2003, 104);
        Add(Date(2004, 1, 3), 2004, 1);
    }

    EditUi ui;
    TBaseView view;
    TExMemoryData table;
    TableFormats formats{table};
    TBaseDocument doc{ui, formats, view};
    TGameState game;
    TDrawEditor editor{ui, doc, table, game};
    std::vector<std::string> hints;
};

TEST(NextDrawingDateTest, FirstDrawingDayOfTheNextWeek)
{
    struct Case {
        TDateTime from;
        std::vector<std::int32_t> days;
        TDateTime expected;
    } cases[] = {
        {Date(2004, 1, 3), {Tue, Sat}, Date(2004, 1, 6)},     // Sat -> Tue
        {Date(2004, 1, 6), {Tue, Sat}, Date(2004, 1, 10)},    // Tue -> Sat
        {Date(2004, 1, 7), {Wed}, Date(2004, 1, 14)},         // the same day a week on
        {Date(2003, 12, 31), {Sat}, Date(2004, 1, 3)},        // over the year's end
        {Date(2004, 2, 28), {Sun}, Date(2004, 2, 29)},        // leap day
        {Date(2004, 1, 3), {}, Date(2004, 1, 3)},             // no drawing days
        {Date(2004, 1, 3) + 0.5, {Tue}, Date(2004, 1, 6) + 0.5}, // the time of day stays
    };
    for (const Case &c : cases)
        EXPECT_EQ(NextDrawingDate(c.from, c.days), c.expected) << DateToStr(c.from);
}

TEST_F(EditDrawsTest, NewRecordDefaultsOnlyAtTheEnds)
{
    AddTurnOfYear();
    struct Case {
        const char *where;
        std::function<void()> position;
        bool filled;
        TDateTime date;
        std::int32_t year, draw;
    } cases[] = {
        // After the last draw: the next drawing day, the next number, and the
        // year of the remembered date (not advanced).
        {"past the last", [&] { table.Last(); }, true, Date(2004, 1, 7), 2004, 2},
        {"at the first", [&] { table.First(); }, true, Date(2003, 12, 31), 2003, 104},
        {"in the middle", [&] { table.SetRecNo(2); }, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        c.position();
        editor.InsertCommand(true);
        ASSERT_EQ(table.State(), dsInsert);
        const TFields &f = table.Fields();
        if (c.filled) {
            EXPECT_EQ(f[DrawDateField]->AsDateTime(), c.date);
            EXPECT_EQ(f[DrawYearField]->AsInteger(), c.year);
            EXPECT_EQ(f[DrawNumberField]->AsInteger(), c.draw);
        } else {
            EXPECT_TRUE(f[DrawDateField]->IsNull());
            EXPECT_TRUE(f[DrawYearField]->IsNull());
            EXPECT_TRUE(f[DrawNumberField]->IsNull());
        }
        table.Cancel();
    }
    EXPECT_FALSE(doc.BaseModified());

    // Appending (the grid's way past the last row) counts on from the last
    // draw as well; its year stays that of its date across the year's end.
    table.Last();
    table.Delete();
    table.Last();
    table.Append();
    EXPECT_EQ(table.Fields()[DrawDateField]->AsDateTime(), Date(2004, 1, 3));
    EXPECT_EQ(table.Fields()[DrawYearField]->AsInteger(), 2003);
    EXPECT_EQ(table.Fields()[DrawNumberField]->AsInteger(), 105);
    table.Post();
    EXPECT_TRUE(doc.BaseModified());
}

TEST_F(EditDrawsTest, NewRecordWithoutDrawingDaysOrDates)
{
    game.DrawingDays.clear();
    Add(Date(2004, 1, 3), 2004, 17);
    table.Last();
    table.Append();
    EXPECT_EQ(table.Fields()[DrawDateField]->AsDateTime(), Date(2004, 1, 3));
    EXPECT_EQ(table.Fields()[DrawNumberField]->AsInteger(), 18);
    table.Cancel();

    // A base without dates keeps its year and leaves the date empty.
    table.EmptyTable();
    Add(std::nullopt, 2010, 5);
    table.Last();
    table.Append();
    EXPECT_TRUE(table.Fields()[DrawDateField]->IsNull());
    EXPECT_EQ(table.Fields()[DrawYearField]->AsInteger(), 2010);
    EXPECT_EQ(table.Fields()[DrawNumberField]->AsInteger(), 6);
    table.Cancel();

    // An empty table has nothing to count on from.
    table.EmptyTable();
    table.Append();
    EXPECT_TRUE(table.Fields()[DrawNumberField]->IsNull());
    table.Cancel();
}

TEST_F(EditDrawsTest, EditingLockAndItsCaption)
{
    AddTurnOfYear();
    table.First();
    // Locked -> editing; the hint counts the records once an edit begins.
    auto on = editor.ToggleEditing("Edit");
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->Editing);
    EXPECT_EQ(on->Caption, "Lock");
    table.Edit();
    table.Fields()[FirstBallField]->SetAsInteger(9);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(platform::ToUtf8(hints[0]), "3 физических, 3 логических записей");

    // Back to locked: the pending edit is posted and the base is modified.
    auto off = editor.ToggleEditing("Lock");
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->Editing);
    EXPECT_EQ(off->Caption, "Edit");
    EXPECT_EQ(table.State(), dsBrowse);
    EXPECT_EQ(table.Fields()[FirstBallField]->AsInteger(), 9);
    EXPECT_TRUE(doc.BaseModified());

    // A new draw is posted whether or not anything was typed into it after
    // the values it was given on insert.
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed);
        const int before = table.RecordCount();
        ASSERT_TRUE(editor.ToggleEditing("Edit"));
        table.Append();
        if (typed)
            table.Fields()[FirstBallField]->SetAsInteger(4);
        ASSERT_TRUE(editor.ToggleEditing("Lock"));
        EXPECT_EQ(table.State(), dsBrowse);
        EXPECT_EQ(table.RecordCount(), before + 1);
        table.Last();
        EXPECT_EQ(table.Fields()[FirstBallField]->IsNull(), !typed);
    }

    EXPECT_FALSE(editor.ToggleEditing("&Edit"));
    // Without an open base it still switches.
    table.Close();
    EXPECT_TRUE(editor.ToggleEditing("Edit"));
}

TEST_F(EditDrawsTest, InsertDeleteAndClearNeedAnOpenUnlockedBase)
{
    const std::function<void(bool)> commands[] = {
        [&](bool e) { editor.InsertCommand(e); },
        [&](bool e) { editor.DeleteCommand(e); },
        [&](bool e) { editor.ClearCommand(e); },
    };
    AddTurnOfYear();
    for (const auto &command : commands) {
        ui.messages.clear();
        command(false);
        EXPECT_EQ(ui.messages, std::vector<std::string>{"The base is locked"});
    }
    EXPECT_EQ(table.State(), dsBrowse);
    EXPECT_EQ(table.RecordCount(), 3);

    // No answers are scripted: a question here would throw.
    table.Close();
    for (const auto &command : commands) {
        ui.status[1].clear();
        command(true);
        EXPECT_EQ(ui.status[1], "Base not open");
    }
    EXPECT_FALSE(doc.BaseModified());
}

TEST_F(EditDrawsTest, DeleteAndClearAskFirst)
{
    AddTurnOfYear();
    table.First();
    ui.answers = {TAnswer::No, TAnswer::Yes};
    editor.DeleteCommand(true);
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_FALSE(doc.BaseModified());
    editor.DeleteCommand(true);
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.Fields()[DrawNumberField]->AsInteger(), 104);
    EXPECT_TRUE(doc.BaseModified());
    EXPECT_EQ(ui.questions, std::vector<std::string>(2, "You really want to delete record?"));

    doc.SetModified(false);
    ui.answers = {TAnswer::No, TAnswer::Yes};
    editor.ClearCommand(true);
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_FALSE(doc.BaseModified());
    editor.ClearCommand(true);
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_TRUE(table.Active());
    EXPECT_TRUE(doc.BaseModified());
    EXPECT_EQ(ui.questions.back(), "You really want to clean the base?");
}

TEST_F(EditDrawsTest, CheckFindsBadValuesAndOrder)
{
    Add(Date(2004, 1, 3), 2004, 1, {1, 2, 50});         // ball above the limit
    Add(Date(2004, 1, 7), 2004, 1, {0, -4, 3});         // same draw number again; zero; negative
    Add(Date(2004, 1, 10), 2003, 7, {1, 2, 3});         // year going back
    Add(Date(2005, 1, 1), 2005, 1, {1, std::nullopt, 3}); // new year from draw 1: fine; empty ball
    Add(std::nullopt, 2005, 2, {1, 2, 3});              // no date
    const int count = editor.CheckBase();
    const std::vector<std::string> expected = {
        "value 50 in field P3 greater 49",
        "Zero value in field P1",
        "Negative value in field P2",
        "Empty value in field P2",
        "Empty value in field DATE",
        "Current circulation less previous",
        "Current year less previous",
    };
    EXPECT_EQ(ui.warnings, expected);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Total errors: 7"});
    EXPECT_TRUE(table.Eof());
    EXPECT_FALSE(doc.BaseModified());
}

TEST_F(EditDrawsTest, CancelEndsTheCheckWithTheCount)
{
    for (int i = 1; i <= 5; ++i)
        Add(Date(2004, 1, i), 2004, i, {0, 2, 3});
    ui.warnAnswers = {true, true, false};
    EXPECT_EQ(editor.CheckBase(), 3);
    EXPECT_EQ(ui.warnings.size(), 3u);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"3 Errors"});

    table.Close();
    ui.messages.clear();
    EXPECT_EQ(editor.CheckBase(), -1);
    EXPECT_EQ(ui.status[1], "Base not open");
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(EditDrawsTest, CheckOfAFixtureBase)
{
    TDrawBaseState state;
    TExMemoryData base;
    const auto file = std::filesystem::path(PROGNOVIK_FIXTURES) / "pgv" / "lotto.pgv";
    ReadPgvBase(state, base, SplitTextLines(LoadTextFile(file.string())));
    TableFormats baseFormats{base};
    TBaseDocument baseDoc{ui, baseFormats, view};
    TDrawEditor baseEditor{ui, baseDoc, base, state.Game};
    // Two balls of the third draw and the bonus ball of the fourth are
    // missing; the balls stay within 45 and the years and draws go up.
    EXPECT_EQ(baseEditor.CheckBase(), 3);
    EXPECT_EQ(ui.warnings, (std::vector<std::string>{"Empty value in field P3", "Empty value in field P7",
                                                      "Empty value in field P7"}));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Total errors: 3"});
}

TEST_F(EditDrawsTest, FindByDateGivesTheRecordsYearAndDraw)
{
    // The YEAR field, not the date's year, names the draw: a draw of the
    // 2003 series may fall in January 2004.
    Add(Date(2004, 1, 3), 2003, 104);
    Add(Date(2004, 1, 7), 2004, 17);
    Add(Date(2004, 1, 10), 2004, 18);
    table.Last();
    table.Edit();
    table.Fields()[DrawDateField]->SetAsDateTime(Date(2004, 1, 10) + 0.25);
    table.Post();

    const auto first = FindDrawOnDate(table, Date(2004, 1, 3));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Year, 2003);
    EXPECT_EQ(first->Draw, 104);
    EXPECT_EQ(FindDrawByDate(table, Date(2004, 1, 7)), 17);
    EXPECT_EQ(ReadDrawRecord(table).Draw, 17); // the cursor stays on it

    // A date with a time of day is never found by its bare date.
    EXPECT_EQ(FindDrawByDate(table, Date(2004, 1, 10)), -1);
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(FindDrawByDate(table, Date(2004, 1, 4)), -1);
    table.Close();
    EXPECT_EQ(FindDrawByDate(table, Date(2004, 1, 3)), -1);

    SetDateLocale(TDateLocale{}); // dd.mm.yyyy
    EXPECT_EQ(DrawNotFoundText(Date(2004, 1, 4)), "Draw 04.01.2004 not found");
}

} // namespace
