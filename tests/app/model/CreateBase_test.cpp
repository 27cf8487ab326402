/*
 * Checks the new-base pieces: the skeleton lines built from the dialog's options, the check that
 * refuses impossible answers, the file name an extension is added to, and writing the lines to
 * disk. Each test builds options from the values at creation and changes only the fields under
 * test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/model/BaseDocument.h"
#include "app/model/CreateBase.h"
#include "app/model/uniConstants.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

TEST(CreateBase, SkeletonLines)
{
    TNewBaseOptions o; // the dialog's values at creation
    // Indexes 2 and 6 come out as Tue and Sat, joined by a comma in the order of the days.
    o.DrawingDays[2] = o.DrawingDays[6] = true;
    const std::vector<std::string> expected = {
        "[Options Start]", "[GameName=]", "[GameType=]", "[RequiredToWin=]",
        "[DrawingDates=Tue,Sat]", "[MultipleAppearance=false]", "[MultipleDrawings=False]",
        "[NumberOfBalls1=6]", "[NumberOfBalls2=0]", "[EndOfBalls1=36]", "[EndOfBalls2=36]",
        "[StartOfBalls1=1]", "[StartOfBalls2=1]", "[Options End]", "[Game Data Start]", "[Game Data End]"};
    EXPECT_EQ(NewBaseLines(o), expected);

    // No day: empty value; values are written unchecked.
    TNewBaseOptions p;
    // The = in the name is written as it stands, and 0 and -5 pass too: NewBaseLines writes what
    // it is given, and CheckNewBase is the one that refuses.
    p.GameName = "a=b";
    p.MultipleAppearance = true;
    p.NumberOfBalls1 = 0;
    p.EndOfBalls1 = -5;
    const auto lines = NewBaseLines(p);
    EXPECT_EQ(lines[1], "[GameName=a=b]");
    EXPECT_EQ(lines[4], "[DrawingDates=]");
    EXPECT_EQ(lines[5], "[MultipleAppearance=true]");
    EXPECT_EQ(lines[7], "[NumberOfBalls1=0]");
    EXPECT_EQ(lines[9], "[EndOfBalls1=-5]");
}

TEST(CreateBase, ImpossibleAnswersAreRefused)
{
    struct Case {
        const char *what;
        void (*change)(TNewBaseOptions &);
        // An empty message means CheckNewBase accepted the options; a message is compared in full.
        std::string_view message; // empty: accepted
    } cases[] = {
        {"the values at creation", [](TNewBaseOptions &) {}, ""},
        {"no balls", [](TNewBaseOptions &o) { o.NumberOfBalls1 = 0; }, msgNewBaseNoBalls},
        {"negative balls", [](TNewBaseOptions &o) { o.NumberOfBalls1 = -6; }, msgNewBaseNoBalls},
        {"negative bonus balls", [](TNewBaseOptions &o) { o.NumberOfBalls2 = -1; }, msgNewBaseNegativeBonus},
        {"end below 1", [](TNewBaseOptions &o) { o.EndOfBalls1 = -5; }, msgNewBaseBadNumbering},
        {"end below start", [](TNewBaseOptions &o) { o.StartOfBalls1 = 40; }, msgNewBaseBadNumbering},
        {"negative start", [](TNewBaseOptions &o) { o.StartOfBalls1 = -1; }, msgNewBaseBadNumbering},
        {"numbers from 0", [](TNewBaseOptions &o) { o.StartOfBalls1 = 0; o.EndOfBalls1 = 9; }, ""},
        {"six of five numbers", [](TNewBaseOptions &o) { o.EndOfBalls1 = 5; }, msgNewBaseTooFewNumbers},
        {"six of five numbers with repeats",
         [](TNewBaseOptions &o) { o.EndOfBalls1 = 5; o.MultipleAppearance = true; }, ""},
        {"six of six numbers", [](TNewBaseOptions &o) { o.StartOfBalls1 = 31; }, ""},
        {"bonus numbering ignored without bonus balls", [](TNewBaseOptions &o) { o.EndOfBalls2 = -3; }, ""},
        {"bonus numbering below its start",
         [](TNewBaseOptions &o) { o.NumberOfBalls2 = 1; o.StartOfBalls2 = 20; o.EndOfBalls2 = 10; },
         msgNewBaseBadBonusNumbering},
        {"a full draw table", [](TNewBaseOptions &o) { o.NumberOfBalls1 = 200; o.NumberOfBalls2 = 52;
                                                       // 200 main and 52 bonus balls, 252 in all, are
                                                       // accepted.
                                                       o.MultipleAppearance = true; }, ""},
    };
    for (const Case &c : cases) {
        TNewBaseOptions o;
        c.change(o);
        EXPECT_EQ(CheckNewBase(o), std::string(c.message)) << c.what;
    }
    TNewBaseOptions many;
    many.NumberOfBalls1 = 253;
    many.MultipleAppearance = true;
    // 253 main balls are refused, and the limit, 252, is appended after a space to the message.
    EXPECT_EQ(CheckNewBase(many), std::string(msgNewBaseTooManyBalls) + " 252");
}

TEST(CreateBase, FileNameAndWrite)
{
    // Filter 1 adds .pgv only to a name with no extension, and filter 2 adds nothing.
    EXPECT_EQ(NewBaseFileName("/d/new", 1), "/d/new.pgv");
    EXPECT_EQ(NewBaseFileName("/d/new.txt", 1), "/d/new.txt");
    EXPECT_EQ(NewBaseFileName("/d/new", 2), "/d/new");

    testsupport::TempDir temp("prognovik_createbase");
    const fs::path f = temp / "new.pgv";
    WriteNewBase(f.string(), {"[Options Start]", "[Options End]"});
    // Each line ends in CR LF, the last one included.
    EXPECT_EQ(LoadTextFile(f.string()), "[Options Start]\r\n[Options End]\r\n");
    // A file in a folder that does not exist cannot be written, and the error is raised as
    // std::runtime_error.
    EXPECT_THROW(WriteNewBase("/nonexistent-dir/x.pgv", {"x"}), std::runtime_error);
}
