/*
 * Converts text between the two 8-bit code pages, Unicode code points and UTF-8. Bytes below 0x80
 * pass through unchanged everywhere. The upper half of each page goes through a 128-entry table,
 * and the way back goes through a sorted copy of that table searched by binary search. ToUtf8,
 * FromUtf8 and Recode are loops over the single-character functions, and each puts '?' where a
 * character cannot be converted rather than failing.
 */
#include "platform/CodePage.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

// Unicode code points of bytes 0x80..0xFF; 0 marks a byte the code page leaves undefined.
const char16_t kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
const char16_t kCp866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// Any value other than Cp1251 selects the CP866 table.
const char16_t *Table(CodePage cp)
{
    return cp == CodePage::Cp1251 ? kCp1251 : kCp866;
}

struct Reverse {
    // (code point, byte) pairs sorted by code point.
    std::array<std::pair<char16_t, unsigned char>, 128> pairs{};
    // Index i of the table stands for byte 0x80 + i; sorting the pairs by code point, then byte,
    // lets Find search them with lower_bound.
    explicit Reverse(const char16_t *t)
    {
        for (int i = 0; i < 128; ++i)
            pairs[i] = {t[i], static_cast<unsigned char>(0x80 + i)};
        std::sort(pairs.begin(), pairs.end());
    }
    int Find(char32_t cp) const
    {
        // A code point above 0xFFFF would be cut short by the char16_t cast below and could match
        // the wrong entry. 0 is refused because undefined bytes are stored as 0 and sort first, so
        // they are never returned.
        if (cp > 0xFFFF || cp == 0)
            return -1;
        auto it = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(static_cast<char16_t>(cp), static_cast<unsigned char>(0)));
        if (it != pairs.end() && it->first == cp)
            return it->second;
        return -1;
    }
};

const Reverse &ReverseOf(CodePage cp)
{
    // Function-local statics: both reverse tables are built and sorted on the first call for
    // either code page, once, with thread-safe initialization.
    static const Reverse r1251(kCp1251);
    static const Reverse r866(kCp866);
    return cp == CodePage::Cp1251 ? r1251 : r866;
}

} // namespace

// Picks 1 to 4 bytes by the code point's range. For example, 0xE9 is below 0x800, so it becomes
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Precondition: at < utf8.size(). The high bits of the lead byte give the length, and the low bits
// start the code point; each continuation byte then adds 6 bits.
Utf8Read ReadUtf8(std::string_view utf8, std::size_t at, Utf8Char &ch)
{
    const unsigned char b = static_cast<unsigned char>(utf8[at]);
    char32_t c;
    size_t len;
    if (b < 0x80) { c = b; len = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; }
    else return Utf8Read::Bad;
    // The length is checked before any continuation byte is read, so a sequence cut off by the end
    // is Truncated rather than Bad.
    if (at + len > utf8.size())
        return Utf8Read::Truncated;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char cb = static_cast<unsigned char>(utf8[at + k]);
        if ((cb & 0xC0) != 0x80)
            return Utf8Read::Bad;
        c = (c << 6) | (cb & 0x3F);
    }
    ch = {c, len};
    return Utf8Read::Ok;
}

char32_t ByteToUnicode(unsigned char b, CodePage cp)
{
    if (b < 0x80)
        return b;
    const char16_t u = Table(cp)[b - 0x80];
    // An entry of 0 marks an undefined byte, which maps to U+FFFD.
    return u ? u : U'\uFFFD';
}

int UnicodeToByte(char32_t c, CodePage cp)
{
    if (c < 0x80)
        return static_cast<int>(c);
    // Above ASCII, the reverse table gives the byte, or -1 when the page lacks the character.
    return ReverseOf(cp).Find(c);
}

std::string ToUtf8(std::string_view bytes, CodePage cp)
{
    std::string out;
    // Two bytes per input byte covers ASCII and two-byte characters; three-byte ones make the
    // string grow.
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes)
        AppendUtf8(out, ByteToUnicode(b, cp));
    return out;
}

std::string FromUtf8(std::string_view utf8, CodePage cp)
{
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        Utf8Char ch;
        const Utf8Read read = ReadUtf8(utf8, i, ch);
        // A cut-off sequence ends the text with one '?'. A bad byte gives '?' and is skipped
        // alone, so the next byte is tried as a new start.
        if (read == Utf8Read::Truncated) { out += '?'; break; }
        if (read == Utf8Read::Bad) { out += '?'; ++i; continue; }
        i += ch.Length;
        const int byte = UnicodeToByte(ch.Code, cp);
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

std::string Recode(std::string_view bytes, CodePage from, CodePage to)
{
    // Each byte maps to exactly one byte, so the copy is rewritten in place; equal code pages
    // return it unchanged.
    std::string out(bytes);
    if (from == to)
        return out;
    for (char &ch : out) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            continue;
        // Goes through Unicode, so any character the target page lacks becomes '?'.
        const int t = UnicodeToByte(ByteToUnicode(b, from), to);
        ch = t < 0 ? '?' : static_cast<char>(t);
    }
    return out;
}

std::string AnsiUpperCase(std::string_view s)
{
    std::string r(s);
    // Each byte goes through the constant table, so the length never changes.
    for (char &c : r)
        c = AnsiUpperChar(c);
    return r;
}

std::string AnsiLowerCase(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = AnsiLowerChar(c);
    return r;
}

} // namespace platform
