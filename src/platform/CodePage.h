#pragma once
// 8-bit code pages of the program's text: CP1251 (the program's own "ANSI"
// text, files and messages) and CP866 (the OEM text some DBF tables hold).
// Strings inside the engines are bytes in one of these; QString appears only
// at the Qt boundary.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class CodePage { Cp1251, Cp866 };

// Unicode code point of a byte (U+FFFD for a byte the code page leaves undefined).
char32_t ByteToUnicode(unsigned char b, CodePage cp);
// Byte for a code point, or -1 when the code page has no such character.
int UnicodeToByte(char32_t c, CodePage cp);

// Appends the UTF-8 bytes of one code point.
void AppendUtf8(std::string &out, char32_t c);

std::string ToUtf8(std::string_view bytes, CodePage cp = CodePage::Cp1251);
// Characters the code page cannot hold become '?'.
std::string FromUtf8(std::string_view utf8, CodePage cp = CodePage::Cp1251);
// Byte-for-byte translation between the two code pages ('?' where no match).
std::string Recode(std::string_view bytes, CodePage from, CodePage to);

// One character of UTF-8 text: its code point and the bytes it takes.
struct Utf8Char {
    char32_t Code = 0;
    std::size_t Length = 0;
};
// What stands at utf8[at]: a character; a byte that cannot begin one, or one
// whose following bytes do not continue it (Bad); or a character cut short by
// the end of the text (Truncated). `ch` is set only for Ok.
enum class Utf8Read { Ok, Bad, Truncated };
Utf8Read ReadUtf8(std::string_view utf8, std::size_t at, Utf8Char &ch);

// Case mapping of CP1251 text: Latin and Russian letters and the other
// Cyrillic letters of the code page (Ёё Ђђ Ѓѓ Єє Ѕѕ Іі Її Јј Љљ Њњ Ћћ Ќќ Ўў
// Џџ Ґґ); every other byte maps to itself. Tables, so that loops over long
// texts pay one load a byte.
namespace detail {
constexpr std::array<unsigned char, 256> Cp1251CaseTable(bool toUpper)
{
    // Capitals and their small letters outside the runs A-Z and А-Я (which
    // lie 0x20 below theirs).
    constexpr unsigned char pairs[][2] = {
        {0xA8, 0xB8}, {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
        {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC},
        {0xA5, 0xB4}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
    };
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = static_cast<unsigned char>(b);
    const auto pair = [&](int capital, int small) {
        if (toUpper)
            t[small] = static_cast<unsigned char>(capital);
        else
            t[capital] = static_cast<unsigned char>(small);
    };
    for (int b = 'A'; b <= 'Z'; ++b)
        pair(b, b + 0x20);
    for (int b = 0xC0; b <= 0xDF; ++b)
        pair(b, b + 0x20);
    for (const auto &p : pairs)
        pair(p[0], p[1]);
    return t;
}
} // namespace detail
inline constexpr std::array<unsigned char, 256> kAnsiUpper = detail::Cp1251CaseTable(true);
inline constexpr std::array<unsigned char, 256> kAnsiLower = detail::Cp1251CaseTable(false);

inline char AnsiUpperChar(char c) { return static_cast<char>(kAnsiUpper[static_cast<unsigned char>(c)]); }
inline char AnsiLowerChar(char c) { return static_cast<char>(kAnsiLower[static_cast<unsigned char>(c)]); }
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// CP1251 text from a UTF-8 literal in our sources (messages written in Russian).
inline std::string Cp1251(std::string_view utf8) { return FromUtf8(utf8, CodePage::Cp1251); }

} // namespace platform
