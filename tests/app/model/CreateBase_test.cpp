#include <gtest/gtest.h>

#include <filesystem>

#include "app/model/BaseDocument.h"
#include "app/model/CreateBase.h"

namespace fs = std::filesystem;

TEST(CreateBase, SkeletonLines)
{
    TNewBaseOptions o; // the dialog's values at creation
    o.DrawingDays[2] = o.DrawingDays[6] = true;
    const std::vector<std::string> expected = {
        "[Options Start]", "[GameName=]", "[GameType=]", "[RequiredToWin=]",
        "[DrawingDates=Tue,Sat]", "[MultipleAppearance=false]", "[MultipleDrawings=False]",
        "[NumberOfBalls1=6]", "[NumberOfBalls2=0]", "[EndOfBalls1=36]", "[EndOfBalls2=36]",
        "[StartOfBalls1=1]", "[StartOfBalls2=1]", "[Options End]", "[Game Data Start]", "[Game Data End]"};
    EXPECT_EQ(NewBaseLines(o), expected);

    // No day: empty value; values are written unchecked.
    TNewBaseOptions p;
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

TEST(CreateBase, FileNameAndWrite)
{
    EXPECT_EQ(NewBaseFileName("/d/new", 1), "/d/new.pgv");
    EXPECT_EQ(NewBaseFileName("/d/new.txt", 1), "/d/new.txt");
    EXPECT_EQ(NewBaseFileName("/d/new", 2), "/d/new");

    const fs::path f = fs::temp_directory_path() / "prognovik_createbase_test.pgv";
    WriteNewBase(f.string(), {"[Options Start]", "[Options End]"});
    EXPECT_EQ(LoadTextFile(f.string()), "[Options Start]\r\n[Options End]\r\n");
    fs::remove(f);
    EXPECT_THROW(WriteNewBase("/nonexistent-dir/x.pgv", {"x"}), std::runtime_error);
}
