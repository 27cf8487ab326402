#pragma once
// Blanks cut from the ends of a text. What counts as a blank is the caller's
// choice: fixed-width table fields and keys pad with spaces only (the
// default); texts people type into files (language files, INI values, lists
// of numbers) may hold tabs too; the expression language's trim functions
// cut every code up to 32.
#include <string_view>

namespace platform {

using BlankTest = bool (*)(char c);

constexpr bool IsSpace(char c) { return c == ' '; }
constexpr bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsCodeUpTo32(char c) { return static_cast<unsigned char>(c) <= 32; }

constexpr std::string_view TrimLeft(std::string_view s, BlankTest blank = IsSpace)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    return s;
}

constexpr std::string_view TrimRight(std::string_view s, BlankTest blank = IsSpace)
{
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

constexpr std::string_view Trim(std::string_view s, BlankTest blank = IsSpace)
{
    return TrimRight(TrimLeft(s, blank), blank);
}

} // namespace platform
