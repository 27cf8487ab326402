/*
 * Tests the system layer's text and error helpers. It covers case mapping of CP1251 text,
 * translation between CP1251 and CP866 in both directions, comparison in alphabet order, and the
 * mapping of errno values to table error codes. Expected strings are written in UTF-8 and
 * converted with Cp1251, so the comparisons are made on single-byte code-page text.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "xbase/SystemLayer.h"

using platform::Cp1251;

TEST(SysXBase, CaseMappingCoversCyrillicAndLatin)
{
    EXPECT_EQ(SysUpperCase(Cp1251("abc xyz абвгд ёжз эюя іїєґў")), Cp1251("ABC XYZ АБВГД ЁЖЗ ЭЮЯ ІЇЄҐЎ"));
    EXPECT_EQ(SysLowerCase(Cp1251("ABC ЭЮЯ Ё Ї 123 №")), Cp1251("abc эюя ё ї 123 №"));
    // Every byte maps back through the other table (no letter is lost).
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // Upper, then lower, then upper again must give the first upper form for every byte value,
        // so each upper-case letter has a lower partner that maps back to it.
        EXPECT_EQ(SysCharUpper(SysCharLower(SysCharUpper(c))), SysCharUpper(c)) << b;
    }
    std::string buf = Cp1251("ДаТа");
    // Only the first two bytes are mapped, so "ДаТа" becomes "ДАТа" and the last two letters stay
    // as they were.
    SysCharUpperBuff(buf.data(), 2);
    EXPECT_EQ(buf, Cp1251("ДАТа"));
}

TEST(SysXBase, AnsiOemTranslation)
{
    const std::string ansi = Cp1251("Тираж №5: АБВ абв ЁёЄєЇїЎў");
    // The output is as long as the input because the translation goes byte for byte.
    std::string oem(ansi.size(), '\0');
    SysCharToOemBuff(ansi.data(), oem.data(), static_cast<std::uint32_t>(ansi.size()));
    EXPECT_EQ(platform::ToUtf8(oem, platform::CodePage::Cp866), "Тираж №5: АБВ абв ЁёЄєЇїЎў");
    std::string back(oem);
    // Source and target are the same buffer, so translating in place must work.
    SysOemToCharBuff(back.data(), back.data(), static_cast<std::uint32_t>(back.size()));
    EXPECT_EQ(back, ansi);

    // Characters CP866 lacks become the closest letter or sign, else '?'.
    const std::string lacking = Cp1251("іІґ«»—…") + "\x98";
    std::string out(lacking.size(), '\0');
    SysCharToOemBuff(lacking.data(), out.data(), static_cast<std::uint32_t>(lacking.size()));
    EXPECT_EQ(platform::ToUtf8(out, platform::CodePage::Cp866), "iIг\"\"-.?");
    // Box drawing of CP866 becomes lines of plain signs.
    const std::string box = platform::FromUtf8("┌─┐│═║╬", platform::CodePage::Cp866);
    std::string ansiBox(box.size(), '\0');
    SysOemToCharBuff(box.data(), ansiBox.data(), static_cast<std::uint32_t>(box.size()));
    EXPECT_EQ(ansiBox, "+-+|-|+");
}

TEST(SysXBase, TextComparisonFollowsTheAlphabet)
{
    struct Case { const char *a, *b; bool ignoreCase; int sign; };
    const Case cases[] = {
        {"draws", "DRAWS", true, 0},
        {"draws", "DRAWS", false, -1},     // lower case first at equal letters
        {"DRAWS", "draws", false, 1},
        {"abc", "abd", true, -1},
        {"ab", "abc", true, -1},
        {"z", "а", true, -1},              // Latin before Cyrillic
        {"е", "ё", true, -1},
        {"ё", "ж", true, -1},              // YO between YE and ZHE, not after YA
        {"Я", "а", true, 1},
        {"1", "a", true, -1},
        {"поле", "ПОЛЕ", true, 0},
    };
    for (const Case &c : cases) {
        const int r = SysCompareText(Cp1251(c.a), Cp1251(c.b), c.ignoreCase);
        // Reduces any result to -1, 0 or 1, so only the sign is compared with the case.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(SysXBase, ErrnoMapsToTableCodes)
{
    EXPECT_EQ(SysErrnoToCode(ENOENT), 2);
    EXPECT_EQ(SysErrnoToCode(ENOTDIR), 3);
    EXPECT_EQ(SysErrnoToCode(EACCES), 5);
    EXPECT_EQ(SysErrnoToCode(EAGAIN), 33);
    EXPECT_EQ(SysErrnoToCode(ENOSPC), 101);
    EXPECT_EQ(SysErrnoToCode(EROFS), 150);
    EXPECT_EQ(SysErrnoToCode(EEXIST), 183);
    // The stored code must come back unchanged from SysGetLastError.
    SysSetLastError(33);
    EXPECT_EQ(SysGetLastError(), 33);
}
