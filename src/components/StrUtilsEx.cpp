/*
 * Byte-set and word helpers over string_views. Positions count from 1, and 0 means none. A
 * TCharSet marks bytes by their unsigned value, so chars above 127 use bits 128 to 255; CharSet
 * builds one and In tests it. WordPosition finds words by skipping runs of delimiters and then of
 * other characters, and ExtractWord reuses it, then scans on to the word's end.
 */
#include "components/StrUtilsEx.h"

namespace {
bool In(const TCharSet &set, char c) { return set.test(static_cast<unsigned char>(c)); }
} // namespace

TCharSet CharSet(std::string_view chars)
{
    TCharSet set;
    for (char c : chars)
        set.set(static_cast<unsigned char>(c));
    return set;
}

bool AllCharsInSet(std::string_view text, const TCharSet &chars)
{
    for (char c : text)
        if (!In(chars, c))
            return false;
    return true;
}

std::string ReplaceStr(std::string_view text, std::string_view search, std::string_view replace)
{
    if (search.empty())
        return std::string(text);
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(search); at != std::string_view::npos; at = text.find(search, from)) {
        out.append(text.substr(from, at - from));
        out.append(replace);
        from = at + search.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string MakeStr(char c, int count)
{
    return count < 1 ? std::string() : std::string(static_cast<size_t>(count), c);
}

int WordPosition(int n, std::string_view text, const TCharSet &delims)
{
    if (n < 1)
        return 0;
    int count = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && In(delims, text[i]))
            ++i;
        if (i >= text.size())
            break;
        // Example: n 2, text " ab cd", delims a space. The first space is skipped, "ab" counts as
        // word 1, the next space is skipped, and word 2 starts at index 4, which is returned as 5.
        if (++count == n)
            return static_cast<int>(i) + 1;
        while (i < text.size() && !In(delims, text[i]))
            ++i;
    }
    return 0;
}

std::string ExtractWord(int n, std::string_view text, const TCharSet &delims)
{
    const int pos = WordPosition(n, text, delims);
    if (pos == 0)
        return std::string();
    size_t end = static_cast<size_t>(pos) - 1;
    while (end < text.size() && !In(delims, text[end]))
        ++end;
    return std::string(text.substr(static_cast<size_t>(pos) - 1, end - (pos - 1)));
}

std::string ExtractSubstr(std::string_view text, int &pos, const TCharSet &delims)
{
    // Positions below 2 start at the text's beginning, and positions past its end give an empty
    // result. Successive calls on "a,b" with ',' return "a" (pos 3), then "b" (pos 4), then ""
    // with pos left at 4.
    size_t start = pos > 1 ? static_cast<size_t>(pos) - 1 : 0;
    if (start > text.size())
        start = text.size();
    size_t i = start;
    while (i < text.size() && !In(delims, text[i]))
        ++i;
    std::string result(text.substr(start, i - start));
    if (i < text.size())
        ++i; // past the delimiter
    pos = static_cast<int>(i) + 1;
    return result;
}
