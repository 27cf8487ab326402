#pragma once
// 8-bit code pages of the program's text: CP1251 (the program's own "ANSI"
// text, files and messages) and CP866 (the OEM text some DBF tables hold).
// Strings inside the engines are bytes in one of these; QString appears only
// at the Qt boundary.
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

// Case mapping of CP1251 text (Latin and Cyrillic letters).
char AnsiUpperChar(char c);
std::string AnsiUpperCase(std::string_view s);

// CP1251 text from a UTF-8 literal in our sources (messages written in Russian).
inline std::string Cp1251(std::string_view utf8) { return FromUtf8(utf8, CodePage::Cp1251); }

} // namespace platform
