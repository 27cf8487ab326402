#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "components/DrawUtils.h"
#include "components/FileUtils.h"

namespace {

// Letters 10 pixels wide, dots 2.
int Width10(std::string_view s)
{
    int w = 0;
    for (char c : s)
        w += c == '.' ? 2 : 10;
    return w;
}

TEST(DrawUtilsTest, ShortenTextToWidth)
{
    // Six characters and the dots fit: the first try already drops two.
    EXPECT_EQ(ShortenTextToWidth("abcdefgh", 79, Width10), "abcdef...");
    EXPECT_EQ(ShortenTextToWidth("abcdefgh", 80, Width10), "abcdefgh");
    EXPECT_EQ(ShortenTextToWidth("abcdefgh", 40, Width10), "abc...");
    // Nothing fits: only the dots are left.
    EXPECT_EQ(ShortenTextToWidth("abcdefgh", 5, Width10), "...");
    EXPECT_EQ(ShortenTextToWidth("", 0, Width10), "");
}

TEST(DrawUtilsTest, BitmapCellAndRectangles)
{
    // 6 columns x 3 rows of 16 x 13, index 7: column 1 of row 1.
    EXPECT_EQ(BitmapCellRect({96, 39}, 6, 3, 7), Bounds(16, 13, 16, 13));
    // Columns and rows count as at least 1, the index as at least 0.
    EXPECT_EQ(BitmapCellRect({32, 16}, 0, 0, -3), Bounds(0, 0, 32, 16));
    EXPECT_EQ(IntMax(3, -4), 3);
    EXPECT_EQ(IntMin(3, -4), -4);
    EXPECT_EQ(RectWidthOf(Bounds(5, 6, 7, 8)), 7);
    EXPECT_EQ(RectHeightOf(Bounds(5, 6, 7, 8)), 8);
}

TEST(DrawUtilsTest, FitRectToScreen)
{
    const TRect screen = Bounds(0, 0, 1366, 740);
    struct Case {
        TRect In, Out;
    } cases[] = {
        {Bounds(10, 10, 100, 50), Bounds(10, 10, 100, 50)},       // inside: kept
        {Bounds(1300, 700, 100, 50), Bounds(1266, 690, 100, 50)}, // beyond right and bottom
        {Bounds(-30, -5, 100, 50), Bounds(0, 0, 100, 50)},         // beyond left and top
        {Bounds(200, 300, 2000, 1000), Bounds(0, 0, 2000, 1000)},  // larger: at left and top 0
    };
    for (const Case &c : cases) {
        TRect r = c.In;
        FitRectToScreen(r, screen);
        EXPECT_EQ(r, c.Out);
    }
    // A screen area that does not start at 0 (a panel on the left).
    TRect r = Bounds(0, 0, 100, 50);
    FitRectToScreen(r, Bounds(64, 0, 1302, 768));
    EXPECT_EQ(r, Bounds(64, 0, 100, 50));
    EXPECT_EQ(CenterRectOnScreen({200, 100}, screen), Bounds(583, 320, 200, 100));
}

TEST(FileUtilsTest, StripTrailingBackslash)
{
    EXPECT_EQ(StripTrailingBackslash("/"), "/");
    EXPECT_EQ(StripTrailingBackslash("/data/"), "/data");
    EXPECT_EQ(StripTrailingBackslash("/data"), "/data");
    EXPECT_EQ(StripTrailingBackslash(""), "");
}

TEST(FileUtilsTest, LongPathOfExistingAndMissingElements)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("prognovik_fileutils_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Long Folder Name" / "inner");
    std::ofstream(root / "Long Folder Name" / "file.txt") << "x";
    const std::string base = root.string();

    EXPECT_EQ(LongPathOf(base + "/Long Folder Name/inner"), base + "/Long Folder Name/inner");
    EXPECT_EQ(ShortPathOf(base + "/Long Folder Name/file.txt"), base + "/Long Folder Name/file.txt");
    // A missing element gives an empty element in its place.
    EXPECT_EQ(LongPathOf(base + "/Long Folder Name/missing"), base + "/Long Folder Name/");
    EXPECT_EQ(LongPathOf(base + "/missing/inner"), base + "//");
    EXPECT_TRUE(DirectoryExists(base + "/Long Folder Name"));
    EXPECT_FALSE(DirectoryExists(base + "/Long Folder Name/file.txt"));
    EXPECT_TRUE(FileExists(base + "/Long Folder Name/file.txt"));
    EXPECT_EQ(ExtractFilePath(base + "/Long Folder Name/file.txt"), base + "/Long Folder Name/");
    fs::remove_all(root);
}

} // namespace
